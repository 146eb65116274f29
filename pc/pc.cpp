// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The virtual PC's console, keyboard, speaker, clock, random and memory services.
#include "pc/pc.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "pc/doserrors.h"
#include "pc/filewatch.h"
#include "pc/host.h"
#include "pc/ownfile.h"

uint8_t TextCells[TextColumns * TextRows * 2];
uint8_t ScreenPixels[ScreenWidth * ScreenHeight];
uint8_t VideoMode;
uint8_t CursorColumn;
uint8_t CursorRow;
uint8_t TextAttr;
uint8_t StartColor;
uint8_t CharCursorRow;
uint8_t CharCursorColumn;

namespace {

Host* TheHost;
KeyWatcher* TheWatcher;
EndHandler TheEndHandler;
bool Stopping; // the end has begun: the host's last words are said only once
// Set by a host, also from a signal handler.
volatile std::sig_atomic_t BreakPending;
uint16_t Tone;
// Mended: the tone log is a new file of the program's own, as the recording is
// (recorder.cpp): never through a link, a pipe or a device, an older log replaced whole
// at its first line, a line that cannot be written told on standard error.
LineLog ToneLog;

// Key codes waiting, oldest first.
constexpr int KeyRingSize = KeyCodeCapacity;
uint8_t KeyRing[KeyRingSize];
int KeyHead, KeyCount;
uint8_t TheClosingKey; // SetClosingKey's

// A 64-bit linear congruential generator; its fixed start state makes every run
// draw the same values until the first SeedRandom.
constexpr uint64_t RandomStart = 0x5354415652454B21ull;
uint64_t RandomState = RandomStart;

// In graphics mode console output goes to the 40x25 grid of 8x8 cells, as the
// BIOS teletype does there.
constexpr int GraphicsColumns = 40;

void TellToneLogStopped() {
  std::fprintf(stderr, "stavrek: the tone log %s stopped: %s\n", Printable(ToneLog.Name()).c_str(),
               ToneLog.Error().c_str());
}

void FinishToneLog() {
  if (ToneLog.Active() && !ToneLog.Finish()) TellToneLogStopped();
}

int ColumnsOfMode() {
  return VideoMode == GraphicsMode320x200 ? GraphicsColumns : TextColumns;
}

void BlankTextRow(int Row, uint8_t Attr) {
  for (int c = 1; c <= TextColumns; ++c) {
    TextCells[CellOffset(c, Row)] = ' ';
    TextCells[CellOffset(c, Row) + 1] = Attr;
  }
}

void ScrollUp() {
  if (VideoMode == GraphicsMode320x200) {
    std::memmove(ScreenPixels, ScreenPixels + 8 * ScreenWidth, (ScreenHeight - 8) * ScreenWidth);
    std::memset(ScreenPixels + (ScreenHeight - 8) * ScreenWidth, 0, 8 * ScreenWidth);
    return;
  }
  std::memmove(TextCells, TextCells + 2 * TextColumns, 2 * TextColumns * (TextRows - 1));
  BlankTextRow(TextRows, TextAttr);
}

void LineFeed() {
  if (CursorRow < TextRows) {
    ++CursorRow;
  } else {
    ScrollUp();
  }
}

void PutGlyph(int Row, int Column, uint8_t Ch, uint8_t Colour, uint8_t Background) {
  for (int i = 0; i < 8; ++i) {
    uint8_t Bits = Charset8x8[Ch][i];
    uint8_t* Line = ScreenPixels + (8 * Row + i) * ScreenWidth + 8 * Column;
    for (int j = 0; j < 8; ++j) Line[j] = (Bits & (0x80 >> j)) ? Colour : Background;
  }
}

// One character of console output at the cursor, with the control codes the PC's
// console obeys, unless Literal: bell, backspace, line feed and carriage return.
void OutputChar(uint8_t Ch, bool Literal = false) {
  switch (Literal ? 0 : Ch) {
  case 7: return;
  case 8:
    if (CursorColumn > 1) --CursorColumn;
    return;
  case 10: LineFeed(); return;
  case 13: CursorColumn = 1; return;
  default: break;
  }
  if (VideoMode == GraphicsMode320x200) {
    PutGlyph(CursorRow - 1, CursorColumn - 1, Ch, TextAttr & 15, 0);
  } else {
    TextCells[CellOffset(CursorColumn, CursorRow)] = Ch;
    TextCells[CellOffset(CursorColumn, CursorRow) + 1] = TextAttr;
  }
  if (++CursorColumn > ColumnsOfMode()) {
    CursorColumn = 1;
    LineFeed();
  }
}

void OutputPadded(std::string_view S, int Width, bool Literal = false) {
  CheckBreak();
  for (int i = static_cast<int>(S.size()); i < Width; ++i) OutputChar(' ');
  for (char Ch : S) OutputChar(static_cast<uint8_t>(Ch), Literal);
}

} // namespace

