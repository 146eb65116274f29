// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The reader of scripts: each line a key, a wait, a break or a dump.
#include "hosts/script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "hosts/base64.h"
#include "hosts/screen_png.h"
#include "hosts/script_keys.h"
#include "pc/cp437.h"
#include "pc/dosfiles.h"
#include "pc/host.h"
#include "pc/ownfile.h"
#include "pc/pc.h"
#include "pc/scancodes.h"

namespace {

std::string Upper(std::string_view S) {
  std::string U(S);
  for (char& C : U) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return U;
}

bool ParseWhole(std::string_view S, uint64_t& Value) {
  if (S.empty() || S.size() > 12) return false;
  Value = 0;
  for (char C : S) {
    if (C < '0' || C > '9') return false;
    Value = Value * 10 + static_cast<uint64_t>(C - '0');
  }
  return true;
}

// Queues the key NAME stands for; false when there is no such key.
bool QueueNamedKey(std::string_view Name) {
  size_t I = 0;
  char32_t U = Name.empty() ? 0 : NextUtf8(Name, I);
  if (!Name.empty() && I == Name.size() && U >= 32 && U != 0xFFFD) {
    int Code = UnicodeToCp437(U);
    if (Code < 0) return false;
    QueueKey(static_cast<uint8_t>(Code));
    return true;
  }
  std::string N = Upper(Name);
  for (const ScriptKey& K : ScriptKeys) {
    if (N == K.Name) {
      if (K.Code != 0) {
        QueueKey(K.Code);
      } else {
        QueueExtendedKey(K.Scan);
      }
      return true;
    }
  }
  if (N.size() >= 2 && N.size() <= 3 && N[0] == 'F') {
    uint64_t F;
    if (ParseWhole(std::string_view(N).substr(1), F) && F >= 1 && F <= 10) {
      QueueExtendedKey(static_cast<uint8_t>(ScanF1 - 1 + F));
      return true;
    }
  }
  if (N.size() == 5 && N.compare(0, 4, "ALT+") == 0 && N[4] >= 'A' && N[4] <= 'Z') {
    QueueExtendedKey(LetterScan[N[4] - 'A']);
    return true;
  }
  return false;
}

std::string TextDump() {
  std::string Out;
  for (int Row = 1; Row <= TextRows; ++Row) {
    for (int Column = 1; Column <= TextColumns; ++Column) {
      AppendUtf8(Out, Cp437ToUnicode[TextCells[CellOffset(Column, Row)]]);
    }
    Out += '\n';
  }
  return Out;
}

std::vector<std::string_view> Words(std::string_view S) {
  std::vector<std::string_view> W;
  size_t I = 0;
  while (I < S.size()) {
    while (I < S.size() && (S[I] == ' ' || S[I] == '\t')) ++I;
    size_t Start = I;
    while (I < S.size() && S[I] != ' ' && S[I] != '\t') ++I;
    if (I > Start) W.push_back(S.substr(Start, I - Start));
  }
  return W;
}

bool IsDump(const std::string& Command) {
  return Command == "TEXT" || Command == "CELLS" || Command == "PIXELS" || Command == "STATE" ||
         Command == "PNG";
}

} // namespace

bool ParseClock(const char* S, uint64_t& Micros) {
  // HH:MM:SS or HH:MM:SS.hh, every digit in its place.
  std::string_view C(S);
  if (C.size() != 8 && C.size() != 11) return false;
  for (size_t I = 0; I < C.size(); ++I) {
    bool Separator = I == 2 || I == 5 || I == 8;
    char Want = I == 8 ? '.' : ':';
    if (Separator ? C[I] != Want : (C[I] < '0' || C[I] > '9')) return false;
  }
  auto Two = [&](size_t At) {
    return static_cast<uint64_t>((C[At] - '0') * 10 + (C[At + 1] - '0'));
  };
  uint64_t H = Two(0), M = Two(3), Sec = Two(6), Hundredths = C.size() == 11 ? Two(9) : 0;
  if (H > 23 || M > 59 || Sec > 59) return false;
  Micros = ((H * 60 + M) * 60 + Sec) * 1000000 + Hundredths * 10000;
  return true;
}

