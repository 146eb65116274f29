// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The block in play: moves, cycle, put-down and overlay, and the play loop in process
// on virtual time with its block timer.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/clock.h"
#include "display/status.h"
#include "tests/support/game_fixture.h"

namespace {

using Moves = GameTest;

// The block (three tiles "abc") at (X, Y) over a board holding only Obstacles, laid as a
// pass of the play loop lays it.
void Place(bool Vertical, int X, int Y, const std::vector<std::pair<int, int>>& Obstacles = {}) {
  LayBoard({});
  for (auto [r, c] : Obstacles) Board[r][c] = WorkBoard[r][c] = 'e';
  std::memset(PieceGrid, ' ', sizeof PieceGrid);
  for (int k = 0; k < 3; ++k) {
    (Vertical ? PieceGrid[k][0] : PieceGrid[0][k]) = static_cast<uint8_t>('a' + k);
  }
  PieceVertical = Vertical;
  PieceX = static_cast<uint8_t>(X);
  PieceY = static_cast<uint8_t>(Y);
  GameOver = false;
  OverlayPiece();
}

struct MoveCase {
  const char* Name;
  void (*Move)();
  bool Vertical;
  int X, Y;                               // where the block stands
  int WantX, WantY;                       // where it stands after the move on an empty board
  std::vector<std::pair<int, int>> Ahead; // [row, column] of each cell it would newly cover
  std::pair<int, int> Beside;             // a cell next to the block but not ahead of it
};

} // namespace

TEST_F(Moves, BoundsAndCellsAheadOfEveryMove) {
  const MoveCase Cases[] = {
      {"up, horizontal, at row 1", MoveUp, false, 5, 1, 5, 1, {}, {}},
      {"up, horizontal", MoveUp, false, 5, 10, 5, 9, {{9, 5}, {9, 6}, {9, 7}}, {9, 8}},
      {"up, vertical, at row 1", MoveUp, true, 5, 1, 5, 1, {}, {}},
      {"up, vertical", MoveUp, true, 5, 8, 5, 7, {{7, 5}}, {7, 6}},
      {"down, horizontal, at row 10", MoveDown, false, 5, 10, 5, 10, {}, {}},
      {"down, horizontal", MoveDown, false, 5, 9, 5, 10, {{10, 5}, {10, 6}, {10, 7}}, {10, 4}},
      {"down, vertical, at row 8", MoveDown, true, 5, 8, 5, 8, {}, {}},
      {"down, vertical", MoveDown, true, 5, 7, 5, 8, {{10, 5}}, {10, 6}},
      {"left, horizontal, at column 1", MoveLeft, false, 1, 5, 1, 5, {}, {}},
      {"left, horizontal", MoveLeft, false, 14, 5, 13, 5, {{5, 13}}, {4, 13}},
      {"left, vertical, at column 1", MoveLeft, true, 1, 5, 1, 5, {}, {}},
      {"left, vertical", MoveLeft, true, 16, 8, 15, 8, {{8, 15}, {9, 15}, {10, 15}}, {7, 15}},
      {"right, horizontal, at column 14", MoveRight, false, 14, 5, 14, 5, {}, {}},
      {"right, horizontal", MoveRight, false, 13, 5, 14, 5, {{5, 16}}, {6, 16}},
      {"right, vertical, at column 16", MoveRight, true, 16, 5, 16, 5, {}, {}},
      {"right, vertical", MoveRight, true, 15, 1, 16, 1, {{1, 16}, {2, 16}, {3, 16}}, {4, 16}},
  };
  for (const MoveCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Place(C.Vertical, C.X, C.Y);
    C.Move();
    EXPECT_EQ(PieceX, C.WantX);
    EXPECT_EQ(PieceY, C.WantY);
    // A single occupied cell ahead refuses the move, wherever it lies.
    for (auto Cell : C.Ahead) {
      Place(C.Vertical, C.X, C.Y, {Cell});
      C.Move();
      EXPECT_EQ(PieceX, C.X) << "blocked by [" << Cell.first << ", " << Cell.second << "]";
      EXPECT_EQ(PieceY, C.Y) << "blocked by [" << Cell.first << ", " << Cell.second << "]";
    }
    if (!C.Ahead.empty()) {
      Place(C.Vertical, C.X, C.Y, {C.Beside});
      C.Move();
      EXPECT_EQ(PieceX, C.WantX) << "a tile beside the path stops nothing";
      EXPECT_EQ(PieceY, C.WantY);
    }
    EXPECT_FALSE(GameOver);
  }
}

