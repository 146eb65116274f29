// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The end of a game: result lines, the place, the name and the rewritten table, on the
// in-process machine with the table's file in a folder of its own.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/settings.h"
#include "game/board.h"
#include "game/gameend.h"
#include "pc/dosfiles.h"
#include "pc/pc.h"
#include "scores/highscores.h"
#include "tests/support/fixture.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

// Columns and rows count from 1. The cell's character sits at CellOffset and its colour byte right
// after it, so this reads the text and leaves the colours to separate checks.
std::string RowText(int Row) {
  std::string S;
  for (int c = 1; c <= 80; ++c) S += static_cast<char>(TextCells[CellOffset(c, Row)]);
  return S;
}

// Expected rows are filled to the full 80 columns, so a comparison with RowText also fails on
// characters left over to the right of the text.
std::string Padded(std::string S) {
  S.resize(80, ' ');
  return S;
}

// The braces zero the whole entry first, so the name's unused bytes are 0. The copy has no bound
// of its own: Name must fit the entry's 20 characters.
HighScoreEntry Entry(int32_t Score, const std::string& Name, uint8_t Level, uint16_t Time) {
  HighScoreEntry E{};
  E.Score = Score;
  E.NameLength = static_cast<uint8_t>(Name.size());
  std::memcpy(E.Name, Name.data(), Name.size());
  E.Level = Level;
  E.Time = Time;
  return E;
}

// The length decides where the name ends, since a name of 20 characters fills the field and leaves
// no room for a terminator.
std::string NameOf(const HighScoreEntry& E) {
  return std::string(E.Name, E.NameLength);
}

// Names are compared up to their length, so stale bytes behind a shorter name do not count as a
// difference here.
bool Same(const HighScoreEntry& A, const HighScoreEntry& B) {
  return A.Score == B.Score && NameOf(A) == NameOf(B) && A.Level == B.Level && A.Time == B.Time;
}

class GameEndTest : public MachineTest {
protected:
  ScratchFolder Folder;
  std::string Dir = Folder.Dir();

