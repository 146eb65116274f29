// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The Options screen, end to end on the scripted console: the level band and its keys,
// the two questions and their answers, and the options that the next visit shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The level whose band is highlighted on row 6; every other cell of the row is blue on black.
int BandLevel(const Bytes& Cells) {
  int Found = 0;
  for (int L = 1; L <= 6; ++L) {
    bool Lit = true;
    for (int Column = (L - 1) * 13 + 2; Column <= L * 13 + 1; ++Column) {
      Lit = Lit && AttrAt(Cells, Column, 6) == 31;
    }
    if (Lit) Found = Found == 0 ? L : -1;
  }
  int Others = 0;
  for (int Column = 1; Column <= 80; ++Column) Others += AttrAt(Cells, Column, 6) == 1;
  return Others == 80 - 13 ? Found : -2;
}

std::string RowOf(const Bytes& Cells, int Row) {
  std::string S;
  for (int Column = 1; Column <= 80; ++Column) S += static_cast<char>(CharAt(Cells, Column, Row));
  return S;
}

long MsOf(const Scratch& S, const std::string& Name) {
  std::string State = S.Read(Name);
  std::string::size_type At = State.find("ms ");
  return At == std::string::npos ? -1 : std::stol(State.substr(At + 3));
}

TEST(Options, TheLevelBand) {
  Scratch S;
  GameRun R = S.Run("key DOWN ENTER\n"
                    "cells entry.bin\n"
                    "key LEFT\n"
                    "cells left.bin\n"
                    "key M M k m\n"
                    "cells three.bin\n"
                    "key RIGHT RIGHT RIGHT RIGHT\n"
                    "cells six.bin\n"
                    "key K\n"
                    "cells five.bin\n"
                    "key ENTER ENTER ENTER\n"
                    // The menu still highlights item 2.
                    "key ENTER\n"
                    "cells again.bin\n"
                    "key LEFT LEFT LEFT\n"
                    "cells two.bin\n"
                    "key ESC\n"
                    "cells sound.bin\n"
                    "key ESC ESC ENTER\n"
                    "cells kept.bin\n"
                    "key ESC ESC ESC ESC\n");
  ASSERT_EQ(R.Status, 0) << R.Errors;

  Bytes Entry = S.Bytes("entry.bin");
  EXPECT_EQ(RowOf(Entry, 1), "               Stavrek - v2.1" + std::string(51, ' '));
  EXPECT_EQ(RowOf(Entry, 6), " Level 1 3/3  Level 2 4/3  Level 3 5/3  "
                             "Level 4 3/4  Level 5 4/4  Level 6 5/4   ");
  for (int Row : {5, 7}) {
    EXPECT_EQ(CharAt(Entry, 1, Row), ' ');
    EXPECT_EQ(CharAt(Entry, 80, Row), ' ');
    for (int Column = 2; Column <= 79; ++Column) {
      EXPECT_EQ(CharAt(Entry, Column, Row), 196) << Column;
      EXPECT_EQ(AttrAt(Entry, Column, Row), 9) << Column;
    }
  }
  EXPECT_EQ(AttrAt(Entry, 1, 1), 0);

  EXPECT_EQ(BandLevel(Entry), 1);
  EXPECT_EQ(BandLevel(S.Bytes("left.bin")), 1);  // LEFT stops at level 1
  EXPECT_EQ(BandLevel(S.Bytes("three.bin")), 3); // M moves right; k and m do nothing
  EXPECT_EQ(BandLevel(S.Bytes("six.bin")), 6);   // RIGHT stops at level 6
  EXPECT_EQ(BandLevel(S.Bytes("five.bin")), 5);  // K moves left
  EXPECT_EQ(BandLevel(S.Bytes("again.bin")), 5); // ENTER kept it
  EXPECT_EQ(BandLevel(S.Bytes("two.bin")), 2);
  // ESC on the strip goes on to the sound question, the level given back.
  EXPECT_EQ(RowOf(S.Bytes("sound.bin"), 6).substr(0, 48),
            " Do you want to hear some sort of noise? (Y/N) Y");
  EXPECT_EQ(BandLevel(S.Bytes("kept.bin")), 5);
}

TEST(Options, TheQuestions) {
  Scratch S;
  GameRun R = S.Run("key DOWN ENTER ENTER\n"
                    "cells sound.bin\n"
                    "state sound.state\n"
                    // x, and F1's two codes (0, then 59), are ignored.
                    "key x F1 n\n"
                    "cells timer.bin\n"
                    "state timer.state\n"
                    "key Y\n"
                    "state menu.state\n"
                    "key ENTER ENTER\n"
                    "cells sound2.bin\n"
                    "state sound2.state\n"
                    "key ESC\n"
                    "cells timer2.bin\n"
                    "state timer2.state\n"
                    "key ENTER\n"
                    "state menu2.state\n"
                    "key ENTER ENTER\n"
                    "cells sound3.bin\n"
                    "key y\n"
                    "cells timer3.bin\n"
                    "key n\n"
                    "key ENTER ENTER\n"
                    "cells sound4.bin\n"
                    "key ENTER\n"
                    "cells timer4.bin\n"
                    "key ESC ESC\n");
  ASSERT_EQ(R.Status, 0) << R.Errors;

  // The question stands alone on row 6, the current value grey under the cursor.
  Bytes Sound = S.Bytes("sound.bin");
  EXPECT_EQ(RowOf(Sound, 6),
            " Do you want to hear some sort of noise? (Y/N) Y" + std::string(32, ' '));
  EXPECT_EQ(AttrAt(Sound, 1, 6), 15);
  EXPECT_EQ(AttrAt(Sound, 48, 6), 7);
  EXPECT_EQ(AttrAt(Sound, 80, 6), 15);
  EXPECT_NE(S.Read("sound.state").find("cursor 48 6\ncolor 15\n"), std::string::npos);
  Bytes Timer = S.Bytes("timer.bin");
  EXPECT_EQ(RowOf(Timer, 6), " Do you want a timer? (Y/N) N" + std::string(51, ' '));
  EXPECT_EQ(AttrAt(Timer, 29, 6), 7);
  EXPECT_NE(S.Read("timer.state").find("cursor 29 6\n"), std::string::npos);

  // An answer waits 100 ms; ENTER and ESC keep the value and do not wait.
  EXPECT_EQ(MsOf(S, "timer.state") - MsOf(S, "sound.state"), 100);
  EXPECT_EQ(MsOf(S, "menu.state") - MsOf(S, "timer.state"), 100);
  EXPECT_EQ(MsOf(S, "timer2.state") - MsOf(S, "sound2.state"), 0);
  EXPECT_EQ(MsOf(S, "menu2.state") - MsOf(S, "timer2.state"), 0);

  // Each visit shows the values that the previous one left.
  EXPECT_EQ(CharAt(S.Bytes("sound2.bin"), 48, 6), 'N');
  EXPECT_EQ(CharAt(S.Bytes("timer2.bin"), 29, 6), 'Y');
  EXPECT_EQ(CharAt(S.Bytes("sound3.bin"), 48, 6), 'N'); // ESC kept it
  EXPECT_EQ(CharAt(S.Bytes("timer3.bin"), 29, 6), 'Y'); // ENTER kept it
  EXPECT_EQ(CharAt(S.Bytes("sound4.bin"), 48, 6), 'Y'); // lower-case y
  EXPECT_EQ(CharAt(S.Bytes("timer4.bin"), 29, 6), 'N'); // lower-case n
}

} // namespace
