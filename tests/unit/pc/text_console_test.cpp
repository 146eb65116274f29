// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The console services of the virtual PC: output, wrapping, scrolling, colours, keys,
// the tick count and random numbers.
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace {

std::string RowText(int Row) {
  std::string S;
  for (int Column = 1; Column <= TextColumns; ++Column) {
    S += static_cast<char>(TextCells[CellOffset(Column, Row)]);
  }
  return S;
}

int AttrOf(int Column, int Row) {
  return TextCells[CellOffset(Column, Row) + 1];
}

using Console = MachineTest;

TEST_F(Console, PowerOnStateAndTextMode) {
  EXPECT_EQ(VideoMode, TextMode80x25);
  EXPECT_EQ(StartColor, 7);
  EXPECT_EQ(CursorColumn, 1);
  EXPECT_EQ(CursorRow, 1);
  SetTextColor(15);
  SetTextBackground(1);
  EXPECT_EQ(TextAttr, 0x1F);
  SetTextColor(14); // keeps the background
  EXPECT_EQ(TextAttr, 0x1E);
  SetTextBackground(4); // keeps the foreground
  EXPECT_EQ(TextAttr, 0x4E);
  WriteText("x");
  SetTextMode();
  EXPECT_EQ(TextAttr, StartColor);
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_EQ(CursorColumn, 1);
}

TEST_F(Console, WidthsRightJustify) {
  WriteText("ab", 5);
  WriteChar('c', 3);
  WriteNumber(-42, 6);
  WriteNumber(1234567, 2); // a longer text is never cut
  EXPECT_EQ(RowText(1).substr(0, 24), "   ab  c   -421234567   ");
  EXPECT_EQ(CursorColumn, 22);
}

TEST_F(Console, WrapsAtColumn80AndScrollsAtRow25) {
  SetTextColor(14);
  MoveCursor(79, 1);
  WriteText("XYZ");
  EXPECT_EQ(RowText(1).substr(78), "XY");
  EXPECT_EQ(RowText(2)[0], 'Z');
  EXPECT_EQ(CursorColumn, 2);
  EXPECT_EQ(CursorRow, 2);

  // A text that fills row 25 to its last column scrolls at once.
  MoveCursor(1, 1);
  WriteText("top");
  MoveCursor(1, 25);
  SetTextBackground(1);
  WriteText(std::string(80, 'b'));
  EXPECT_EQ(RowText(24), std::string(80, 'b'));
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  for (int Column = 1; Column <= 80; ++Column) ASSERT_EQ(AttrOf(Column, 25), 0x1E);
  EXPECT_EQ(RowText(1).substr(0, 3), std::string("Z  ")); // row 2 moved up, "top" scrolled off
  EXPECT_EQ(CursorColumn, 1);
  EXPECT_EQ(CursorRow, 25);
}

TEST_F(Console, NewLineControlCodesAndClearing) {
  MoveCursor(5, 3);
  NewLine();
  EXPECT_EQ(CursorColumn, 1);
  EXPECT_EQ(CursorRow, 4);
  WriteText("ab\r\ncd");
  EXPECT_EQ(RowText(4).substr(0, 2), "ab");
  EXPECT_EQ(RowText(5).substr(0, 2), "cd");
  MoveCursor(1, 25);
  NewLine(); // scrolls
  EXPECT_EQ(CursorRow, 25);
  EXPECT_EQ(RowText(3).substr(0, 2), "ab");

  MoveCursor(1, 10);
  WriteText(std::string(80, '#'));
  SetTextColor(2);
  MoveCursor(40, 10);
  ClearToLineEnd();
  EXPECT_EQ(RowText(10), std::string(39, '#') + std::string(41, ' '));
  EXPECT_EQ(AttrOf(80, 10), 2);
  EXPECT_EQ(AttrOf(39, 10), 7);
  EXPECT_EQ(CursorColumn, 40);

  MoveCursor(81, 1); // off the screen: the cursor stays
  MoveCursor(1, 0);
  EXPECT_EQ(CursorColumn, 40);
  EXPECT_EQ(CursorRow, 10);

  ClearScreen();
  EXPECT_EQ(RowText(10), std::string(80, ' '));
  EXPECT_EQ(AttrOf(1, 1), 2);
  EXPECT_EQ(CursorRow, 1);
}

TEST_F(Console, GraphicsModeAndCharacterCells) {
  SetVideoMode(GraphicsMode320x200);
  EXPECT_EQ(VideoMode, GraphicsMode320x200);
  for (uint8_t P : ScreenPixels) ASSERT_EQ(P, 0);
  SetCharCursor(24, 39);
  DrawCharAtCursor(' ', 15, 129);
  // A space is all background; the cell is the last one of the screen.
  EXPECT_EQ(ScreenPixels[192 * 320 + 312], 129);
  EXPECT_EQ(ScreenPixels[199 * 320 + 319], 129);
  EXPECT_EQ(ScreenPixels[191 * 320 + 319], 0);
  EXPECT_EQ(ScreenPixels[192 * 320 + 311], 0);
}

TEST_F(Console, ExtendedKeysGiveZeroThenTheirScanCode) {
  QueueKey('a');
  QueueExtendedKey(ScanUp);
  QueueKey(KeyEnter);
  EXPECT_EQ(KeysQueued(), 3);
  EXPECT_EQ(KeyCodesQueued(), 4);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_EQ(ReadKeyCode(), KeyExtended);
  EXPECT_TRUE(KeyWaiting()); // the second code waits like a key
  EXPECT_EQ(ReadKeyCode(), ScanUp);
  EXPECT_EQ(ReadKeyCode(), KeyEnter);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(Console, TicksCountFromMidnightAndOnPastIt) {
  Machine.StartOfDay = 0;
  EXPECT_EQ(Ticks(), 0);
  Machine.Now = 10'000'000; // 10 s: 182.06 counts
  EXPECT_EQ(Ticks(), 182);
  Machine.StartOfDay = 86'399'000'000ull; // one second before midnight
  Machine.Now = 0;
  int32_t Before = Ticks();
  EXPECT_EQ(Before, 1573024); // 86399 s x 1193182 / 65536
  Machine.Now = 2'000'000;
  EXPECT_EQ(Ticks() - Before, 36); // counting on, not back to 0
}

TEST_F(Console, RandomIsTheSameBeforeSeedingAndBelowItsBound) {
  uint16_t First[8];
  for (uint16_t& V : First) V = RandomBelow(1000);
  StartPlatform(&Machine); // a new run
  for (uint16_t V : First) EXPECT_EQ(RandomBelow(1000), V);
  int Seen[3] = {};
  for (int i = 0; i < 3000; ++i) {
    uint16_t V = RandomBelow(3);
    ASSERT_LT(V, 3);
    ++Seen[V];
  }
  for (int S : Seen) EXPECT_GT(S, 800);
  Machine.Now = 123'456'789;
  SeedRandom();
  uint16_t A = RandomBelow(60000);
  Machine.Now = 0;
  SeedRandom();
  EXPECT_NE(RandomBelow(60000), A);
}

TEST_F(Console, CtrlBreakEndsAtTheNextOutputOrKeyRead) {
  EXPECT_EXIT(
      {
        RequestBreak();
        WriteText("x");
      },
      testing::ExitedWithCode(255), "");
  EXPECT_EXIT(
      {
        QueueKey('a');
        RequestBreak();
        ReadKeyCode();
      },
      testing::ExitedWithCode(255), "");
}

TEST_F(Console, RunErrorReportsOnTheScreenAndExitsWithTheNumber) {
  EXPECT_EXIT(
      {
        MoveCursor(1, 3);
        RunError(101);
      },
      testing::ExitedWithCode(101), "run-time error 101");
  EXPECT_EXIT(
      {
        MoveCursor(5, 3);
        WriteText("x");
        RunError(2);
        // never reached
      },
      testing::ExitedWithCode(2), "run-time error 2");
}

// The report as the screen shows it and as standard error has it, caught at the end it
// asks for.
struct Ended {};
struct Report {
  std::string Stderr;
  int Row; // where the cursor was sent before it
};

Report Reported(uint8_t Code, const std::string& File, int Row) {
  MoveCursor(1, Row);
  SetEndHandler([](uint8_t) { throw Ended{}; });
  testing::internal::CaptureStderr();
  try {
    RunError(Code, File);
  } catch (const Ended&) {
  }
  SetEndHandler(nullptr);
  return {testing::internal::GetCapturedStderr(), Row};
}

// A row of the graphics mode's 40 columns of 8x8 characters, read back from its pixels.
std::string GraphicsRowText(int Row) {
  std::string S;
  for (int Column = 0; Column < 40; ++Column) {
    char Found = '#'; // a cell that holds no character of the set
    for (int Ch = 255; Ch >= 32; --Ch) {
      bool Same = true;
      for (int i = 0; i < 8 && Same; ++i) {
        for (int j = 0; j < 8 && Same; ++j) {
          bool Lit = ScreenPixels[(8 * (Row - 1) + i) * ScreenWidth + 8 * Column + j] != 0;
          Same = Lit == ((Charset8x8[Ch][i] & (0x80 >> j)) != 0);
        }
      }
      if (Same) Found = static_cast<char>(Ch);
    }
    S += Found;
  }
  return S;
}

// Mended: the report stays on one row of the screen in either mode, however long the path
// of the file: the screen names the file as the program opened it, standard error its
// whole path; what does not fit the row is left out, the error's words first.
TEST_F(Console, TheReportStaysOnOneRowAndStandardErrorHasThePath) {
  const std::string Long = "/home/player/" + std::string(70, 'g') + "/games/STAVREK.HSC";
  struct Case {
    uint8_t Mode, Code;
    std::string File, Screen;
  };
  const Case Cases[] = {
      {TextMode80x25, 101, Long, "Stavrek run-time error 101: disk write error: STAVREK.HSC."},
      {TextMode80x25, 5, "STAVREK.HSC",
       "Stavrek run-time error 5: file access denied: STAVREK.HSC."},
      {TextMode80x25, 203, "", "Stavrek run-time error 203: out of memory."},
      {TextMode80x25, 5, "/x/" + std::string(60, 'n'),
       "Stavrek run-time error 5: file access denied."},
      {GraphicsMode320x200, 101, Long, "Stavrek run-time error 101: STAVREK.HSC."},
      {GraphicsMode320x200, 2, "/a/state.stv", "Stavrek run-time error 2: state.stv."},
      {GraphicsMode320x200, 203, "", "Stavrek run-time error 203."},
      {GraphicsMode320x200, 5, "/x/" + std::string(20, 'n'), "Stavrek run-time error 5."},
  };
  for (const Case& C : Cases) {
    SetVideoMode(C.Mode);
    Report R = Reported(C.Code, C.File, 24);
    std::string Where = (C.Mode == TextMode80x25 ? "text mode: " : "graphics mode: ") + C.Screen;
    std::string Whole = "Stavrek run-time error " + std::to_string(C.Code) + ": ";
    EXPECT_EQ(R.Stderr.rfind(Whole, 0), 0u) << Where << ": " << R.Stderr;
    EXPECT_NE(R.Stderr.find((C.File.empty() ? "" : ": " + C.File) + ".\n"), std::string::npos)
        << Where << ": " << R.Stderr;
    if (C.Mode == TextMode80x25) {
      EXPECT_EQ(RowText(24), C.Screen + std::string(80 - C.Screen.size(), ' ')) << Where;
      EXPECT_EQ(RowText(25), std::string(80, ' ')) << Where;
    } else {
      EXPECT_EQ(GraphicsRowText(24), C.Screen + std::string(40 - C.Screen.size(), ' ')) << Where;
      EXPECT_EQ(GraphicsRowText(25), std::string(40, ' ')) << Where;
    }
  }
}

} // namespace
