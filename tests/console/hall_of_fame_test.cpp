// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The Hall of Fame, end to end on the scripted console: its frame and rows, the twinkle
// and the key that ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutEntry(Bytes& B, int32_t Score, const std::string& Name, uint8_t Level, uint16_t Time) {
  for (int i = 0; i < 4; ++i)
    B.push_back(static_cast<uint8_t>(static_cast<uint32_t>(Score) >> (8 * i)));
  B.push_back(static_cast<uint8_t>(Name.size()));
  for (size_t i = 0; i < 20; ++i) B.push_back(i < Name.size() ? static_cast<uint8_t>(Name[i]) : 0);
  B.push_back(Level);
  B.push_back(static_cast<uint8_t>(Time));
  B.push_back(static_cast<uint8_t>(Time >> 8));
}

Bytes Fixture() {
  Bytes B;
  PutEntry(B, 1234567890, "Wide Score", 2, 61); // ten digits widen the row
  PutEntry(B, 123456789, "Alice", 3, 754);
  PutEntry(B, 5000, "", 0, 0);
  PutEntry(B, 999, "Exactly twenty chars", 6, 59);
  PutEntry(B, 500, "  Lead", 1, 6000);
  for (int i = 0; i < 5; ++i) PutEntry(B, 0, "The Unknown Champion", 1, 0);
  return B;
}

bool IsFrame(int Ch) {
  return Ch == 186 || Ch == 187 || Ch == 188 || Ch == 200 || Ch == 201 || Ch == 202 || Ch == 203 ||
         Ch == 205;
}

TEST(HallOfFame, FrameRowsTwinkleAndKey) {
  Scratch S;
  S.Write("STAVREK.HSC", Fixture());
  GameRun R = S.Run("key DOWN DOWN ENTER\n"
                    "cells first.bin\n"
                    "text hof.txt\n"
                    "state hof.state\n"
                    "wait 2s\n"
                    "cells later.bin\n"
                    "key DOWN\n"
                    "cells menu.bin\n"
                    "key ESC\n");
  ASSERT_EQ(R.Status, 0) << R.Errors;

  const std::string Pad(16, ' ');
  const std::vector<std::string> Expected = {
      "               Stavrek - v2.1" + std::string(51, ' '),
      std::string(80, ' '),
      std::string(22, ' ') + "Score                   Name Level  Time" + std::string(18, ' '),
      Pad + "╔═══════════╦══════════════════════╦═══╦═══════╗" + Pad,
      Pad + "║ 1234567890 ║           Wide Score ║ 2 ║ 01:01 ║" + std::string(15, ' '),
      Pad + "║ 123456789 ║                Alice ║ 3 ║ 12:34 ║" + Pad,
      Pad + "║      5000 ║                      ║ . ║ ..:.. ║" + Pad,
      Pad + "║       999 ║ Exactly twenty chars ║ 6 ║ 00:59 ║" + Pad,
      Pad + "║       500 ║                 Lead ║ 1 ║ 100:00 ║" + std::string(15, ' '),
  };
  auto Rows = DumpRows(S.Read("hof.txt"));
  ASSERT_EQ(Rows.size(), 25u);
  for (size_t i = 0; i < Expected.size(); ++i) EXPECT_EQ(Rows[i], Expected[i]) << "row " << i + 1;
  for (int Row = 10; Row <= 14; ++Row) {
    EXPECT_EQ(Rows[Row - 1], Pad + "║         0 ║ The Unknown Champion ║ 1 ║ ..:.. ║" + Pad) << Row;
  }
  EXPECT_EQ(Rows[14], Pad + "╚═══════════╩══════════════════════╩═══╩═══════╝" + Pad);
  for (int Row = 16; Row <= 25; ++Row) EXPECT_EQ(Rows[Row - 1], std::string(80, ' ')) << Row;
  EXPECT_NE(S.Read("hof.state").find("cursor 80 25\n"), std::string::npos);

  // The colours as drawn (one twinkle may have touched one cell): corners, junctions and
  // the directly drawn lines white, bars, the pieces over the level column and text blue.
  Bytes First = S.Bytes("first.bin");
  ASSERT_EQ(First.size(), 4000u);
  int Wrong = 0;
  for (int Row : {4, 15}) {
    for (int Column = 17; Column <= 64; ++Column) {
      Wrong += AttrAt(First, Column, Row) != (Column >= 53 && Column <= 55 ? 9 : 15);
    }
  }
  for (int Row = 5; Row <= 14; ++Row) {
    for (int Column = 17; Column <= 64; ++Column) Wrong += AttrAt(First, Column, Row) != 9;
  }
  EXPECT_LE(Wrong, 1);
  EXPECT_EQ(AttrAt(First, 80, 25), 0);

  // After the twinkle: rows 1 to 3 and 25 as they were; below, frame cells red or
  // magenta and all others white or yellow, each on black, wherever a cell changed.
  Bytes Later = S.Bytes("later.bin");
  ASSERT_EQ(Later.size(), 4000u);
  int FrameChanged = 0, OtherChanged = 0;
  for (int Row = 1; Row <= 25; ++Row) {
    for (int Column = 1; Column <= 80; ++Column) {
      ASSERT_EQ(CharAt(Later, Column, Row), CharAt(First, Column, Row));
      int Before = AttrAt(First, Column, Row), After = AttrAt(Later, Column, Row);
      if (Row <= 3 || Row == 25) {
        EXPECT_EQ(After, Before) << Column << "," << Row;
      } else if (IsFrame(CharAt(Later, Column, Row))) {
        if (Before != After) ++FrameChanged;
        EXPECT_TRUE(After == Before || After == 4 || After == 5) << Column << "," << Row;
      } else {
        if (Before != After) ++OtherChanged;
        EXPECT_TRUE(After == Before || After == 14 || After == 15) << Column << "," << Row;
      }
    }
  }
  EXPECT_GT(FrameChanged, 50);
  EXPECT_GT(OtherChanged, 50);

  // DOWN's second code was left for the menu, which moved to item 4.
  Bytes Menu = S.Bytes("menu.bin");
  EXPECT_EQ(AttrAt(Menu, 1, 8), 79);
  EXPECT_EQ(AttrAt(Menu, 1, 7), 7);
}

} // namespace
