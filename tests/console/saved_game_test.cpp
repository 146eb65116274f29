// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// ALT+S and ALT+L end to end on the scripted console: a game saved in one run and
// loaded in the next, what a load does to the running game and to later games, and
// saved games that must neither end the program nor be lost.
//
// They need the play loop; until the first menu item plays, they are skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The video mode in a state dump: 3 for text, 19 for the play screen.
int ModeIn(const std::string& State) {
  std::istringstream In(State);
  std::string Word;
  int Mode = -1;
  while (In >> Word) {
    if (Word == "mode") In >> Mode;
  }
  return Mode;
}

uint32_t GetLE(const Bytes& R, size_t At) {
  uint32_t V = 0;
  for (int i = 0; i < 4; ++i) V |= uint32_t(R.at(At + i)) << (8 * i);
  return V;
}

void PutLE(Bytes& R, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) R[At + i] = static_cast<uint8_t>(V >> (8 * i));
}

// A saved game as the earlier releases wrote it, with no points so that its game
// ends without a name to enter.
Bytes Record(uint8_t Level, bool Timer) {
  Bytes R(226, ' ');
  R[18 * 5 + 8] = 'b';
  R[18 * 9 + 12] = 'a';
  PutLE(R, 216, 0);
  R[220] = Level;
  PutLE(R, 221, 910); // 50 s of play
  R[225] = Timer ? 1 : 0;
  return R;
}

int PlayAreaTiles(const Bytes& R) {
  int N = 0;
  for (int r = 1; r <= 10; ++r) {
    for (int c = 1; c <= 16; ++c) N += R.at(18 * r + c) != ' ';
  }
  return N;
}

// Ended by the script running out, as a player closing the window would: never by a
// run-time error report.
void ExpectNoErrorReport(const GameRun& R) {
  EXPECT_EQ(R.Status, 255) << R.Errors;
  EXPECT_EQ(R.Errors.find("run-time error"), std::string::npos) << R.Errors;
}

TEST(SavedGameEndToEnd, SavedInOneRunLoadedInTheNext) {
  Scratch S;
  // Two blocks put down away from the top-left; the third floats there at the save.
  GameRun First = S.Run("key ENTER\n"
                        "key RIGHT RIGHT RIGHT DOWN DOWN ENTER\n"
                        "key RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT DOWN DOWN DOWN DOWN DOWN ENTER\n"
                        "wait 20s\n"
                        "key ALT+S\n"
                        "wait 1s\n"
                        "state s.txt\n");
  ExpectNoErrorReport(First);
  EXPECT_EQ(ModeIn(S.Read("s.txt")), 19);
  Bytes Saved = S.Bytes("STATE.STV");
  ASSERT_EQ(Saved.size(), 226u);
  EXPECT_FALSE(S.Exists("STATE.$$$"));
  for (int c = 0; c < 18; ++c) EXPECT_EQ(Saved[c], ' ') << "row 0";
  EXPECT_EQ(Saved[18 * 1 + 1], ' ') << "the floating block is not stored";
  EXPECT_EQ(PlayAreaTiles(Saved) % 3, 0);
  EXPECT_EQ(Saved[220], 1);
  EXPECT_EQ(Saved[225], 0);
  uint32_t Elapsed = GetLE(Saved, 221);
  EXPECT_GE(Elapsed, 20 * 18.2);
  EXPECT_LE(Elapsed, 22 * 18.2);

  // Play on elsewhere, load, and save again ten seconds later: the same game comes
  // back with its clock, and has gone on for those ten seconds.
  GameRun Second = S.Run("key ENTER\n"
                         "key RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT\n"
                         "key DOWN DOWN DOWN DOWN DOWN DOWN DOWN ENTER\n"
                         "wait 5s\n"
                         "key ALT+L\n"
                         "wait 10s\n"
                         "key ALT+S\n"
                         "wait 1s\n"
                         "state s.txt\n");
  ExpectNoErrorReport(Second);
  EXPECT_EQ(ModeIn(S.Read("s.txt")), 19);
  Bytes Again = S.Bytes("STATE.STV");
  ASSERT_EQ(Again.size(), 226u);
  EXPECT_EQ(Bytes(Again.begin(), Again.begin() + 221), Bytes(Saved.begin(), Saved.begin() + 221))
      << "board, score and level";
  EXPECT_EQ(Again[225], Saved[225]);
  uint32_t Later = GetLE(Again, 221);
  EXPECT_GE(Later, Elapsed + 182);
  EXPECT_LE(Later, Elapsed + 192);
}

TEST(SavedGameEndToEnd, ALoadedGameEndsWhenItsBoardMeetsTheBlock) {
  struct Case {
    const char* Name;
    int Cell; // a tile there besides the record's own
    int Mode; // the screen just after the load
  };
  const Case Cases[] = {
      {"a tile under the top-left cell", 18 * 1 + 1, 3},
      {"the top-left free", 18 * 4 + 4, 19},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Scratch S;
    Bytes R = Record(1, false);
    R[C.Cell] = 'c';
    S.Write("STATE.STV", R);
    GameRun Run = S.Run("key ENTER\nkey ALT+L\nwait 500ms\nstate s.txt\n");
    ExpectNoErrorReport(Run);
    EXPECT_EQ(ModeIn(S.Read("s.txt")), C.Mode);
    EXPECT_EQ(S.Bytes("STATE.STV"), R) << "loading leaves the file";
  }
}