// ---- Machine and host ----------------------------------------------------------

void StartPlatform(Host* H) {
  TheHost = H;
  VideoMode = TextMode80x25;
  TextAttr = 7;
  for (int r = 1; r <= TextRows; ++r) BlankTextRow(r, 7);
  std::memset(ScreenPixels, 0, sizeof ScreenPixels);
  CursorColumn = 1;
  CursorRow = 1;
  StartColor = TextCells[CellOffset(CursorColumn, CursorRow) + 1] & 0x7F;
  TextAttr = StartColor;
  KeyHead = KeyCount = 0;
  TheClosingKey = 0;
  BreakPending = false;
  Stopping = false;
  Tone = 0;
  RandomState = RandomStart;
  FinishToneLog();
  if (const std::string& Path = H->ToneLogPath; !Path.empty()) {
    if (!ToneLog.Start(Path)) {
      std::fprintf(stderr, "stavrek: cannot write the tone log %s: %s\n", Printable(Path).c_str(),
                   ToneLog.Error().c_str());
    }
  }
}

void Host::Notify(std::string_view Text) {
  std::fprintf(stderr, "stavrek: %.*s\n", static_cast<int>(Text.size()), Text.data());
}

void Notify(std::string_view Text) {
  if (TheHost) TheHost->Notify(Text);
}

void WatchKeys(KeyWatcher* Watcher) {
  TheWatcher = Watcher;
}

void SetEndHandler(EndHandler Handler) {
  TheEndHandler = Handler;
}

uint64_t ElapsedMillis() {
  return TheHost->ElapsedMicros() / 1000;
}

uint64_t StartTimeOfDayMicros() {
  return TheHost->StartTimeOfDayMicros();
}

void NotifyFilesChanged() {
  if (TheHost) TheHost->FilesChanged();
}

void NotifyFolderLock(bool Held) {
  if (TheHost) TheHost->FolderLock(Held);
}

void NotifyOpeningFile(std::string_view Path) {
  if (TheHost) TheHost->OpeningFile(Path);
}

void RequestBreak() {
  BreakPending = true;
}

void CheckBreak() {
  if (!BreakPending) return;
  if (TheWatcher) TheWatcher->OnBreak();
  EndProgram(255);
}

namespace {
[[noreturn]] void Stop(uint8_t Code, bool AfterReport) {
  if (!Stopping) {
    Stopping = true;
    if (Tone != 0) StopTone();
    FinishToneLog();
    if (TheHost) TheHost->Ending(Code, AfterReport);
    if (TheWatcher) TheWatcher->OnEnd(Code);
  }
  std::fflush(stdout);
  if (EndHandler Handler = TheEndHandler) Handler(Code);
  std::exit(Code);
}

const char* ErrorText(uint8_t Code) {
  switch (Code) {
  case ErrFileNotFound: return "file not found";
  case ErrPathNotFound: return "path not found";
  case ErrTooManyOpenFiles: return "too many open files";
  case ErrAccessDenied: return "file access denied";
  case ErrDiskRead: return "disk read error";
  case ErrDiskWrite: return "disk write error";
  case ErrFileNotOpen: return "file not open";
  case ErrWriteProtected: return "disk is write-protected";
  case ErrDriveNotReady: return "drive not ready";
  case ErrHardwareFailure: return "hardware failure";
  case ErrOutOfMemory: return "out of memory";
  default: return "error";
  }
}
} // namespace

void EndProgram(uint8_t Code) {
  Stop(Code, false);
}

namespace {
// A name is shown, never obeyed: a control character in it stands as "?".
std::string Shown(std::string_view Name) {
  std::string S;
  for (char C : Name) S += static_cast<unsigned char>(C) < 32 ? '?' : C;
  return S;
}
} // namespace

