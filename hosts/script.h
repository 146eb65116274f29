// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The reader of scripts of the scripted console: keys, waits, breaks and dumps, one line at
// a time, only when the program looks for a key. The scripted console runs the program on
// it; the window replays a recording with it, at the recorded pace.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/host.h"

// Opens the script at Path, or ends the program with status 2 saying why.
FILE* OpenScript(const char* Path);

// HH:MM:SS or HH:MM:SS.hh as microseconds after midnight; false when it is neither.
bool ParseClock(const char* S, uint64_t& Micros);

// The script's head, its clock line and then its file lines, is read when the reader is
// made, and each file laid out where the program looks for it, before the program starts.
// An outside line is held until the program next opens that file to read it, and the file
// laid out then; from a regular file the reader looks ahead at each such open for the
// outside lines that follow the last line carried out, as a recording writes them just
// after the key that led to the read.
class ScriptReader final : public FileWatcher {
public:
  // Whether the head's files may replace a player's own: the scripted console's may (it
  // runs where it is told, a server's replay in an empty folder); a replay in the window
  // never replaces a file that holds other bytes, and refuses to start instead.
  enum class Head { Replaces, SparesOthers };
  ScriptReader(FILE* File, uint64_t Clock, Head Files = Head::Replaces);
  ~ScriptReader() override;
  ScriptReader(const ScriptReader&) = delete;
  ScriptReader& operator=(const ScriptReader&) = delete;

  enum class Fed {
    Ready,       // a key was queued, a wait begun or a break asked for
    End,         // the script has ended
    Interrupted, // a signal came while a line was awaited: the caller's break check ends
  };

  // At a look for a key at virtual moment Now (microseconds since the start): reads and
  // carries out lines until a key is queued, a wait begins or a break is asked for.
  Fed Feed(uint64_t Now);
  // While the program waits for something other than a key with keys queued: reads on
  // past them as a keyboard would, so that a break line after them is seen. Stops at a
  // wait, where a pipe holds nothing more for now, and with half the key codes' room taken.
  void LookAhead(uint64_t Now);
  // The current wait is over once the virtual time reaches this.
  uint64_t WaitEnd() const { return WaitUntil; }
  // A break line was read.
  bool BreakRead() const { return BreakSeen; }
  // The time of day at the start, as set by the script's clock line.
  uint64_t StartTimeOfDay() const { return StartOfDay; }
  // After a run-time error report: reads on as for a wait for a key, until one is queued,
  // a break is asked for or the script ends, jumping its waits.
  void WaitAfterReport(uint64_t& Now);
  // The dumps of the atexit lines, at the end.
  void RunAtExit(uint64_t Now);
  // Told of each outside line as its file is laid out: the file, and its bytes or nullptr
  // for none.
  std::function<void(int File, const std::string* Bytes)> OnLaidOut;

  void OnOpening(int File) override;
  bool WantsBytes() const override { return false; }

private:
  FILE* Script;
  uint64_t StartOfDay;
  uint64_t WaitUntil = 0;
  int LineNumber = 0;
  int CommandsRun = 0;
  bool BreakSeen = false;
  bool Held = false;       // Line was read ahead and is carried out next
  bool LooksAhead = false; // the script is a regular file, which never waits for a line
  Head HeadFiles;
  std::optional<std::string> Outside[OwnFileCount]; // the held outside lines' files
  bool OutsideHeld[OwnFileCount] = {};
  std::string Line;
  std::vector<std::string> AtExit;

  enum class Read { Line, End, Interrupted };
  Read NextLine();
  bool Ready() const;
  [[noreturn]] void Reject(const std::string& Why);
  bool Run(uint64_t Now);
  void Type();
  void Wait(std::string_view D, uint64_t Now);
  void CheckDumpPath(std::string_view Path);
  void ReadHead();
  int FileLine(const std::vector<std::string_view>& W, std::optional<std::string>& Bytes);
  void LayOut(int File, const std::optional<std::string>& Bytes);
  void Dump(const std::string& CommandLine, bool AtEnd, uint64_t Now);
};
