// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The help page, end to end on the scripted console: its rows, the twinkle and the key
// that ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Padded(std::string S) {
  S.resize(80, ' ');
  return S;
}

TEST(Help, ThePageTwinkleAndKey) {
  Scratch S;
  GameRun R = S.Run("key UP UP ENTER\n"
                    "text help.txt\n"
                    "cells first.bin\n"
                    "state help.state\n"
                    "wait 2s\n"
                    "cells later.bin\n"
                    "key DOWN\n"
                    "cells menu.bin\n"
                    "key ESC\n");
  ASSERT_EQ(R.Status, 0) << R.Errors;

  auto Rows = DumpRows(S.Read("help.txt"));
  ASSERT_EQ(Rows.size(), 25u);
  EXPECT_EQ(Rows[0], Padded("               Stavrek - v2.1"));
  EXPECT_EQ(Rows[1], Padded(""));
  EXPECT_EQ(Rows[2], Padded(""));
  // Our own opening line fills the row and ends with the sentence that row 5 finishes.
  EXPECT_EQ(Rows[3].size(), 80u);
  EXPECT_EQ(Rows[3].substr(0, 10), "  Stavrek ");
  EXPECT_NE(Rows[3].back(), ' ');
  const std::vector<std::pair<int, std::string>> Fixed = {
      {5, "but if the screen is full, it could be very difficult. The object of the game is"},
      {6, "to arrange the blocks so that they form of min. three (or on the higher 3 levels"},
      {7, "four) or more of the same tile in any direction."},
      {8, "  The blocks will explode if an event occurs.  The combinations can be vertical,"},
      {9, "horizontal, diagonal, or the combinations of the three."},
      {10, ""},
      {11, "Levels: First   - 3 different tiles, 3 of same tiles to explode"},
      {12, "        Second  - 4 different tiles, 3 of same"},
      {13, "        Third   - 5 different tiles, 3 of same"},
      {14, "        Fourth  - 3 different tiles, 4 of same tiles to explode"},
      {15, "        Fifth   - 4 different tiles, 4 of same"},
      {16, "        Sixth   - 5 different tiles, 4 of same"},
      {17, ""},
      {18, "You can Move with the CURSOR, Put down the block with ENTER, Shift (rotate) with"},
      {19, "SPACE and Exit from Stavrek with ESC... Have fun! New: save your statement  with"},
      {20, "ALT+S (what you can load back with ALT+L)..."},
      {21, ""},
      {25, ""},
  };
  for (const auto& [Row, Text] : Fixed) EXPECT_EQ(Rows[Row - 1], Padded(Text)) << "row " << Row;
  // The contact paragraph: row 22 from column 1, rows 23 and 24 from column 26, none
  // reaching column 80.
  EXPECT_NE(Rows[21][0], ' ');
  EXPECT_EQ(Rows[21].back(), ' ');
  for (int Row : {23, 24}) {
    EXPECT_EQ(Rows[Row - 1].substr(0, 25), std::string(25, ' ')) << Row;
    EXPECT_NE(Rows[Row - 1][25], ' ') << Row;
    EXPECT_EQ(Rows[Row - 1].back(), ' ') << Row;
  }
  EXPECT_NE(S.Read("help.state").find("cursor 80 25\n"), std::string::npos);

  // Every cell of rows 1 to 24 twinkles white or yellow on black; row 25 stays, its
  // last cell hiding the cursor.
  Bytes First = S.Bytes("first.bin"), Later = S.Bytes("later.bin");
  ASSERT_EQ(Later.size(), 4000u);
  int Yellow = 0;
  for (int Row = 1; Row <= 25; ++Row) {
    for (int Column = 1; Column <= 80; ++Column) {
      ASSERT_EQ(CharAt(Later, Column, Row), CharAt(First, Column, Row));
      int Attr = AttrAt(Later, Column, Row);
      if (Row == 25) {
        EXPECT_EQ(Attr, Column == 80 ? 0 : 15) << Column;
      } else {
        EXPECT_TRUE(Attr == 14 || Attr == 15) << Column << "," << Row;
        Yellow += Attr == 14;
      }
    }
  }
  EXPECT_GT(Yellow, 200);

  // DOWN's second code was left for the menu, which moved from item 4 to item 5.
  Bytes Menu = S.Bytes("menu.bin");
  EXPECT_EQ(AttrAt(Menu, 1, 9), 79);
  EXPECT_EQ(AttrAt(Menu, 1, 8), 7);
}

} // namespace
