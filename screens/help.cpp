// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The help page: the rules, the levels and the keys, twinkling until a key.
#include "screens/help.h"

#include <string_view>

#include "pc/pc.h"
#include "screens/textui.h"

namespace {

// Texts of a full 80 columns leave the cursor at the start of the next row, so the
// page's rows follow from the lengths; the asserts keep them there.
constexpr std::string_view Opening =
    "  Stavrek is a mixture of a well-known game and other puzzle games. It's simple,";
static_assert(Opening.size() == 80);
constexpr std::string_view Rules1 =
    "but if the screen is full, it could be very difficult. The object of the game is";
constexpr std::string_view Rules2 =
    "to arrange the blocks so that they form of min. three (or on the higher 3 levels";
constexpr std::string_view Rules4 =
    "  The blocks will explode if an event occurs.  The combinations can be vertical,";
constexpr std::string_view Keys1 =
    "You can Move with the CURSOR, Put down the block with ENTER, Shift (rotate) with";
constexpr std::string_view Keys2 =
    "SPACE and Exit from Stavrek with ESC... Have fun! New: save your statement  withALT+S";
static_assert(Rules1.size() == 80 && Rules2.size() == 80 && Rules4.size() == 80);
static_assert(Keys1.size() == 80 && Keys2.size() == 85);

// The contact paragraph: the first line ends before column 80, the others, after 25
// spaces, before column 80 too, so that the page never scrolls.
constexpr std::string_view Contact1 =
    "Questions, ideas or bugs? Tell the Stavrek team on the project's issue tracker:";
constexpr std::string_view Contact2 = "describe what you did and what you expected to see,";
constexpr std::string_view Contact3 = "and we will gladly look into it. Thank you!";
static_assert(Contact1.size() <= 79 && Contact2.size() <= 54 && Contact3.size() <= 54);

void Line(std::string_view Text) {
  WriteText(Text);
  NewLine();
}

void DrawPage() {
  ClearScreen();
  SetTextColor(15);
  WriteTitleLine();
  MoveCursor(1, 4);

  WriteText(Opening);
  WriteText(Rules1);
  WriteText(Rules2);
  Line("four) or more of the same tile in any direction.");
  WriteText(Rules4);
  Line("horizontal, diagonal, or the combinations of the three.");
  WriteText("\r\n");
  Line("Levels: First   - 3 different tiles, 3 of same tiles to explode");
  Line("        Second  - 4 different tiles, 3 of same");
  Line("        Third   - 5 different tiles, 3 of same");
  Line("        Fourth  - 3 different tiles, 4 of same tiles to explode");
  Line("        Fifth   - 4 different tiles, 4 of same");
  Line("        Sixth   - 5 different tiles, 4 of same");
  WriteText("\r\n");
  WriteText(Keys1);
  WriteText(Keys2);
  Line(" (what you can load back with ALT+L)...");
  WriteText("\r\n");
  Line(Contact1);
  WriteChar(' ', 25);
  Line(Contact2);
  WriteChar(' ', 25);
  Line(Contact3);

  HideCursor(80, 25);
}

} // namespace

void HelpScreen() {
  DrawPage();
  do {
    uint8_t Value = static_cast<uint8_t>(15 - RandomBelow(2));
    int Column = 1 + RandomBelow(80);
    int Row = 1 + RandomBelow(24);
    TextCells[CellOffset(Column, Row) + 1] = Value;
  } while (!KeyWaiting());
  ReadKeyCode();
}
