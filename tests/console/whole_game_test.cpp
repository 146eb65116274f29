// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Whole games on the scripted console, as a player meets them: the board on the screen,
// the speaker's log and the menu the game returns to.
#include <gtest/gtest.h>

#include <sstream>

#include "display/tiles.h"
#include "tests/support/game_fixture.h"
#include "tests/support/harness.h"

namespace {

using Tone = std::pair<uint64_t, uint16_t>;

// The board as the screen shows it, each cell matched against the pictures, which the
// program builds with the same bytes as this test; "?" for a cell that matches none.
std::vector<std::string> ScreenBoard(const std::vector<uint8_t>& Pixels) {
  std::vector<std::string> Out(10, std::string(16, '?'));
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 16; ++c) {
      for (int Image = 1; Image <= 6; ++Image) {
        bool Same = true;
        for (int k = 0; k < 20 && 20 * r + k < 192; ++k) {
          Same = Same && !std::memcmp(&Pixels[(20 * r + k) * 320 + 20 * c],
                                      TileImages[Image - 1] + 20 * k, 20);
        }
        if (Same) {
          Out[r][c] = Image == EmptyImage ? ' ' : static_cast<char>('a' + Image - FirstTileImage);
          break;
        }
      }
    }
  }
  return Out;
}

std::vector<Tone> ToneLog(const std::string& Text) {
  std::vector<Tone> Out;
  std::istringstream In(Text);
  uint64_t Ms;
  unsigned Hz;
  while (In >> Ms >> Hz) Out.emplace_back(Ms, static_cast<uint16_t>(Hz));
  return Out;
}

// A "state" dump's value of Name.
int64_t StateValue(const std::string& State, const std::string& Name) {
  std::istringstream In(State);
  std::string Word;
  while (In >> Word) {
    if (Word == Name) {
      int64_t V;
      In >> V;
      return V;
    }
  }
  return -1;
}

// Ticks at a time of the tone log, on the console's default clock of noon.
int64_t TicksAtMs(uint64_t Ms) {
  uint64_t Micros = 12ull * 3600 * 1000000 + Ms * 1000;
  return static_cast<int64_t>(Micros * 1193182ull / 65536000000ull);
}

// The 500 Hz beeps of 10 ms in a tone log.
std::vector<uint64_t> Warnings(const std::vector<Tone>& Tones) {
  std::vector<uint64_t> Out;
  for (size_t i = 0; i + 1 < Tones.size(); ++i) {
    if (Tones[i].second == 500 && Tones[i + 1] == Tone{Tones[i].first + 10, 0})
      Out.push_back(Tones[i].first);
  }
  return Out;
}

class ScriptedGame : public ::testing::Test {
protected:
  void SetUp() override {
    // The pictures as the program builds them at start-up, before any seeding.
    static TestHost Host;
    StartPlatform(&Host);
    BuildTileImages();
  }
};

} // namespace

TEST_F(ScriptedGame, WholeGameFromTheMenuScoresAndReturns) {
  const std::string Play = "key ENTER\n"
                           "pixels start.bin\n" +
                           Block(0, 9, 13) + "pixels one.bin\n" + Block(1, 6, 14) +
                           "pixels two.bin\n" + Block(0, 8, 13) + Block(0, 6, 11) +
                           Block(1, 8, 10) + "pixels end.bin\nkey ESC\n";
  // 600 points earn the first place of a new table: the name, then the Hall of Fame.
  Scratch S;
  GameRun R = S.Run(Play + "text result.txt\ntype Tester\nkey ENTER\ncells menu.bin\n"
                           "key DOWN DOWN ENTER\ntext fame.txt\nkey ESC\nkey ESC\n",
                    {{"STAVREK_TONES", S.File("tones.txt")}});
  EXPECT_EQ(R.Status, 0) << R.Errors;

  std::vector<std::string> Start = ScreenBoard(S.Bytes("start.bin"));
  int Tiles = 0;
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 16; ++c) {
      if (Start[r][c] == ' ') continue;
      ++Tiles;
      EXPECT_TRUE((r == 0 && c < 3) || (c == 0 && r < 3)) << "a tile away from the top-left";
    }
  }
  EXPECT_EQ(Tiles, 3);

  std::vector<std::string> One = ScreenBoard(S.Bytes("one.bin"));
  EXPECT_EQ(One[9], "             cbc");
  std::vector<std::string> Two = ScreenBoard(S.Bytes("two.bin"));
  EXPECT_EQ(Two[9], "             c c") << "the block's \"b\"s cleared the middle \"b\" below them";

  std::vector<std::string> End = ScreenBoard(S.Bytes("end.bin"));
  const std::vector<std::string> Want = {
      "", "", "", "", "", "", "           a", "", "          ca   a", "             c c"};
  for (int r = 3; r < 10; ++r)
    EXPECT_EQ(End[r], (Want[r] + std::string(16, ' ')).substr(0, 16)) << r + 1;
  EXPECT_TRUE(FieldShows(S.Bytes("end.bin").data(), 0, "600", 15));

  // Three scoring beeps, then the end sound.
  std::vector<Tone> Tones = ToneLog(S.Read("tones.txt"));
  ASSERT_EQ(Tones.size(), 12u);
  for (int k = 0; k < 3; ++k) {
    uint64_t T = Tones[3 * k].first;
    EXPECT_EQ(std::vector<Tone>(Tones.begin() + 3 * k, Tones.begin() + 3 * k + 3),
              (std::vector<Tone>{{T, 500}, {T + 50, 250}, {T + 75, 0}}));
  }
  uint64_t E = Tones[9].first;
  EXPECT_EQ(std::vector<Tone>(Tones.begin() + 9, Tones.end()),
            (std::vector<Tone>{{E, 500}, {E + 350, 250}, {E + 400, 0}}));

  std::vector<uint8_t> Menu = S.Bytes("menu.bin");
  ASSERT_EQ(Menu.size(), 4000u);
  EXPECT_EQ(AttrAt(Menu, 1, 5), 79) << "the first item is still highlighted";
  EXPECT_EQ(AttrAt(Menu, 1, 6), 7);

  std::vector<std::string> Result = DumpRows(S.Read("result.txt"));
  ASSERT_EQ(Result.size(), 25u);
  EXPECT_EQ(Result[2].substr(0, 12), "SCORE: 600  ");
  EXPECT_EQ(Result[4].substr(0, 52), "Yeah! You have reached the 1. place with 600 points!");
  std::vector<std::string> Fame = DumpRows(S.Read("fame.txt"));
  ASSERT_EQ(Fame.size(), 25u);
  EXPECT_NE(Fame[4].find("      600 ║               Tester ║ 1 ║"), std::string::npos) << Fame[4];
  std::vector<uint8_t> Table = S.Bytes("STAVREK.HSC");
  ASSERT_EQ(Table.size(), 280u);
  EXPECT_EQ(std::vector<uint8_t>(Table.begin(), Table.begin() + 11),
            (std::vector<uint8_t>{0x58, 0x02, 0, 0, 6, 'T', 'e', 's', 't', 'e', 'r'}));
  EXPECT_EQ(Table[25], 1); // the level
}