// The line is echoed cut to a readable length. Mended: every byte outside 32 to 126, in
// the line and in what the reason quotes of it, is shown as \xNN, never passed raw to the
// terminal, which would obey it.
void ScriptReader::Reject(const std::string& Why) {
  constexpr size_t Echoed = 200;
  std::string Shown = Printable(std::string_view(Line).substr(0, Echoed));
  if (Line.size() > Echoed) Shown += "...";
  std::fprintf(stderr, "stavrek: script line %d: %s: %s\n", LineNumber, Printable(Why).c_str(),
               Shown.c_str());
  EndProgram(2);
}

// Mended: a line is read to at most LongestLine bytes, so an endless line cannot take
// the machine's memory; a read error is no end of the script.
constexpr size_t LongestLine = 64 * 1024;

ScriptReader::Read ScriptReader::NextLine() {
  if (Held) {
    Held = false;
    return Read::Line;
  }
  for (;;) {
    Line.clear();
    bool Ended = false, TooLong = false;
    for (;;) {
      errno = 0;
      int C = std::getc(Script);
      if (C == EOF) {
        Ended = true;
        break;
      }
      if (C == '\n') break;
      if (Line.size() == LongestLine) {
        TooLong = true;
        break;
      }
      Line += static_cast<char>(C);
    }
    if (Ended && Line.empty()) {
      bool Interrupted = errno == EINTR;
      bool Failed = std::ferror(Script) && !Interrupted;
      int Error = errno;
      clearerr(Script);
      if (Failed) {
        std::fprintf(stderr, "stavrek: cannot read the script: %s\n", std::strerror(Error));
        EndProgram(2);
      }
      return Interrupted ? Read::Interrupted : Read::End;
    }
    ++LineNumber;
    if (TooLong) Reject("a line is at most 64 KiB");
    while (!Line.empty() && Line.back() == '\r') Line.pop_back();
    size_t First = Line.find_first_not_of(" \t");
    if (First == std::string::npos || Line[First] == '#') continue;
    return Read::Line;
  }
}

// Carries out the current line; true when it asked for a break.
bool ScriptReader::Run(uint64_t Now) {
  std::vector<std::string_view> W = Words(Line);
  std::string Command = Upper(W[0]);
  bool First = CommandsRun++ == 0;
  if (Command == "FILE") {
    Reject("file is allowed only at the head, right after clock");
  } else if (Command == "OUTSIDE") {
    std::optional<std::string> Bytes;
    int File = FileLine(W, Bytes);
    // A later change of the file before the read is the one the read found.
    Outside[File] = Bytes;
    OutsideHeld[File] = true;
  } else if (Command == "CLOCK") {
    // Read before anything has asked for the time of day, as STAVREK_CLOCK is.
    if (!First) Reject("clock is allowed only as the first command");
    if (W.size() != 2 || !ParseClock(std::string(W[1]).c_str(), StartOfDay)) {
      Reject("clock takes HH:MM:SS or HH:MM:SS.hh");
    }
  } else if (Command == "KEY") {
    if (W.size() < 2) Reject("no key named");
    if (2 * (W.size() - 1) > KeyCodeCapacity) Reject("more keys than the keyboard holds");
    for (size_t K = 1; K < W.size(); ++K) {
      if (!QueueNamedKey(W[K])) Reject("no such key \"" + std::string(W[K]) + "\"");
    }
  } else if (Command == "TYPE") {
    Type();
  } else if (Command == "CODE") {
    if (W.size() < 2) Reject("no code given");
    if (W.size() - 1 > KeyCodeCapacity) Reject("more keys than the keyboard holds");
    for (size_t K = 1; K < W.size(); ++K) {
      uint64_t Code;
      if (!ParseWhole(W[K], Code) || Code > 255) Reject("a code is a number from 0 to 255");
      QueueKeyCode(static_cast<uint8_t>(Code));
    }
  } else if (Command == "WAIT") {
    if (W.size() != 2) Reject("wait takes one duration");
    Wait(W[1], Now);
  } else if (Command == "BREAK") {
    if (W.size() != 1) Reject("break takes nothing");
    RequestBreak();
    BreakSeen = true;
    return true;
  } else if (Command == "ATEXIT") {
    std::string_view Rest = std::string_view(Line).substr(Line.find(W[0]) + W[0].size());
    std::string Deferred(Rest.substr(std::min(Rest.find_first_not_of(" \t"), Rest.size())));
    std::vector<std::string_view> D = Words(Deferred);
    if (D.size() != 2 || !IsDump(Upper(D[0]))) Reject("atexit takes a dump command and a file");
    CheckDumpPath(D[1]);
    AtExit.push_back(Deferred);
  } else if (IsDump(Command)) {
    if (W.size() != 2) Reject("a dump takes one file name");
    CheckDumpPath(W[1]);
    Dump(Line, false, Now);
  } else {
    Reject("cannot understand");
  }
  return false;
}