TEST(SavedGameEndToEnd, ALoadThatSwitchesTheTimerOnTimesOutALongWaitingBlock) {
  struct Case {
    const char* Name;
    const char* WaitBeforeLoad;
    int Mode;
  };
  const Case Cases[] = {
      {"waited 20 s", "20s", 3},
      {"waited 2 s", "2s", 19},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Scratch S;
    S.Write("STATE.STV", Record(1, true));
    GameRun Run = S.Run(std::string("key ENTER\nwait ") + C.WaitBeforeLoad +
                        "\nkey ALT+L\nwait 500ms\nstate s.txt\n");
    ExpectNoErrorReport(Run);
    EXPECT_EQ(ModeIn(S.Read("s.txt")), C.Mode);
  }
}

TEST(SavedGameEndToEnd, ALoadedLevelAndTimerStayForTheNextGame) {
  Scratch S;
  S.Write("STATE.STV", Record(4, true));
  // Load, end the game (no points, no place: one key), start another and save it.
  GameRun Run = S.Run("key ENTER\nkey ALT+L\nkey ESC\nwait 1s\nkey SPACE\n"
                      "key ENTER\nkey ALT+S\nwait 500ms\nstate s.txt\n");
  ExpectNoErrorReport(Run);
  EXPECT_EQ(ModeIn(S.Read("s.txt")), 19);
  Bytes Next = S.Bytes("STATE.STV");
  ASSERT_EQ(Next.size(), 226u);
  EXPECT_EQ(PlayAreaTiles(Next), 0) << "a new game";
  EXPECT_EQ(Next[220], 4);
  EXPECT_EQ(Next[225], 1);
}

TEST(SavedGameEndToEnd, ALoadedLevelAndTimerShowOnTheOptionsScreen) {
  Scratch S;
  S.Write("STATE.STV", Record(5, true));
  GameRun Run = S.Run("key ENTER\nkey ALT+L\nkey ESC\nwait 1s\nkey SPACE\n"
                      "key DOWN ENTER\ncells level.bin\nkey ENTER\nkey ENTER\ncells timer.bin\n");
  ExpectNoErrorReport(Run);
  Bytes Level = S.Bytes("level.bin");
  ASSERT_EQ(Level.size(), 4000u);
  ASSERT_EQ(CharAt(Level, 2, 6), 'L');
  for (int Column = 54; Column <= 66; ++Column) EXPECT_EQ(AttrAt(Level, Column, 6), 31);
  EXPECT_EQ(AttrAt(Level, 41, 6), 1);
  EXPECT_EQ(CharAt(S.Bytes("timer.bin"), 29, 6), 'Y');
}

// A saved game that cannot be read, or a save that cannot be written, ends nothing:
// the game goes on and the file the player had stays as it was.
TEST(SavedGameEndToEnd, BadFilesAndFailedSavesKeepTheGameGoing) {
  struct Case {
    const char* Name;
    int Size;      // bytes of the record in STATE.STV
    int At;        // a byte spoiled, -1 for none
    uint8_t Value; // what it becomes
    bool ReadOnly; // STATE.STV read-only
    const char* Key;
    bool FailureTone;
    const char* Note; // told the player outside the screen
  };
  const Case Cases[] = {
      {"a short file", 100, -1, 0, false, "ALT+L", false, ""},
      {"a damaged level", 226, 220, 9, false, "ALT+L", false, ""},
      {"a tile in the border", 226, 18 * 11, 'a', false, "ALT+L", false, ""},
      {"a read-only saved game loads", 226, -1, 0, true, "ALT+L", false, ""},
      {"a read-only saved game is kept", 226, -1, 0, true, "ALT+S", true,
       "stavrek: save failed: STATE.STV: read-only file\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Scratch S;
    Bytes R = Record(2, false);
    if (C.At >= 0) R[C.At] = C.Value;
    R.resize(C.Size);
    S.Write("STATE.STV", R);
    if (C.ReadOnly) chmod(S.File("STATE.STV").c_str(), 0444);
    GameRun Run = S.Run(std::string("key ENTER\nkey ") + C.Key + "\nwait 2s\nstate s.txt\n",
                        {{"STAVREK_TONES", S.File("tones.txt")}});
    ExpectNoErrorReport(Run);
    EXPECT_EQ(ModeIn(S.Read("s.txt")), 19) << "the game goes on";
    EXPECT_EQ(S.Bytes("STATE.STV"), R);
    EXPECT_FALSE(S.Exists("STATE.$$$"));
    std::string Tones = S.Read("tones.txt");
    EXPECT_EQ(Tones.find(" 110\n") != std::string::npos, C.FailureTone) << Tones;
    if (*C.Note) {
      EXPECT_NE(Run.Errors.find(C.Note), std::string::npos) << Run.Errors;
    } else {
      EXPECT_EQ(Run.Errors.find("save failed"), std::string::npos) << Run.Errors;
    }
  }
}

} // namespace

namespace {

// A record may carry in any clock up to the largest count: the clock, the save and the
// game's end go on with 32-bit counts that wrap, never with an overflow.
TEST(SavedGameEndToEnd, TheLargestCarriedClockPlaysOnToTheEnd) {
  Scratch S;
  Bytes R = Record(1, false);
  PutLE(R, 221, 0x7FFFFFFF);
  S.Write("STATE.STV", R);
  GameRun Run = S.Run("key ENTER\nkey ALT+L\nwait 5s\nkey ALT+S\nstate s.txt\nkey ESC\n"
                      "text end.txt\nkey x\nkey ESC\n");
  EXPECT_EQ(Run.Status, 0) << Run.Errors;
  EXPECT_EQ(ModeIn(S.Read("s.txt")), 19);
  EXPECT_EQ(S.Read("end.txt").substr(0, 80).find("run-time"), std::string::npos);
  Bytes Saved = S.Bytes("STATE.STV");
  ASSERT_EQ(Saved.size(), 226u);
  // 5 s on from the largest count wraps to a negative difference, kept as its size.
  EXPECT_LT(GetLE(Saved, 221), 0x7FFFFFFFu);
}

} // namespace
