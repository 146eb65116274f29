// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The high-score table written after a ranked game, on the in-process machine: only the
// table at the start of the file is replaced, and a flush that fails is a failed write.
// The file as a player meets it at start-up is tested end to end in
// tests/console/high_score_file_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/dosfiles.h"
#include "scores/highscores.h"
#include "tests/support/fixture.h"
#include "tests/support/scratch.h"
#include "tests/support/tables.h"

namespace {

using namespace tables;

const std::string Hsc = "STAVREK.HSC";

// Writing after a ranked game, on the in-process machine.
class WriteHighScoresTest : public MachineTest {
protected:
  ScratchFolder Folder;
  std::string Dir = Folder.Dir();
  void SetUp() override {
    MachineTest::SetUp();
    FileOpenMode = 2;
  }
  void TearDown() override { BindFile(HighScoreFile, ""); }
  void WriteFile(const Bytes& B) {
    std::ofstream Out(Dir + "/" + Hsc, std::ios::binary);
    Out.write(reinterpret_cast<const char*>(B.data()), static_cast<std::streamsize>(B.size()));
  }
  Bytes ReadFile() {
    std::ifstream In(Dir + "/" + Hsc, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(In), {});
  }
  void OpenAsAtStartUp() {
    BindFile(HighScoreFile, Dir + "/" + Hsc);
    OpenFile(HighScoreFile, 280);
  }
};

TEST_F(WriteHighScoresTest, ReplacesOnlyTheTableAtTheStart) {
  WriteFile(Current() + Filler(20, 200));
  OpenAsAtStartUp();
  for (HighScoreEntry& E : HighScores) E = HighScoreEntry{};
  HighScores[0].Score = -2;
  HighScores[0].NameLength = 3;
  std::memcpy(HighScores[0].Name, "AbcXXXXXXXXXXXXXXXXX", 20); // past the length: written as 0
  HighScores[0].Level = 6;
  HighScores[0].Time = 0x1234;
  WriteHighScores();
  WriteHighScores();
  std::vector<Row> Rows(10, {0, "", 0, 0});
  Rows[0] = {-2, "Abc", 6, 0x1234};
  EXPECT_EQ(ReadFile(), Table(Rows) + Filler(20, 200));
}

TEST_F(WriteHighScoresTest, AFailedFlushIsAFailedWrite) {
  WriteFile(Current());
  OpenAsAtStartUp();
  // The open, the write, then the flush that makes the table durable.
  InjectFileFault(3, ErrDiskWrite);
  EXPECT_EXIT(WriteHighScores(), testing::ExitedWithCode(ErrDiskWrite), "");
  InjectFileFault(0, 0);
}

// A file brought in as the table (an import): taken when the game would read it as one,
// refused when it would set it aside, could never have written it, or reads no file as
// large.
TEST(TableFault, TakesWhatTheGameReadsAndRefusesTheRest) {
  Bytes LongName = Current();
  LongName[28 * 3 + 4] = 21;
  Bytes NoLevel = Current();
  NoLevel[28 * 9 + 25] = 7;
  Bytes OldLongName = OldTable(500, "Old");
  OldLongName[25 * 2 + 4] = 21;
  struct Case {
    const char* Name;
    Bytes File;
    std::string Fault; // empty when taken
  };
  const Case Cases[] = {
      {"the current table", Current(), ""},
      {"the default table", DefaultTable(), ""},
      {"a current table with bytes after it", Current() + Filler(20, 7), ""},
      {"an older table", OldTable(500, "Old"), ""},
      {"three older tables", OldTable(1, "A") + OldTable(2, "B") + OldTable(3, "C"), ""},
      {"an empty file", {}, "it is empty"},
      {"a table cut short", Filler(279, 0), "at 279 bytes it is no whole table"},
      {"four older tables", Filler(1000, 0),
       "at 1000 bytes it is larger than any table Stavrek reads"},
      {"a name longer than its field", LongName, "its entry 4 is damaged"},
      {"a level the game has not", NoLevel, "its entry 10 is damaged"},
      {"an older name longer than its field", OldLongName, "its entry 3 is damaged"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(TableFault(C.File.data(), C.File.size()), C.Fault);
  }
}

} // namespace