ScriptReader::ScriptReader(FILE* File, uint64_t Clock, Head Files)
    : Script(File), StartOfDay(Clock), HeadFiles(Files) {
  struct stat St;
  LooksAhead = fstat(fileno(Script), &St) == 0 && S_ISREG(St.st_mode);
  // A head refused ends the program, which a test's end handler may do by throwing.
  try {
    ReadHead();
  } catch (...) {
    std::fclose(Script);
    throw;
  }
  AddFileWatcher(this);
}

ScriptReader::~ScriptReader() {
  RemoveFileWatcher(this);
  std::fclose(Script);
}

// The head is read at once, and the first line after it held for the program's first look
// for a key, where it would have been read.
void ScriptReader::ReadHead() {
  std::optional<std::string> HeadBytes[OwnFileCount];
  bool Seen[OwnFileCount] = {};
  while (NextLine() == Read::Line) {
    std::vector<std::string_view> W = Words(Line);
    std::string Command = Upper(W[0]);
    if (Command == "CLOCK") {
      // Refused here after a file line, before anything is laid out.
      Run(0);
    } else if (Command == "FILE") {
      ++CommandsRun;
      std::optional<std::string> Bytes;
      int File = FileLine(W, Bytes);
      if (!Bytes) Reject("a file line gives the file's bytes in base64");
      if (Seen[File]) Reject("a second file line for " + std::string(OwnFileNames[File]));
      Seen[File] = true;
      HeadBytes[File] = std::move(Bytes);
    } else {
      Held = true;
      break;
    }
  }
  // Only a head read whole is laid out: a damaged one changes no file.
  for (int File = 0; File < OwnFileCount; ++File) {
    // Whatever stands there counts, one too large to read as well.
    std::string Now;
    if (Seen[File] && HeadFiles == Head::SparesOthers && FileExists(OwnFilePath(File)) &&
        (!ReadOwnFile(File, Now) || Now != *HeadBytes[File])) {
      std::fprintf(stderr,
                   "stavrek: the recording was made beside another %s than the one here, "
                   "which a replay would replace: replay it in an empty folder\n",
                   OwnFileNames[File]);
      EndProgram(2);
    }
  }
  for (int File = 0; File < OwnFileCount; ++File) {
    if (Seen[File]) LayOut(File, HeadBytes[File]);
  }
}

// The file named by a file or outside line, and its bytes; nullopt for "-", which says that
// none was there.
int ScriptReader::FileLine(const std::vector<std::string_view>& W,
                           std::optional<std::string>& Bytes) {
  std::string Command(W[0]);
  if (W.size() < 2 || W.size() > 3) Reject(Command + " takes a file's name and its bytes");
  int File = OwnFileIndexOf(W[1]);
  if (File < 0) Reject(Command + " names STAVREK.HSC or STATE.STV");
  std::string_view Data = W.size() == 3 ? W[2] : std::string_view();
  if (Data == "-") {
    Bytes.reset();
    return File;
  }
  std::string Decoded;
  if (!DecodeBase64(Data, Decoded)) Reject("a file's bytes are given in base64");
  Bytes = std::move(Decoded);
  return File;
}

void ScriptReader::LayOut(int File, const std::optional<std::string>& Bytes) {
  std::string Error;
  if (!LayOutOwnFile(File, Bytes ? &*Bytes : nullptr, Error)) {
    std::fprintf(stderr, "stavrek: cannot lay out %s: %s\n", OwnFileNames[File], Error.c_str());
    EndProgram(2);
  }
}

