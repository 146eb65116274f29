// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/recorder.h"

#include <optional>
#include <vector>

#include "hosts/base64.h"

#include "pc/host.h"
#include "pc/ownfile.h"
#include "pc/pc.h"

namespace {

// Mended: the recording is a new file of the program's own (ownfile.h), never written
// through a link, a pipe or a device, and never emptied first: it takes the place of an
// older recording of its name with its first line, so until the new session has something
// to keep the old one stays whole (a start that fails, a kill before anything was written);
// from then on each line is in the system's hands as soon as the program has read its key.
// A line that cannot be written (a full disk) ends the recording after its last whole
// line, and says so; the session goes on unrecorded.
LineLog Recording;
bool HeaderWritten;
bool Looking;                // the program has looked for a key since the last batch
uint64_t LookMs;             // when it first looked
std::vector<uint8_t> Queued; // codes queued since the last batch was written
std::string BreakCause;      // a comment for the break line
// Each of the program's own files as the session found it at its start (none where it was
// not there), and as the session last saw or wrote it: a read that finds other bytes
// found a change made from outside.
std::optional<std::string> Head[OwnFileCount];
std::optional<std::string> Known[OwnFileCount];

void TellStopped() {
  Notify("the recording " + Printable(Recording.Name()) + " stopped: " + Recording.Error());
}

// Said once: a stopped recording takes no more lines.
void Write(const std::string& Line) {
  if (Recording.Active() && !Recording.Line(Line)) TellStopped();
}

// The clock line is written with the first line after it, not at the start: a script
// being recorded may itself set the clock with its first line, which the console reads
// only when the program first looks for a key.
void WriteHeader() {
  if (HeaderWritten) return;
  HeaderWritten = true;
  uint64_t Hundredths = StartTimeOfDayMicros() / 10000;
  // By hand: the page would otherwise carry the C library's formatting of floating point,
  // 5 KB of its module, for this line alone.
  std::string Line = "clock ";
  for (uint64_t Part : {Hundredths / 360000 % 24, Hundredths / 6000 % 60, Hundredths / 100 % 60,
                        Hundredths % 100}) {
    if (Line.size() > 6) Line += Line.size() == 14 ? '.' : ':';
    Line += static_cast<char>('0' + Part / 10);
    Line += static_cast<char>('0' + Part % 10);
  }
  Write(Line);
  // The files the session found, which a replay lays out before the program starts.
  for (int File = 0; File < OwnFileCount; ++File) {
    if (!Head[File]) continue;
    std::string Data = EncodeBase64(*Head[File]);
    Write(std::string("file ") + OwnFileNames[File] + (Data.empty() ? "" : " ") + Data);
  }
}

// The wait from the program's first look for this line to now, when it is seen.
void WriteWait() {
  WriteHeader();
  uint64_t Ms = Looking ? ElapsedMillis() - LookMs : 0;
  if (Ms != 0) Write("wait " + std::to_string(Ms) + "ms");
  Looking = false;
}

// What the machine tells the recorder (pc/host.h); nothing while no session is written.
class Recorder final : public KeyWatcher {
public:
  void OnCodeQueued(uint8_t Code) override {
    if (Recording.Active()) Queued.push_back(Code);
  }

  void OnLook() override {
    if (!Recording.Active() || Looking) return;
    Looking = true;
    LookMs = ElapsedMillis();
  }

  void OnCodesSeen() override {
    if (!Recording.Active() || Queued.empty()) return;
    WriteWait();
    std::string Line = "code";
    for (uint8_t Code : Queued) {
      Line += ' ';
      Line += std::to_string(Code);
    }
    Queued.clear();
    Write(Line);
  }

  void OnBreak() override {
    if (!Recording.Active()) return;
    WriteWait();
    if (!BreakCause.empty()) Write("# " + BreakCause);
    Write("break");
  }

  void OnEnd(uint8_t Status) override {
    if (!Recording.Active()) return;
    // The time the program went on looking for a key before it ended, so that a replay
    // ends at the same moment.
    WriteWait();
    Write("# the end: status " + std::to_string(Status));
    if (Recording.Active() && !Recording.Finish()) TellStopped();
  }
};

Recorder TheRecorder;

// A change found at a read is written at once, before the key that the program reads
// next: a replay holds it and lays the file out just before its own read.
class FileRecorder final : public FileWatcher {
public:
  void OnRead(int File, std::string_view Bytes) override {
    if (!Recording.Active() || (Known[File] && *Known[File] == Bytes)) return;
    Known[File] = std::string(Bytes);
    WriteHeader();
    std::string Data = EncodeBase64(Bytes);
    Write(std::string("outside ") + OwnFileNames[File] + (Data.empty() ? "" : " ") + Data);
  }

  void OnMissing(int File) override {
    if (!Recording.Active() || !Known[File]) return;
    Known[File].reset();
    WriteHeader();
    Write(std::string("outside ") + OwnFileNames[File] + " -");
  }

  void OnWritten(int File, std::string_view Bytes) override { Known[File] = std::string(Bytes); }
  void OnGone(int File) override { Known[File].reset(); }
};

FileRecorder TheFileRecorder;

} // namespace

bool StartRecording(const char* Path, std::string& Error) {
  HeaderWritten = false;
  Looking = false;
  Queued.clear();
  BreakCause.clear();
  for (int File = 0; File < OwnFileCount; ++File) {
    std::string Bytes;
    if (ReadOwnFile(File, Bytes)) {
      Head[File] = Bytes;
    } else {
      Head[File].reset();
    }
    Known[File] = Head[File];
  }
  if (Recording.Start(Path)) {
    WatchKeys(&TheRecorder);
    AddFileWatcher(&TheFileRecorder);
    return true;
  }
  Error = Recording.Error();
  return false;
}

void RecordBreakCause(const char* Why) {
  BreakCause = Why;
}

void RecordPicture(const std::string& Name) {
  if (!Recording.Active()) return;
  bool WasLooking = Looking;
  WriteWait();
  Write("# picture " + Name);
  // The program still looks for the same key: the next wait counts from here.
  Looking = WasLooking;
  LookMs = ElapsedMillis();
}
