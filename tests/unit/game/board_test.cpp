// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Dealing: the tile kinds each Level allows and the shape of a new block.
#include <gtest/gtest.h>

#include <set>

#include "tests/support/game_fixture.h"

using Dealing = GameTest;

TEST_F(Dealing, KindsByLevel) {
  // Levels 0 and 7 and up come only from a damaged saved game; they deal by the same
  // rule of three, so never more than "a" to "e".
  const std::pair<int, std::string> Cases[] = {
      {1, "abc"},   {2, "abcd"},  {3, "abcde"}, {4, "abc"},    {5, "abcd"},
      {6, "abcde"}, {0, "abcde"}, {7, "abc"},   {200, "abcd"}, {255, "abcde"},
  };
  for (const auto& [L, Want] : Cases) {
    Level = static_cast<uint8_t>(L);
    std::set<char> Seen;
    for (int i = 0; i < 500; ++i) Seen.insert(static_cast<char>(RandomTile()));
    EXPECT_EQ(std::string(Seen.begin(), Seen.end()), Want) << "Level " << L;
  }
}

TEST_F(Dealing, NewPieceFillsRowOrColumnOne) {
  int Vertical = 0;
  for (int i = 0; i < 200; ++i) {
    std::memset(PieceGrid, 'x', sizeof PieceGrid);
    bool V = !PieceVertical;
    NewPiece(V);
    Vertical += V;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        bool Holds = V ? c == 0 : r == 0;
        if (Holds) {
          EXPECT_TRUE(PieceGrid[r][c] >= 'a' && PieceGrid[r][c] <= 'c');
        } else {
          EXPECT_EQ(PieceGrid[r][c], ' ');
        }
      }
    }
  }
  EXPECT_GT(Vertical, 50);
  EXPECT_LT(Vertical, 150);
}

TEST_F(Dealing, ABlockTakesFourDraws) {
  Level = 3;
  SeedRandom();
  bool V = false;
  NewPiece(V);
  uint16_t After = RandomBelow(60000);
  SeedRandom();
  for (int i = 0; i < 4; ++i) RandomBelow(2);
  EXPECT_EQ(RandomBelow(60000), After);
}