void ScriptReader::OnOpening(int File) {
  // The outside lines written right after the last line carried out: no line is waited
  // for, as a pipe's next line may come only once the program has gone on.
  while (LooksAhead && (Held || NextLine() == Read::Line)) {
    Held = true;
    std::vector<std::string_view> W = Words(Line);
    if (Upper(W[0]) != "OUTSIDE") break;
    Held = false;
    Run(0);
  }
  if (!OutsideHeld[File]) return;
  OutsideHeld[File] = false;
  std::optional<std::string> Bytes = std::move(Outside[File]);
  Outside[File].reset();
  LayOut(File, Bytes);
  if (OnLaidOut) OnLaidOut(File, Bytes ? &*Bytes : nullptr);
}

void ScriptReader::Type() {
  size_t Blank = Line.find_first_of(" \t", Line.find_first_not_of(" \t"));
  if (Blank == std::string::npos) Reject("type takes a text");
  std::string_view Text = std::string_view(Line).substr(Blank + 1);
  std::vector<uint8_t> Codes;
  for (size_t I = 0; I < Text.size();) {
    char32_t U = NextUtf8(Text, I);
    int Code = U == 0xFFFD ? -1 : UnicodeToCp437(U);
    if (Code < 0) Reject("a character outside code page 437");
    Codes.push_back(static_cast<uint8_t>(Code));
  }
  if (Codes.size() > KeyCodeCapacity) Reject("more keys than the keyboard holds");
  for (uint8_t Code : Codes) QueueKey(Code);
}

void ScriptReader::Wait(std::string_view D, uint64_t Now) {
  size_t Digits = 0;
  while (Digits < D.size() && D[Digits] >= '0' && D[Digits] <= '9') ++Digits;
  uint64_t Amount;
  if (!ParseWhole(D.substr(0, Digits), Amount)) Reject("a wait is a whole number with a unit");
  std::string Unit(D.substr(Digits));
  // A year of virtual time in one wait is more than any run needs, and keeps every sum of
  // times and ticks far from overflowing.
  constexpr uint64_t LongestWait = 366ull * 86400;
  bool TooLong = (Unit == "ms" && Amount > LongestWait * 1000) ||
                 (Unit == "s" && Amount > LongestWait) ||
                 (Unit == "t" && Amount > LongestWait * 19);
  if (TooLong) Reject("a wait is at most a year");
  if (Unit == "ms") {
    WaitUntil = Now + Amount * 1000;
  } else if (Unit == "s") {
    WaitUntil = Now + Amount * 1000000;
  } else if (Unit == "t") {
    // The first whole millisecond at which the tick count has grown by Amount: virtual
    // time stays in whole milliseconds, as a recording counts it, so that a session
    // recorded from a script with such waits replays to the same moments. A tick lasts
    // some 55 ms, so the count there is the same as at the tick's first microsecond.
    uint64_t Day = StartOfDay + Now;
    uint64_t At = FirstMicrosOfTick(TickCountAt(Day) + Amount);
    // Target is at least the current count, so At is never before now, except by the
    // rounding of a wait of no ticks: that one is over at once.
    WaitUntil = (std::max(At, Day) - StartOfDay + 999) / 1000 * 1000;
  } else {
    Reject("a wait's unit is ms, s or t");
  }
}

void ScriptReader::CheckDumpPath(std::string_view Path) {
  if (Path.find('\0') != std::string_view::npos) Reject("a file name holds a NUL byte");
}