TEST_F(Moves, BlockTravelsBackToTheTopLeft) {
  Place(true, 1, 1);
  // Each move in its own pass, on a WorkBoard laid afresh.
  auto Pass = [](void (*Move)()) {
    Move();
    std::memcpy(WorkBoard, Board, sizeof WorkBoard);
    OverlayPiece();
  };
  for (int i = 0; i < 20; ++i) Pass(MoveDown), Pass(MoveRight);
  EXPECT_EQ(PieceX, 16);
  EXPECT_EQ(PieceY, 8);
  for (int i = 0; i < 20; ++i) Pass(MoveUp), Pass(MoveLeft);
  EXPECT_EQ(PieceX, 1);
  EXPECT_EQ(PieceY, 1);
}

TEST_F(Moves, CycleBringsTheLastTileToTheFront) {
  for (bool Vertical : {false, true}) {
    Place(Vertical, 4, 4);
    auto Tiles = [&] {
      std::string T;
      for (int k = 0; k < 3; ++k)
        T += static_cast<char>(Vertical ? PieceGrid[k][0] : PieceGrid[0][k]);
      return T;
    };
    CyclePiece();
    EXPECT_EQ(Tiles(), "cab");
    CyclePiece();
    EXPECT_EQ(Tiles(), "bca");
    CyclePiece();
    EXPECT_EQ(Tiles(), "abc");
    EXPECT_EQ(PieceX, 4);
    EXPECT_EQ(PieceY, 4);
    EXPECT_EQ(PieceVertical, Vertical);
    int Empty = 0;
    for (auto& Row : PieceGrid) Empty += static_cast<int>(std::count(Row, Row + 3, ' '));
    EXPECT_EQ(Empty, 6);
  }
}

TEST_F(Moves, OverlayLaysWhatFitsAndFlagsTheRest) {
  Place(true, 3, 2, {{3, 3}});
  EXPECT_TRUE(GameOver);
  EXPECT_EQ(WorkBoard[2][3], 'a');
  EXPECT_EQ(WorkBoard[3][3], 'e') << "the occupied cell keeps its own tile";
  EXPECT_EQ(WorkBoard[4][3], 'c') << "the overlay goes on past the collision";
}

TEST_F(Moves, PutDownStaysWhereTheBlockIsAndDealsAtTheTopLeft) {
  Level = 4;
  Place(false, 7, 5);
  PutDownPiece();
  EXPECT_EQ(Rows(Board)[4], "      abc       ");
  EXPECT_EQ(0, std::memcmp(Board, WorkBoard, sizeof Board));
  EXPECT_EQ(PieceX, 1);
  EXPECT_EQ(PieceY, 1);
  int Tiles = 0;
  for (auto& Row : PieceGrid) Tiles += static_cast<int>(3 - std::count(Row, Row + 3, ' '));
  EXPECT_EQ(Tiles, 3);
}

// ---- The play loop in process ------------------------------------------------------

namespace {

class Play : public GameTest {
protected:
  // The status line at each poll of the wait loop, and the tick count then.
  std::vector<std::vector<uint8_t>> Bands;
  std::vector<int32_t> PollTicks;
  int32_t StartTicks = 0;

  void SetUp() override {
    GameTest::SetUp();
    StartTicks = Ticks();
  }

  void RecordPoll() {
    Bands.emplace_back(ScreenPixels, ScreenPixels + 64000);
    // The poll itself took a millisecond; the fields were written before it.
    PollTicks.push_back(TicksAtMs(Machine.Now / 1000 - 1));
  }

  // Ticks since the game started at a time of the tone log.
  int32_t TicksAtMs(uint64_t Ms) const {
    uint64_t Micros = Machine.StartOfDay + Ms * 1000;
    return static_cast<int32_t>(Micros * 1193182ull / 65536000000ull) - StartTicks;
  }