void RunError(uint8_t Code, std::string_view File) {
  std::string Head = "Stavrek run-time error " + std::to_string(Code);
  std::string Text = ErrorText(Code);
  // Mended: the report names the file, so the player knows which one to look at:
  // standard error has its whole path.
  std::string Whole = Head + ": " + Text;
  if (!File.empty()) Whole += ": " + Shown(File);
  std::fprintf(stderr, "%s.\n", Whole.c_str());
  // Mended: on the screen the report stays one row of the mode's columns (80 in text
  // mode, 40 in graphics mode), as the original's one line did: it names the file as the
  // program opened it, without its folder, and leaves out what does not fit, the
  // error's words first, then the name.
  std::string Name = Shown(File.substr(File.find_last_of('/') + 1));
  std::vector<std::string> Forms;
  if (!Name.empty()) Forms = {Head + ": " + Text + ": " + Name + ".", Head + ": " + Name + "."};
  Forms.push_back(Head + ": " + Text + ".");
  Forms.push_back(Head + ".");
  std::string Line = Forms.back();
  for (const std::string& Form : Forms) {
    if (static_cast<int>(Form.size()) <= ColumnsOfMode()) {
      Line = Form;
      break;
    }
  }
  // The report goes to the screen whatever else is pending, a break included.
  bool Break = BreakPending;
  BreakPending = false;
  if (CursorColumn != 1) NewLine();
  WriteText(Line);
  // A report as wide as the row has moved the cursor on to the next already.
  if (CursorColumn != 1) NewLine();
  BreakPending = Break;
  Stop(Code, true);
}

// ---- Display -------------------------------------------------------------------

void SetVideoMode(uint8_t Mode) {
  VideoMode = Mode;
  WatchMode(Mode);
  for (int r = 1; r <= TextRows; ++r) BlankTextRow(r, 7);
  std::memset(ScreenPixels, 0, sizeof ScreenPixels);
  CursorColumn = 1;
  CursorRow = 1;
  CharCursorRow = 0;
  CharCursorColumn = 0;
}

void SetTextMode() {
  SetVideoMode(TextMode80x25);
  TextAttr = StartColor;
}

void ClearScreen() {
  if (VideoMode == GraphicsMode320x200) {
    std::memset(ScreenPixels, 0, sizeof ScreenPixels);
  } else {
    for (int r = 1; r <= TextRows; ++r) BlankTextRow(r, TextAttr);
  }
  CursorColumn = 1;
  CursorRow = 1;
}

void ClearToLineEnd() {
  if (VideoMode == GraphicsMode320x200) {
    for (int c = CursorColumn; c <= GraphicsColumns; ++c) PutGlyph(CursorRow - 1, c - 1, ' ', 0, 0);
    return;
  }
  for (int c = CursorColumn; c <= TextColumns; ++c) {
    TextCells[CellOffset(c, CursorRow)] = ' ';
    TextCells[CellOffset(c, CursorRow) + 1] = TextAttr;
  }
}

void MoveCursor(int Column, int Row) {
  if (Column < 1 || Column > ColumnsOfMode() || Row < 1 || Row > TextRows) return;
  CursorColumn = static_cast<uint8_t>(Column);
  CursorRow = static_cast<uint8_t>(Row);
}

void SetTextColor(uint8_t Color) {
  TextAttr = (TextAttr & 0xF0) | (Color & 0x0F);
}

void SetTextBackground(uint8_t Color) {
  TextAttr = static_cast<uint8_t>((TextAttr & 0x8F) | ((Color & 0x07) << 4));
}

void WriteText(std::string_view S, int Width) {
  OutputPadded(S, Width);
}

void WriteGlyphs(std::string_view S, int Width) {
  OutputPadded(S, Width, true);
}

void WriteChar(char Ch, int Width) {
  OutputPadded(std::string_view(&Ch, 1), Width);
}

void WriteNumber(int32_t N, int Width) {
  OutputPadded(std::to_string(N), Width);
}

void NewLine() {
  CheckBreak();
  CursorColumn = 1;
  LineFeed();
}

void SetCharCursor(uint8_t Row, uint8_t Column) {
  CharCursorRow = Row;
  CharCursorColumn = Column;
}

void DrawCharAtCursor(uint8_t Ch, uint8_t Colour, uint8_t Background) {
  if (CharCursorRow >= TextRows || CharCursorColumn >= GraphicsColumns) return;
  PutGlyph(CharCursorRow, CharCursorColumn, Ch, Colour, Background);
}

// ---- Keyboard ------------------------------------------------------------------

