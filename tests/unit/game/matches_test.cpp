// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Putting a block down: the runs that vanish and what they score.
#include <gtest/gtest.h>

#include "game/matches.h"
#include "tests/support/game_fixture.h"

namespace {

using Matches = GameTest;

// WorkBoard as the put-down moment leaves it; Board still without the block.
void Snapshot(const std::vector<std::string>& R) {
  LayBoard(R);
  // Clearing Board after the tiles are laid leaves them in WorkBoard alone, so a tile that a test
  // later finds in Board was put there by FindMatches.
  std::memset(Board, EmptyCell, sizeof Board);
}

// Full-width rows let a test write to any play cell by index; Board's border is not part of them.
const std::vector<std::string> Empty(10, std::string(16, ' '));

// Row and Column give the first tile, counted from 1, and the steps lead from one tile to the
// next.
struct Direction {
  const char* Name;
  int Row, Column, RowStep, ColumnStep;
  bool Diagonal;
};

// Each start leaves room for six tiles and the one behind them: up-right from row 8 puts that last
// tile at row 2, column 9.
constexpr Direction Directions[] = {
    {"across", 5, 3, 0, 1, false},
    {"down", 2, 5, 1, 0, false},
    {"down-right", 2, 3, 1, 1, true},
    {"up-right", 8, 3, -1, 1, true},
};

} // namespace

TEST_F(Matches, RunTableForBothShortestRunsInAllFourDirections) {
  // Points for run lengths 3 to 6, as every stretch of a run is measured again.
  const int32_t Straight[2][4] = {{200, 500, 900, 1400}, {0, 300, 700, 1200}};
  // A straight stretch of n tiles is worth (n - 1) * 100 and a diagonal one n * 100, summed from
  // the full run down to the shortest that counts. A diagonal five gives 500 + 400 + 300 = 1200,
  // or 500 + 400 = 900 when the shortest is four.
  const int32_t Diagonal[2][4] = {{300, 700, 1200, 1800}, {0, 400, 900, 1500}};
  for (int Shortest : {3, 4}) {
    for (const Direction& D : Directions) {
      for (int L = 3; L <= 6; ++L) {
        SCOPED_TRACE(testing::Message() << "R " << Shortest << ", " << D.Name << ", L " << L);
        // Level 1 clears runs from three tiles on, level 4 from four.
        Level = Shortest == 3 ? 1 : 4;
        Score = 0;
        std::vector<std::string> R = Empty;
        for (int k = 0; k < L; ++k)
          R[D.Row - 1 + k * D.RowStep][D.Column - 1 + k * D.ColumnStep] = 'a';
        // A tile of another kind right after the run must not lengthen it.
        R[D.Row - 1 + L * D.RowStep][D.Column - 1 + L * D.ColumnStep] = 'b';
        Snapshot(R);
        FindMatches();
        int32_t Want = (D.Diagonal ? Diagonal : Straight)[Shortest - 3][L - 3];
        EXPECT_EQ(Score, Want);
        std::vector<std::string> After = R;
        // A run too short to score must stay on the board, so its tiles are expected to vanish
        // just when points are due.
        if (Want > 0) {
          for (auto& Row : After)
            for (char& C : Row)
              if (C == 'a') C = ' ';
        }
        EXPECT_EQ(Rows(Board), After);
        EXPECT_EQ(Rows(WorkBoard), After);
      }
    }
  }
}

// Before and After may leave out trailing blanks and rows; the test pads both to 10 rows of 16.
struct Case {
  const char* Name;
  uint8_t Level;
  bool Timer;
  std::vector<std::string> Before;
  int32_t Points;
  std::vector<std::string> After;
};

