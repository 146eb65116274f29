// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// What the server's tests share: stavrek-server run as a process of its own on the
// loopback, a PostgreSQL cluster of the test's own, HTTP through libcurl, and recordings
// made from the corpus.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct Reply {
  long Status = 0;
  std::string Body;
  std::vector<std::string> Headers;
  std::string Header(const std::string& Name) const; // the value, or empty
};

Reply HttpGet(const std::string& Url);
Reply HttpPost(const std::string& Url, const std::string& Body,
               const std::string& Type = "text/plain");

// A free port on the loopback, as the system hands one out.
int FreePort();

// stavrek-server on 127.0.0.1, stopped (SIGTERM, then waited for) at the end.
class ServerProcess {
public:
  ServerProcess(const std::string& Database, const std::vector<std::string>& Extra = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  const std::string& Url() const { return Base; } // http://127.0.0.1:PORT
  std::string Errors() const;                     // what it wrote on standard error

private:
  pid_t Pid = -1;
  std::string Base;
  std::string ErrorFile;
};

// A PostgreSQL cluster made by initdb in a scratch folder and started by pg_ctl on a free
// port; stopped and removed at the end. Run as nobody when the test runs as root, which
// initdb refuses. Available() is false where PostgreSQL is not installed.
class PostgresCluster {
public:
  PostgresCluster();
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;
  bool Available() const { return Started; }
  const std::string& Why() const { return Problem; }
  // A new empty database of the cluster, as a URL.
  std::string NewDatabase();

private:
  std::string Folder, Bin, Problem;
  int Port = 0;
  bool Started = false;
  int Databases = 0;
};

// The corpus's recording of a ranked game, with the name typed as Name (ASCII) at its
// prompt in place of the corpus's own edits.
std::string RankedRecording(const std::string& Name);
std::string CorpusRecording(const std::string& Folder); // tests/recordings/FOLDER/session.txt

// Whether the game program writes the console's event log (STAVREK_EVENTS).
bool GameWritesEvents();
std::string Base64Text(const std::string& Bytes);
// A high-score file of ten entries of Score points, each named Name, at level 2, 5 s.
std::string TableOf(int32_t Score, const std::string& Name);

// The value of the JSON field Field of the first object in Text that has it, as text.
std::string JsonField(const std::string& Text, const std::string& Field);