  // The order matters: the file must be bound and created before SetScores, which writes the table
  // to it. The 280 bytes are ten entries of 28: score 4, length 1, name 20, level 1, time 2.
  void SetUp() override {
    MachineTest::SetUp();
    FileOpenMode = 2;
    BindFile(HighScoreFile, Dir + "/STAVREK.HSC");
    CreateFile(HighScoreFile, 280);
    InsertMode = true;
    SetTextColor(15); // as the main menu leaves it
    Level = 1;
    CarriedTicks = 0;
    GameStartTicks = Ticks();
    SetScores({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  }

  void TearDown() override { BindFile(HighScoreFile, ""); }

  // Entries "P1" to "P10" with the given scores, each with its own level and time, in
  // memory and in the file, which agree whenever the menu is shown.
  static void SetScores(const std::vector<int32_t>& Scores) {
    // Scores must hold at least ten values, as it is indexed unchecked. The times 100 to 109
    // differ, so an entry that moved without all its fields is noticed.
    for (int i = 0; i < 10; ++i) {
      HighScores[i] = Entry(Scores[i], "P" + std::to_string(i + 1), static_cast<uint8_t>(i % 6 + 1),
                            static_cast<uint16_t>(100 + i));
    }
    WriteHighScores();
  }

  std::vector<uint8_t> FileBytes() const {
    std::ifstream In(Dir + "/STAVREK.HSC", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
  }
};

struct PlaceCase {
  const char* What;
  std::vector<int32_t> Table;
  int32_t Score;
  int Place; // 11: none
};

TEST_F(GameEndTest, PlaceAndShiftOfTheTable) {
  const std::vector<int32_t> Zeros(10, 0);
  const std::vector<int32_t> Tens = {1000, 900, 800, 700, 600, 500, 400, 300, 200, 100};
  const std::vector<PlaceCase> Cases = {
      {"0 against ten zero entries earns nothing", Zeros, 0, 11},
      {"1 against ten zero entries earns place 1", Zeros, 1, 1},
      {"a negative score earns nothing against zeros", Zeros, -5, 11},
      {"equal to entry 3 ranks below it", Tens, 800, 4},
      {"a new best shifts all and drops the tenth", Tens, 1001, 1},
      {"just above the tenth replaces only the tenth", Tens, 101, 10},
      {"equal to the tenth earns nothing", Tens, 100, 11},
      {"scores compare signed", std::vector<int32_t>(10, -10), -9, 1},
  };
  for (const PlaceCase& C : Cases) {
    SetScores(C.Table);
    HighScoreTable Before;
    // FinishGame changes HighScores in place, so the old table has to be copied before the call.
    std::memcpy(Before, HighScores, sizeof Before);
    std::vector<uint8_t> FileBefore = FileBytes();
    Score = C.Score;
    Level = 4;
    // One ENTER serves both paths: it accepts the preset name after a ranked game and is the
    // awaited key after an unranked one. The empty queue below shows that either path takes
    // exactly one code.
    Codes({KeyEnter});
    FinishGame();
    EXPECT_EQ(KeyCodesQueued(), 0) << C.What;
    if (C.Place == 11) {
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(Same(HighScores[i], Before[i])) << C.What << i;
      EXPECT_EQ(FileBytes(), FileBefore) << C.What;
      EXPECT_EQ(RowText(5), Padded("")) << C.What;
      continue;
    }
    int P = C.Place - 1;
    for (int i = 0; i < P; ++i) EXPECT_TRUE(Same(HighScores[i], Before[i])) << C.What << i;
    EXPECT_TRUE(Same(HighScores[P], Entry(C.Score, "Anonymous Player", 4, 0))) << C.What;
    // Entries from the new place on move down by one. With 800 against Tens the place is 4 and P
    // is 3: entries 0 to 2 stay, entries 4 to 9 hold the old 3 to 8, and the old tenth, 100, is
    // gone.
    for (int i = P + 1; i < 10; ++i) EXPECT_TRUE(Same(HighScores[i], Before[i - 1])) << C.What << i;
    EXPECT_EQ(FileBytes().size(), 280u) << C.What;
    EXPECT_EQ(RowText(5), Padded("Yeah! You have reached the " + std::to_string(C.Place) +
                                 ". place with " + std::to_string(C.Score) + " points!"))
        << C.What;
  }
}

TEST_F(GameEndTest, TheNameAsStored) {
  struct NameCase {
    const char* What;
    std::string Keys;
    std::string Stored;
  };
  // Typing replaces the preset instead of adding to it, so "Eve" is stored without any of
  // "Anonymous Player". In the last case 22 letters are typed and U and V are dropped.
  const std::vector<NameCase> Cases = {
      {"the preset comes back without its padding", "\r", "Anonymous Player"},
      {"20 spaces give the empty name", std::string(20, ' ') + "\r", ""},
      {"leading spaces stay", "  Bob\r", "  Bob"},
      {"inner spaces stay, trailing ones go", "Bo b  \r", "Bo b"},
      {"ESC takes the name like ENTER", "Eve\x1b", "Eve"},
      {"a full field keeps all 20", "ABCDEFGHIJKLMNOPQRSTUV\r", "ABCDEFGHIJKLMNOPQRST"},
  };
  for (const NameCase& C : Cases) {
    SetScores(std::vector<int32_t>(10, 0));
    Score = 10;
    Text(C.Keys.c_str());
    FinishGame();
    EXPECT_EQ(NameOf(HighScores[0]), C.Stored) << C.What;
    EXPECT_EQ(PlayerName, C.Stored) << C.What;
  }
}

TEST_F(GameEndTest, ScreenAndFileAfterARankedGame) {
  // A fresh file's table; a loaded game brought level 5 and ten seconds of play.
  for (HighScoreEntry& E : HighScores) E = Entry(0, "The Unknown Champion", 1, 0);
  // The loop above changed the table in memory alone; writing it brings the file back in step
  // before the game ends.
  WriteHighScores();
  Score = 1234;
  Level = 5;
  // At about 18.2 ticks a second, 1092 ticks played are 60 seconds and 182 carried ones are 10,
  // which gives the 70 seconds shown as 01:10.
  GameStartTicks = Ticks() - 1092;
  CarriedTicks = 182;
  Codes({KeyEnter});
  FinishGame();

  EXPECT_EQ(RowText(1), Padded(std::string(26, ' ') + "Stavrek - the game is over..."));
  EXPECT_EQ(RowText(2), Padded(""));
  EXPECT_EQ(RowText(3), Padded("SCORE: 1234   TIME: 01:10"));
  // The prompt takes 24 characters and the input field 20, so the 16 letters of the preset are
  // followed by four blanks.
  EXPECT_EQ(RowText(6).substr(0, 44), "Please enter your name: Anonymous Player    ");
  EXPECT_EQ(TextCells[CellOffset(1, 1) + 1], 0); // the hidden cursor's cell
  EXPECT_EQ(TextCells[CellOffset(27, 1) + 1], 15);
  EXPECT_EQ(TextCells[CellOffset(1, 3) + 1], 15);
  EXPECT_EQ(TextCells[CellOffset(1, 5) + 1], 15);
  EXPECT_EQ(GameSeconds, 70);

  std::vector<uint8_t> Expected;
  auto Put = [&](std::initializer_list<uint8_t> Bytes) {
    Expected.insert(Expected.end(), Bytes.begin(), Bytes.end());
  };
  auto PutText = [&](const std::string& S) { Expected.insert(Expected.end(), S.begin(), S.end()); };
  // The score is stored low byte first: 1234 is 0x04D2. The 16 is the length of the name that
  // follows.
  Put({0xD2, 0x04, 0x00, 0x00, 16});
  PutText("Anonymous Player");
  // Four zero bytes fill the name up to 20, then come level 5 and the 70 seconds as a 16-bit
  // value, low byte first.
  Put({0, 0, 0, 0, 5, 70, 0});
  // The nine old entries follow at places 2 to 10; the tenth fell off. Their names fill all 20
  // bytes, so no padding stands before the level.
  for (int i = 2; i <= 10; ++i) {
    Put({0, 0, 0, 0, 20});
    PutText("The Unknown Champion");
    Put({1, 0, 0});
  }
  EXPECT_EQ(FileBytes(), Expected);
}

TEST_F(GameEndTest, LengthOfTheGame) {
  struct TimeCase {
    int32_t Played, Carried;
    uint16_t Time;
    const char* Shown;
  };
  // Ticks are rounded to the nearest second: 9 are 0.49 s and give 0, 10 are 0.55 s and give 1. A
  // length of 0 shows as dots. In the last case 65541 - 65536 leaves 5 to store, while the screen
  // shows 1092 minutes and 21 seconds with the minutes cut to 8 bits: 1092 - 4 * 256 = 68.
  const std::vector<TimeCase> Cases = {
      {0, 0, 0, "..:.."},
      {9, 0, 0, "..:.."},
      {10, 0, 1, "00:01"},
      {0, 1092, 60, "01:00"},
      {1000, 1192846 - 1000, 5, "68:21"}, // 65541 s: its low 16 bits
  };
  for (const TimeCase& C : Cases) {
    Score = 1;
    SetScores(std::vector<int32_t>(10, 0));
    // Played and carried ticks are set apart because the length is their sum; the cases cover each
    // alone and both together.
    GameStartTicks = Ticks() - C.Played;
    CarriedTicks = C.Carried;
    Codes({KeyEnter});
    FinishGame();
    EXPECT_EQ(HighScores[0].Time, C.Time) << C.Shown;
    EXPECT_EQ(RowText(3), Padded(std::string("SCORE: 1   TIME: ") + C.Shown));
  }
}

TEST_F(GameEndTest, WithoutAPlaceOneKeyCodeIsRead) {
  const std::vector<uint8_t> Before = FileBytes();
  Score = 0;
  Extended(ScanDown); // DOWN: its second code is left for the main menu
  FinishGame();
  EXPECT_EQ(RowText(1), Padded(std::string(26, ' ') + "Stavrek - the game is over..."));
  EXPECT_EQ(RowText(3), Padded("SCORE: 0   TIME: ..:.."));
  EXPECT_EQ(RowText(6), Padded(""));
  // The count is checked before ReadKeyCode takes the remaining code out of the queue.
  EXPECT_EQ(KeyCodesQueued(), 1);
  EXPECT_EQ(ReadKeyCode(), ScanDown);
  EXPECT_EQ(FileBytes(), Before); // nothing written
}

} // namespace