TEST_F(Matches, CasesJudgedOnTheSnapshot) {
  // Runs are judged before any tile goes. The plus scores 200 + 200 although its middle belongs to
  // both runs, and the five crossed by a three scores 900 + 200 = 1100. With the timer on, points
  // rise by a quarter: 200 becomes 250 and 400 becomes 500.
  const std::vector<Case> Cases = {
      {"plus shape: both crossing runs though they share the middle",
       1,
       false,
       {"", "", "    a", "   aaa", "    a"},
       400,
       {}},
      {"a three inside a longer run crossing it",
       1,
       false,
       {"", "  aaaaa", "    a", "    a"},
       1100,
       {}},
      {"column 16",
       1,
       false,
       {"", "", "               a", "               a", "               a"},
       200,
       {}},
      {"row 10", 1, false, {"", "", "", "", "", "", "", "", "", "    ccc"}, 200, {}},
      {"row 10 up to column 16",
       1,
       false,
       {"", "", "", "", "", "", "", "", "", "             ddd"},
       200,
       {}},
      {"up-right diagonal from row 10",
       1,
       false,
       {"", "", "", "", "", "", "", "               b", "              b", "             b"},
       300,
       {}},
      {"down-right diagonal into the last cell",
       1,
       false,
       {"", "", "", "", "", "", "", "             e", "              e", "               e"},
       300,
       {}},
      {"stretches split by a gap",
       1,
       false,
       {"", "aa aa", "", "a", "a", "", "a"},
       0,
       {"", "aa aa", "", "a", "a", "", "a"}},
      {"stretches split by another tile", 1, false, {"", " aabaa"}, 0, {"", " aabaa"}},
      {"two threes split by another tile", 1, false, {"", "aaabaaa"}, 400, {"", "   b"}},
      {"three stays at level 4",
       4,
       false,
       {"", " ccc", "", "c", "c", "c"},
       0,
       {"", " ccc", "", "c", "c", "c"}},
      {"a Level outside 1 to 6 wants four", 7, false, {"", " ccc"}, 0, {"", " ccc"}},
      {"timer: a three scores 250", 1, true, {"", " ccc"}, 250, {}},
      {"timer: a diagonal four at level 4 scores 500",
       4,
       true,
       {"a", " a", "  a", "   a"},
       500,
       {}},
      {"mixed kinds never match each other",
       1,
       false,
       {"abc", "cab", "abc"},
       0,
       {"abc", "cab", "abc"}},
      {"an empty board", 1, false, {}, 0, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Level = C.Level;
    TimerOn = C.Timer;
    Score = 0;
    auto Pad = [](std::vector<std::string> R) {
      R.resize(10);
      for (auto& Row : R) Row.resize(16, ' ');
      return R;
    };
    Snapshot(Pad(C.Before));
    FindMatches();
    EXPECT_EQ(Score, C.Points);
    EXPECT_EQ(Rows(Board), Pad(C.After));
    // This compares the whole arrays, so it also covers the border that Rows leaves out.
    EXPECT_EQ(0, std::memcmp(Board, WorkBoard, sizeof Board));
  }
}

// Three different kinds form no run, so the block must simply appear in Board. A tile in the
// border would do harm later, as LoadGame refuses a record that holds one.
TEST_F(Matches, TheBlockIsCommittedAndTheBorderStaysEmpty) {
  Snapshot({"", "", "    abc"});
  FindMatches();
  EXPECT_EQ(Rows(Board)[2], "    abc         ");
  for (int c = 0; c < 18; ++c) EXPECT_TRUE(Board[0][c] == ' ' && Board[11][c] == ' ');
  for (int r = 0; r < 12; ++r) EXPECT_TRUE(Board[r][0] == ' ' && Board[r][17] == ' ');
}

TEST_F(Matches, EachRunBeepsWithSoundOnAndNothingSoundsWithout) {
  Snapshot({"", "", "    a", "   aaa", "    a"});
  FindMatches();
  using Tone = std::pair<uint64_t, uint16_t>;
  // Each run sounds 500 Hz for 50 ms and 250 Hz for 25 ms, then silence. The second run starts at
  // 75 ms, as the first one ends.
  EXPECT_EQ(Machine.Tones,
            (std::vector<Tone>{{0, 500}, {50, 250}, {75, 0}, {75, 500}, {125, 250}, {150, 0}}));

  // The log keeps growing over the test, so it is emptied before the silent pass.
  Machine.Tones.clear();
  SoundOn = false;
  Score = 0;
  Snapshot({"", "", "    a", "   aaa", "    a"});
  FindMatches();
  // The points must not depend on the sound setting.
  EXPECT_EQ(Score, 400);
  EXPECT_TRUE(Machine.Tones.empty());
}

// A loaded game can bring any score; points added at the top of the range wrap round as
// a 32-bit sum does instead of overflowing.
TEST_F(Matches, AScoreAtTheTopOfTheRangeWraps) {
  Score = 2147483600;
  Snapshot({"", "", "    aaa"});
  FindMatches();
  // The sum is formed unsigned because signed overflow is undefined in C++. 2147483800 lies past
  // the largest score, 2147483647, and becomes -2147483496.
  EXPECT_EQ(Score, static_cast<int32_t>(2147483600u + 200u));
}
