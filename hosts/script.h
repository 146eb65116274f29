// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The reader of scripts of the scripted console: keys, waits, breaks and dumps, one line at
// a time, only when the program looks for a key. The scripted console runs the program on
// it; the window replays a recording with it, at the recorded pace.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Opens the script at Path, or ends the program with status 2 saying why.
FILE* OpenScript(const char* Path);

// HH:MM:SS or HH:MM:SS.hh as microseconds after midnight; false when it is neither.
bool ParseClock(const char* S, uint64_t& Micros);

class ScriptReader {
public:
  ScriptReader(FILE* File, uint64_t Clock) : Script(File), StartOfDay(Clock) {}
  ~ScriptReader() { std::fclose(Script); }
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

private:
  FILE* Script;
  uint64_t StartOfDay;
  uint64_t WaitUntil = 0;
  int LineNumber = 0;
  int CommandsRun = 0;
  bool BreakSeen = false;
  std::string Line;
  std::vector<std::string> AtExit;

  enum class Read { Line, End, Interrupted };
  Read NextLine();
  bool Ready() const;
  bool Held = false; // Line was read by LookAhead, and is the next line
  [[noreturn]] void Reject(const std::string& Why);
  bool Run(uint64_t Now);
  void Type();
  void Wait(std::string_view D, uint64_t Now);
  void CheckDumpPath(std::string_view Path);
  void Dump(const std::string& CommandLine, bool AtEnd, uint64_t Now);
};