  std::vector<uint64_t> BeepStarts() const {
    std::vector<uint64_t> Starts;
    for (size_t i = 0; i < Machine.Tones.size(); ++i) {
      if (Machine.Tones[i].second == 500 && i + 1 < Machine.Tones.size() &&
          Machine.Tones[i + 1].second == 0 &&
          Machine.Tones[i + 1].first == Machine.Tones[i].first + 10)
        Starts.push_back(Machine.Tones[i].first);
    }
    return Starts;
  }

  // A game that outlives its purpose is stopped rather than left to spin.
  void Guard() {
    if (Machine.Now > 60'000'000) throw NoMoreKeys{};
  }
};

} // namespace

TEST_F(Play, PutDownInMidBoardThenEsc) {
  Level = 4; // no block of three alone can clear
  int Poll = 0;
  std::vector<std::string> AfterPutDown;
  uint8_t Placed[3][3];
  Machine.OnPoll = [&] {
    Guard();
    switch (Poll++) {
    case 0:
      for (int i = 0; i < 4; ++i) Extended(ScanDown);
      for (int i = 0; i < 5; ++i) Extended(ScanRight);
      break;
    case 1:
      EXPECT_EQ(PieceX, 6);
      EXPECT_EQ(PieceY, 5);
      std::memcpy(Placed, PieceGrid, sizeof Placed);
      Codes({KeyEnter});
      break;
    case 2:
      AfterPutDown = Rows(Board);
      EXPECT_EQ(PieceX, 1);
      EXPECT_EQ(PieceY, 1);
      EXPECT_EQ(ShownBoard[1][1], PieceGrid[0][0]) << "the new block shows at the top-left";
      Codes({KeyEsc});
      break;
    default: ADD_FAILURE() << "the game went on after ESC"; throw NoMoreKeys{};
    }
  };
  PlayToTheEnd();
  ASSERT_EQ(Poll, 3);
  // Exactly the three tiles of the block, where it stood, and nothing fell.
  std::string Committed;
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 16; ++c)
      if (AfterPutDown[r][c] != ' ')
        Committed += std::to_string(r + 1) + "," + std::to_string(c + 1) + " ";
  bool WasVertical = Placed[1][0] != ' ';
  EXPECT_EQ(Committed, WasVertical ? "5,6 6,6 7,6 " : "5,6 5,7 5,8 ");
  EXPECT_FALSE(GameOver);
  EXPECT_EQ(Machine.Tones.size(), 3u) << "the end sound, with sound on";
}

TEST_F(Play, BlockedStartEndsTheGameWithoutWaitingForAKey) {
  Level = 4;
  int Poll = 0;
  Machine.OnPoll = [&] {
    Guard();
    if (Poll++ == 0) {
      Codes({KeyEnter}); // put down at the top-left, where the next block must start
    } else {
      ADD_FAILURE() << "the game waited for a key after the collision";
      throw NoMoreKeys{};
    }
  };
  PlayToTheEnd();
  EXPECT_TRUE(GameOver);
  // The last frame: the committed tiles, with the new block only in the empty cells.
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 3; ++c) {
      uint8_t Tile = PieceGrid[r - 1][c - 1];
      uint8_t Want = Board[r][c] != ' ' || Tile == ' ' ? Board[r][c] : Tile;
      EXPECT_EQ(ShownBoard[r][c], Want) << r << "," << c;
    }
  }
  using Tone = std::pair<uint64_t, uint16_t>;
  EXPECT_EQ(Machine.Tones, (std::vector<Tone>{{1, 500}, {351, 250}, {401, 0}}))
      << "the end sound follows the put-down's poll at once";
}