TEST_F(ScriptedGame, ClockShowsDotsForTheFirstNineTicks) {
  Scratch S;
  GameRun R = S.Run("key ENTER\nstate s0.txt\nwait 9t\nstate s9.txt\npixels nine.bin\nwait 1t\n"
                    "state s10.txt\npixels ten.bin\nkey ESC\n");
  EXPECT_EQ(R.Status, 255) << R.Errors;
  int64_t T0 = StateValue(S.Read("s0.txt"), "ticks");
  EXPECT_EQ(StateValue(S.Read("s9.txt"), "ticks") - T0, 9);
  EXPECT_EQ(StateValue(S.Read("s10.txt"), "ticks") - T0, 10);
  EXPECT_TRUE(FieldShows(S.Bytes("nine.bin").data(), 13, "..:..", 7));
  EXPECT_TRUE(FieldShows(S.Bytes("ten.bin").data(), 13, "00:01", 7));
  EXPECT_TRUE(FieldShows(S.Bytes("ten.bin").data(), 19, "  ", 25)) << "no timer, no countdown";
}

TEST_F(ScriptedGame, EscEndsAtOnceWithTheEndSound) {
  Scratch S;
  GameRun R = S.Run("key ENTER\nwait 2s\nkey ESC\nstate end.txt\n",
                    {{"STAVREK_TONES", S.File("tones.txt")}});
  EXPECT_EQ(R.Status, 255) << R.Errors;
  EXPECT_EQ(ToneLog(S.Read("tones.txt")), (std::vector<Tone>{{2000, 500}, {2350, 250}, {2400, 0}}));
}

// The block timer with the speaker's log; the timer is switched on in the Options screen.
TEST_F(ScriptedGame, BlockTimerBeepsEndsAndCarriesTheLastBeep) {
  const std::string Options = "key DOWN ENTER\nkey ENTER\nkey ENTER\nkey Y\n";
  Scratch S;
  GameRun R =
      S.Run(Options + "key UP ENTER\nstate s0.txt\npixels p0.bin\n"
                      "key DOWN DOWN DOWN\nwait 120t\nkey ENTER\nstate s1.txt\npixels p1.bin\n"
                      "wait 60s\n",
            {{"STAVREK_TONES", S.File("tones.txt")}});
  EXPECT_EQ(R.Status, 255) << R.Errors;
  EXPECT_TRUE(FieldShows(S.Bytes("p0.bin").data(), 19, "10", 25)) << "at game start";
  EXPECT_TRUE(FieldShows(S.Bytes("p1.bin").data(), 19, "10", 25)) << "after a put-down";
  int64_t T0 = StateValue(S.Read("s0.txt"), "ticks");
  int64_t T1 = StateValue(S.Read("s1.txt"), "ticks");
  uint64_t M1 = static_cast<uint64_t>(StateValue(S.Read("s1.txt"), "ms"));

  std::vector<Tone> Tones = ToneLog(S.Read("tones.txt"));
  std::vector<uint64_t> Beeps = Warnings(Tones);
  ASSERT_EQ(Beeps.size(), 4u);
  // The first block beeps at its seventh second and is put down in it; the next block's
  // first warning is then at its eighth second.
  EXPECT_EQ(TicksAtMs(Beeps[0]) - T0, 119);
  EXPECT_LT(Beeps[0], M1);
  EXPECT_EQ(TicksAtMs(Beeps[1]) - T1, 137);
  EXPECT_EQ(TicksAtMs(Beeps[2]) - T1, 155);
  EXPECT_EQ(TicksAtMs(Beeps[3]) - T1, 173) << "the game ends at 173 ticks";
  // Then the end sound, sound being on.
  ASSERT_GE(Tones.size(), 3u);
  std::vector<Tone> Last(Tones.end() - 3, Tones.end());
  uint64_t E = Last[0].first;
  EXPECT_LE(E - Beeps[3], 11u);
  EXPECT_EQ(Last, (std::vector<Tone>{{E, 500}, {E + 350, 250}, {E + 400, 0}}));
}
