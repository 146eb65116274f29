// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The scripted console: a headless host on virtual time, taking keys and commands
// from a script file or pipe, one line at a time and only when the program looks for
// a key. The same script gives the same run every time.
#include "hosts/console/script_host.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "hosts/base64.h"
#include "hosts/environment.h"
#include "hosts/script.h"
#include "pc/host.h"
#include "pc/ownfile.h"
#include "pc/pc.h"

namespace {

// STAVREK_EVENTS: what a game did with the program's own files and the screen's mode, a
// line for each, from which a server tells the games of a replay apart and which of them
// ranked. Written as the tone log is, a new file of the program's own, line by line.
class EventLog final : public FileWatcher {
public:
  // False, with Why set, when the log cannot be made.
  bool Start(const std::string& Path, std::string& Why) {
    if (!Log.Start(Path)) {
      Why = Log.Error();
      return false;
    }
    AddFileWatcher(this);
    return true;
  }
  ~EventLog() override { Finish(); }
  // At the end: the log is put in place, even with no line in it.
  void Finish() {
    RemoveFileWatcher(this);
    if (Log.Active() && !Log.Finish()) {
      std::fprintf(stderr, "stavrek: the event log %s stopped: %s\n", Printable(Log.Name()).c_str(),
                   Log.Error().c_str());
    }
  }

  void OnRead(int File, std::string_view Bytes) override { Tell("read", File, &Bytes); }
  void OnWritten(int File, std::string_view Bytes) override { Tell("write", File, &Bytes); }
  void OnMode(uint8_t Mode) override { Line("mode " + std::to_string(Mode)); }
  void LaidOut(int File, const std::string* Bytes) {
    std::string_view View = Bytes ? std::string_view(*Bytes) : std::string_view();
    Tell("outside", File, Bytes ? &View : nullptr);
  }

private:
  LineLog Log;

  void Tell(const char* What, int File, const std::string_view* Bytes) {
    std::string Data = Bytes ? EncodeBase64(*Bytes) : std::string("-");
    Line(std::string(What) + " " + OwnFileNames[File] + (Data.empty() ? "" : " ") + Data);
  }
  void Line(const std::string& Text) {
    if (Log.Active() && !Log.Line(std::to_string(ElapsedMillis()) + " " + Text)) {
      std::fprintf(stderr, "stavrek: the event log %s stopped: %s\n", Printable(Log.Name()).c_str(),
                   Log.Error().c_str());
    }
  }
};

class ScriptHost final : public Host {
public:
  ScriptHost(FILE* File, uint64_t Clock) : Reader(File, Clock) {}

  // Starts the event log at Path, told of every outside line laid out too.
  void StartEvents(const std::string& Path) {
    std::string Why;
    if (!Events.Start(Path, Why)) {
      std::fprintf(stderr, "stavrek: cannot write the event log %s: %s\n", Printable(Path).c_str(),
                   Why.c_str());
      return;
    }
    Reader.OnLaidOut = [this](int File, const std::string* Bytes) { Events.LaidOut(File, Bytes); };
  }

  uint64_t ElapsedMicros() override { return Now; }
  uint64_t StartTimeOfDayMicros() override { return Reader.StartTimeOfDay(); }

  void PollKeys() override {
    // Asked with keys queued only while the program waits for something else.
    // No time passes meanwhile: the wait is another copy's, not the game's.
    if (KeyCodesQueued() > 0) {
      Reader.LookAhead(Now);
      return;
    }
    if (Now < Reader.WaitEnd()) {
      Now += 1000;
      return;
    }
    Feed();
    // A look that found a break found something: no time passes, so that a recorded
    // break ends its replay at the same moment.
    if (KeyCodesQueued() == 0 && !Reader.BreakRead()) Now += 1000;
  }

  void WaitForKey() override {
    while (KeyCodesQueued() == 0) {
      if (Now < Reader.WaitEnd()) Now = Reader.WaitEnd();
      Feed();
      CheckBreak();
    }
  }

  void Sleep(uint32_t Ms) override { Now += static_cast<uint64_t>(Ms) * 1000; }

  void SpeakerChanged(uint16_t) override {}

  // As the window does, the run-time error report stays until a key: the script is read
  // as for any wait for a key, so that it can dump the screen that shows the report and
  // its atexit lines still count. The end of the script or a break ends the wait too;
  // the status stays the report's.
  void Ending(uint8_t, bool AfterReport) override {
    if (AfterReport) Reader.WaitAfterReport(Now);
    Reader.RunAtExit(Now);
    Events.Finish();
  }

private:
  ScriptReader Reader;
  EventLog Events;
  uint64_t Now = 0; // virtual microseconds since the start

  // The end of the script ends the program as Ctrl+Break does; Ctrl+C while a line of a
  // pipe is awaited is left to the caller's break check.
  void Feed() {
    if (Reader.Feed(Now) == ScriptReader::Fed::End) EndProgram(255);
  }
};

void OnStopSignal(int) {
  RequestBreak();
}

} // namespace

Host* MakeScriptHost(const char* ScriptPath, const Environment& Env) {
  uint64_t StartOfDay = 12ull * 3600ull * 1000000ull;
  if (const char* Clock = Env.Clock.c_str(); *Clock) {
    if (!ParseClock(Clock, StartOfDay)) {
      std::fprintf(stderr, "stavrek: STAVREK_CLOCK must be HH:MM:SS or HH:MM:SS.hh, not %s\n",
                   Clock);
      std::exit(2);
    }
  }
  FILE* Script = OpenScript(ScriptPath);
  // Ctrl+C or a request to stop ends the run as Ctrl+Break does, with its atexit dumps,
  // also while the console waits for a line of a pipe.
  struct sigaction Break {};
  Break.sa_handler = OnStopSignal;
  sigemptyset(&Break.sa_mask);
  sigaction(SIGINT, &Break, nullptr);
  sigaction(SIGTERM, &Break, nullptr);
  auto* Console = new ScriptHost(Script, StartOfDay);
  Console->ToneLogPath = Env.Tones;
  if (!Env.Events.empty()) Console->StartEvents(Env.Events);
  return Console;
}