void QueueKeyCode(uint8_t Code) {
  if (KeyCount == KeyRingSize) return;
  if (TheWatcher) TheWatcher->OnCodeQueued(Code);
  KeyRing[(KeyHead + KeyCount++) % KeyRingSize] = Code;
}

void QueueKey(uint8_t Ch) {
  QueueKeyCode(Ch);
}

void QueueExtendedKey(uint8_t Scan) {
  if (KeyCount > KeyRingSize - 2) return;
  QueueKeyCode(0);
  QueueKeyCode(Scan);
}

int KeyCodesQueued() {
  return KeyCount;
}

int KeysQueued() {
  int Keys = 0;
  for (int i = 0; i < KeyCount; ++i, ++Keys) {
    if (KeyRing[(KeyHead + i) % KeyRingSize] == 0) ++i;
  }
  return Keys;
}

void SetClosingKey(uint8_t Code) {
  TheClosingKey = Code;
}

uint8_t ClosingKey() {
  return TheClosingKey;
}

bool KeyWaiting() {
  CheckBreak();
  if (KeyCount == 0) {
    if (TheWatcher) TheWatcher->OnLook();
    TheHost->PollKeys();
    CheckBreak();
  }
  if (KeyCount > 0 && TheWatcher) TheWatcher->OnCodesSeen();
  return KeyCount > 0;
}

void LookForBreak() {
  CheckBreak();
  TheHost->PollKeys();
  CheckBreak();
}

uint8_t ReadKeyCode() {
  CheckBreak();
  while (KeyCount == 0) {
    if (TheWatcher) TheWatcher->OnLook();
    TheHost->WaitForKey();
    CheckBreak();
  }
  if (TheWatcher) TheWatcher->OnCodesSeen();
  uint8_t Code = KeyRing[KeyHead];
  KeyHead = (KeyHead + 1) % KeyRingSize;
  --KeyCount;
  return Code;
}

// ---- Speaker and time ----------------------------------------------------------

namespace {
void SetTone(uint16_t Hz) {
  if (Hz == Tone) return;
  Tone = Hz;
  if (ToneLog.Active() &&
      !ToneLog.Line(std::to_string(ElapsedMillis()) + " " + std::to_string(Hz))) {
    TellToneLogStopped();
  }
  TheHost->SpeakerChanged(Hz);
}
} // namespace

void StartTone(uint16_t Hz) {
  SetTone(Hz);
}

void StopTone() {
  SetTone(0);
}

void Pause(uint16_t Ms) {
  TheHost->Sleep(Ms);
}

// 1193182 counts per 65536 seconds, taken in whole periods first so that no product
// overflows however long the program runs.
constexpr uint64_t TickPeriodMicros = 65536000000ull;
constexpr uint64_t TicksPerPeriod = 1193182ull;

uint64_t TickCountAt(uint64_t Micros) {
  return Micros / TickPeriodMicros * TicksPerPeriod +
         Micros % TickPeriodMicros * TicksPerPeriod / TickPeriodMicros;
}

uint64_t FirstMicrosOfTick(uint64_t Count) {
  return Count / TicksPerPeriod * TickPeriodMicros +
         (Count % TicksPerPeriod * TickPeriodMicros + TicksPerPeriod - 1) / TicksPerPeriod;
}

int32_t Ticks() {
  // Mended: counted on past midnight rather than restarting at 0, so that a game that
  // spans midnight keeps its true length.
  uint64_t Count = TickCountAt(TheHost->StartTimeOfDayMicros() + TheHost->ElapsedMicros());
  return static_cast<int32_t>(static_cast<uint32_t>(Count));
}

// ---- Random numbers ------------------------------------------------------------

uint16_t RandomBelow(uint16_t N) {
  RandomState = RandomState * 6364136223846793005ull + 1442695040888963407ull;
  uint64_t High = RandomState >> 32;
  return static_cast<uint16_t>((High * N) >> 32);
}

void SeedRandom() {
  RandomState = TheHost->StartTimeOfDayMicros() + TheHost->ElapsedMicros();
}

// ---- Memory --------------------------------------------------------------------

uint8_t* AllocateBlock(uint32_t Size) {
  uint8_t* Block = new (std::nothrow) uint8_t[Size];
  if (!Block) RunError(ErrOutOfMemory);
  return Block;
}

void ReleaseBlock(uint8_t* Block, uint32_t) {
  delete[] Block;
}
