// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The Hall of Fame: the ten best results in a double-line frame, twinkling until a key.
#include "screens/halloffame.h"

#include <string>
#include <string_view>

#include "display/status.h"
#include "pc/pc.h"
#include "scores/highscores.h"
#include "screens/textui.h"

namespace {

// Code page 437 box-drawing characters of the frame.
constexpr uint8_t Bar = 186;
constexpr uint8_t TopRight = 187;
constexpr uint8_t BottomRight = 188;
constexpr uint8_t BottomLeft = 200;
constexpr uint8_t TopLeft = 201;
constexpr uint8_t BottomJunction = 202;
constexpr uint8_t TopJunction = 203;
constexpr uint8_t Line = 205;

constexpr int TopRow = 4;
constexpr int BottomRow = 15;

void SetChar(int Column, int Row, uint8_t Ch) {
  TextCells[CellOffset(Column, Row)] = Ch;
}

bool IsFrame(uint8_t Ch) {
  return Ch == Bar || Ch == TopRight || Ch == BottomRight || Ch == BottomLeft || Ch == TopLeft ||
         Ch == BottomJunction || Ch == TopJunction || Ch == Line;
}

void DrawScreen() {
  ClearScreen();
  SetTextColor(15);
  WriteTitleLine();

  // Corners and junctions keep the clearing colour until they first twinkle.
  SetChar(17, TopRow, TopLeft);
  for (int Column : {29, 52, 56}) SetChar(Column, TopRow, TopJunction);
  SetChar(64, TopRow, TopRight);
  SetChar(17, BottomRow, BottomLeft);
  for (int Column : {29, 52, 56}) SetChar(Column, BottomRow, BottomJunction);
  SetChar(64, BottomRow, BottomRight);

  SetColors(0, 9);
  WriteAt(23, 3, "Score");
  WriteAt(47, 3, "Name");
  WriteAt(52, 3, "Level");
  WriteAt(59, 3, "Time");

  const std::string Lines(3, static_cast<char>(Line));
  for (int Row : {TopRow, BottomRow}) {
    for (int Column = 18; Column <= 28; ++Column) SetChar(Column, Row, Line);
    for (int Column = 30; Column <= 51; ++Column) SetChar(Column, Row, Line);
    for (int Column = 57; Column <= 63; ++Column) SetChar(Column, Row, Line);
    WriteAt(53, static_cast<uint8_t>(Row), Lines);
  }

  // Built from characters rather than by putting text in front of a string, which GCC 12
  // at -O3 takes for an overlapping copy (a false -Wrestrict).
  const std::string BarThenSpace{static_cast<char>(Bar), ' '};
  const std::string SpaceBarSpace{' ', static_cast<char>(Bar), ' '};
  const std::string SpaceThenBar{' ', static_cast<char>(Bar)};
  for (int n = 1; n <= 10; ++n) {
    const HighScoreEntry& E = HighScores[n - 1];
    MoveCursor(17, n + 4);
    WriteText(BarThenSpace);
    WriteNumber(E.Score, 9);
    WriteText(SpaceBarSpace);
    // Mended: a name from a hand-made or damaged file is shown, never obeyed.
    WriteGlyphs(std::string_view(E.Name, E.NameLength), 20);
    WriteText(SpaceThenBar);
    WriteText(" ");
    WriteText(E.Level != 0 ? std::to_string(E.Level) : std::string("."));
    WriteText(SpaceBarSpace);
    WriteText(FormatTime(E.Time));
    WriteText(SpaceThenBar);
  }

  HideCursor(80, 25);
}

} // namespace

void HallOfFameScreen() {
  DrawScreen();
  do {
    int Row = 4 + RandomBelow(21);
    int Column = 1 + RandomBelow(80);
    uint8_t Attr = IsFrame(TextCells[CellOffset(Column, Row)])
                       ? static_cast<uint8_t>(4 + RandomBelow(2))
                       : static_cast<uint8_t>(15 - RandomBelow(2));
    TextCells[CellOffset(Column, Row) + 1] = Attr;
  } while (!KeyWaiting());
  ReadKeyCode();
}