TEST_F(Play, BlockTimerWithSoundOff) {
  TimerOn = true;
  SoundOn = false;
  Machine.OnPoll = [&] {
    Guard();
    RecordPoll();
  };
  PlayToTheEnd();
  EXPECT_TRUE(GameOver);
  // Four warnings of 500 Hz for 10 ms at seconds 7 to 10 and no end sound.
  ASSERT_EQ(Machine.Tones.size(), 8u);
  std::vector<uint64_t> Beeps = BeepStarts();
  ASSERT_EQ(Beeps.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(SecondsOfTicks(TicksAtMs(Beeps[k])), 7 + k);
  EXPECT_EQ(TicksAtMs(Beeps[3]), 173) << "the game ends at the first test at 173 ticks";
  EXPECT_EQ(TicksAtMs(Beeps[3] - 1), 172);
  EXPECT_EQ(TicksAtMs(Beeps[0] - 1), 118);
  // The countdown: "10" at the start, "00" in the pass that ends the game.
  EXPECT_TRUE(FieldShows(Bands.front().data(), 19, "10", 25));
  EXPECT_TRUE(FieldShows(Bands.back().data(), 19, "00", 25));
  for (size_t i = 0; i < PollTicks.size(); ++i) {
    int32_t Left = 10 - SecondsOfTicks(PollTicks[i]);
    ASSERT_TRUE(FieldShows(Bands[i].data(), 19, TwoDigits(static_cast<uint8_t>(Left)), 25)) << i;
  }
}

TEST_F(Play, BlockTimerEndsWithTheEndSoundWhenSoundIsOn) {
  TimerOn = true;
  Machine.OnPoll = [&] { Guard(); };
  PlayToTheEnd();
  ASSERT_EQ(Machine.Tones.size(), 11u);
  std::vector<uint64_t> Beeps = BeepStarts();
  ASSERT_EQ(Beeps.size(), 4u);
  uint64_t End = Machine.Tones[8].first;
  using Tone = std::pair<uint64_t, uint16_t>;
  EXPECT_LE(End - Beeps[3], 11u) << "the end sound follows the last warning at once";
  EXPECT_EQ(std::vector<Tone>(Machine.Tones.begin() + 8, Machine.Tones.end()),
            (std::vector<Tone>{{End, 500}, {End + 350, 250}, {End + 400, 0}}));
}

TEST_F(Play, LastBeepSecondCarriesOverToTheNextBlock) {
  TimerOn = true;
  SoundOn = false;
  int Phase = 0;
  uint64_t PutDownMs = 0;
  Machine.OnPoll = [&] {
    Guard();
    RecordPoll();
    if (Phase == 0) {
      for (int i = 0; i < 3; ++i) Extended(ScanDown); // out of the way of the next block
      Phase = 1;
    } else if (Phase == 1 && Machine.Tones.size() == 2) {
      // Put down in the seventh second, after its beep.
      EXPECT_EQ(SecondsOfTicks(Ticks() - StartTicks), 7);
      PutDownMs = Machine.Now / 1000;
      Codes({KeyEnter});
      Phase = 2;
    }
  };
  PlayToTheEnd();
  std::vector<uint64_t> Beeps = BeepStarts();
  ASSERT_EQ(Beeps.size(), 4u);
  int32_t Second = TicksAtMs(PutDownMs);
  EXPECT_EQ(SecondsOfTicks(TicksAtMs(Beeps[0])), 7);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(SecondsOfTicks(TicksAtMs(Beeps[k]) - Second), 7 + k);
  // "10" again right after the put-down.
  auto After =
      std::find_if(PollTicks.begin(), PollTicks.end(), [&](int32_t T) { return T > Second; });
  ASSERT_NE(After, PollTicks.end());
  EXPECT_TRUE(FieldShows(Bands[After - PollTicks.begin()].data(), 19, "10", 25));
}

TEST_F(Play, WithoutTheTimerTheCountdownIsBlankAndABlockWaits) {
  Machine.OnPoll = [&] {
    if (Machine.Now == 30'000'000) {
      RecordPoll();
      Codes({KeyEsc});
    }
  };
  PlayToTheEnd();
  EXPECT_FALSE(GameOver);
  ASSERT_EQ(Bands.size(), 1u);
  EXPECT_TRUE(FieldShows(Bands[0].data(), 19, "  ", 25));
  EXPECT_TRUE(FieldShows(Bands[0].data(), 13, "00:30", 7));
  EXPECT_EQ(Machine.Tones.size(), 3u) << "only the end sound";
}
