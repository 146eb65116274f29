// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Running the game on the scripted console, as a player or a driver would, in a
// scratch folder of its own with the program linked in beside its files.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "tests/support/scratch.h"

struct GameRun {
  int Status = -1;    // the exit status
  std::string Errors; // what it wrote on standard error
};

class Scratch {
public:
  Scratch(); // a scratch folder holding a link to the program
  // The same with another build of the program, such as STAVREK_FAULTY_BINARY.
  explicit Scratch(const std::string& Program);
  // The same where another user can reach it (ScratchFolder::Reach).
  explicit Scratch(ScratchFolder::Reach For);

  const std::string& Dir() const { return Folder.Dir(); }
  std::string File(const std::string& Name) const { return Folder.File(Name); }

  // Runs the program with Script (its lines) in this folder as current directory, with
  // Env added to its environment (an empty value stands for none). FileSizeLimit, when
  // not negative, is the most any file may grow to, as on a disk that fills up.
  GameRun Run(const std::string& Script,
              const std::vector<std::pair<std::string, std::string>>& Env = {},
              long FileSizeLimit = -1) const;

  // The same as the user User (of the group of that number, and no other), where this
  // process is root; 0 is this process's own user.
  GameRun RunAs(uid_t User, const std::string& Script,
                const std::vector<std::pair<std::string, std::string>>& Env = {},
                long FileSizeLimit = -1) const;

  std::string Read(const std::string& Name) const;
  std::vector<uint8_t> Bytes(const std::string& Name) const;
  void Write(const std::string& Name, const std::string& Data) const;
  void Write(const std::string& Name, const std::vector<uint8_t>& Data) const;
  bool Exists(const std::string& Name) const;

private:
  ScratchFolder Folder;
};

// One run of the program in a Scratch folder with its script a named pipe (Pipe, in that
// folder), which the test writes a few lines at a time, reading the program's dumps as
// they appear.
class PipedRun {
public:
  PipedRun(const Scratch& S, const std::vector<std::pair<std::string, std::string>>& Env,
           const std::string& Pipe = "keys.fifo");
  ~PipedRun();
  PipedRun(const PipedRun&) = delete;
  PipedRun& operator=(const PipedRun&) = delete;

  // Writes Lines; false once the program has gone.
  bool Send(const std::string& Lines);
  // Waits until the file Name is in the folder (true) or the program has ended (false).
  bool Await(const std::string& Name);
  // Sends the program the signal Sig, as a terminal's Ctrl+C does with SIGINT.
  void Signal(int Sig);
  // Ends the keys and waits for the program to end.
  GameRun Finish();

private:
  const Scratch& Folder;
  std::string ErrorsName; // the file of the program's standard error
  int Child = -1;
  int Keys = -1;
  int Watch = -1;
  int WStatus = 0;
  bool Ended = false;
  int64_t LastSign = 0; // steady-clock ms of the program's start or its last mark
  bool Over();
};

// A script line for one block: cycles, then down and right from the top-left, then ENTER.
std::string Block(int Cycles, int Downs, int Rights);

// Rows of a text dump, without their line ends.
std::vector<std::string> DumpRows(const std::string& Text);
// The attribute of cell (Column, Row), from 1, in a cells dump.
int AttrAt(const std::vector<uint8_t>& Cells, int Column, int Row);
int CharAt(const std::vector<uint8_t>& Cells, int Column, int Row);