void ScriptReader::Dump(const std::string& CommandLine, bool AtEnd, uint64_t Now) {
  std::vector<std::string_view> W = Words(CommandLine);
  std::string Command = Upper(W[0]);
  std::string Path(W[1]);
  bool Ok = true;
  std::string Error;
  // Mended: a dump replaces only a file, or makes a missing one; a device, a folder or a
  // link under its name stays as it is (run as root, a dump once replaced /dev/full). A
  // dump is read at once by what runs the script: it is put in place without waiting for
  // the disk, which would make a run of many dumps several times slower.
  if (Error = NotARegularFile(Path); !Error.empty()) {
    Ok = false;
  } else if (Command == "TEXT") {
    std::string T = TextDump();
    Ok = WriteNewFile(Path, T.data(), T.size(), Error, false);
  } else if (Command == "CELLS") {
    Ok = WriteNewFile(Path, TextCells, sizeof TextCells, Error, false);
  } else if (Command == "PIXELS") {
    Ok = WriteNewFile(Path, ScreenPixels, sizeof ScreenPixels, Error, false);
  } else if (Command == "STATE") {
    std::string S = "mode " + std::to_string(VideoMode) + "\ncursor " +
                    std::to_string(CursorColumn) + " " + std::to_string(CursorRow) + "\ncolor " +
                    std::to_string(TextAttr) + "\nticks " + std::to_string(Ticks()) + "\nms " +
                    std::to_string(Now / 1000) + "\n";
    Ok = WriteNewFile(Path, S.data(), S.size(), Error, false);
  } else {
    Ok = WriteScreenPng(Path, Error, NewFile::Placing::Replace, false);
  }
  if (Ok) return;
  std::fprintf(stderr, "stavrek: cannot write %s: %s\n", Printable(Path).c_str(), Error.c_str());
  if (!AtEnd) EndProgram(2);
}

ScriptReader::Fed ScriptReader::Feed(uint64_t Now) {
  while (KeyCodesQueued() == 0 && Now >= WaitUntil) {
    switch (NextLine()) {
    case Read::End: return Fed::End;
    case Read::Interrupted: return Fed::Interrupted;
    case Read::Line:
      if (Run(Now)) return Fed::Ready;
      break;
    }
  }
  return Fed::Ready;
}

void ScriptReader::LookAhead(uint64_t Now) {
  while (!Held && Now >= WaitUntil && KeyCodesQueued() < KeyCodeCapacity / 2 && Ready()) {
    switch (NextLine()) {
    case Read::End: EndProgram(255);
    case Read::Interrupted: return;
    case Read::Line: {
      // Only keys and a break come early, as a keyboard takes them; a wait or a dump
      // keeps its place after the keys before it, and is held until they are read.
      std::vector<std::string_view> W = Words(Line);
      std::string Command = W.empty() ? std::string() : Upper(W[0]);
      if (Command != "KEY" && Command != "TYPE" && Command != "CODE" && Command != "BREAK") {
        Held = true;
        return;
      }
      if (Run(Now) && BreakSeen) return;
      break;
    }
    }
  }
}

// Whether a line can be read without waiting for one: always from a file; from a pipe
// (read without a buffer of the C library's, see OpenScript) when it holds something.
bool ScriptReader::Ready() const {
  struct stat St;
  if (fstat(fileno(Script), &St) == 0 && S_ISREG(St.st_mode)) return true;
  pollfd P{fileno(Script), POLLIN, 0};
  return poll(&P, 1, 0) > 0;
}

void ScriptReader::WaitAfterReport(uint64_t& Now) {
  while (KeyCodesQueued() == 0) {
    if (Now < WaitUntil) Now = WaitUntil;
    if (NextLine() != Read::Line || Run(Now)) return;
  }
}

void ScriptReader::RunAtExit(uint64_t Now) {
  std::vector<std::string> Commands;
  Commands.swap(AtExit);
  for (const std::string& C : Commands) Dump(C, true, Now);
}

FILE* OpenScript(const char* Path) {
  FILE* Script = std::fopen(Path, "r");
  if (!Script) {
    std::fprintf(stderr, "stavrek: cannot open the script %s: %s\n", Printable(Path).c_str(),
                 std::strerror(errno));
    std::exit(2);
  }
  struct stat St;
  if (fstat(fileno(Script), &St) == 0 && S_ISDIR(St.st_mode)) {
    std::fprintf(stderr, "stavrek: the script %s is a folder, not a file\n",
                 Printable(Path).c_str());
    std::fclose(Script);
    std::exit(2);
  }
  // A pipe's lines are read as they come, so that what the C library has taken from it is
  // never more than what was read: LookAhead asks the pipe whether a line is there.
  if (fstat(fileno(Script), &St) == 0 && !S_ISREG(St.st_mode)) setvbuf(Script, nullptr, _IONBF, 0);
  return Script;
}
