// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The high-score file beside the program: created, read, converted from the older format
// and recovered from damage at start-up, end to end on the scripted console. Its writing
// after a ranked game is tested in process in tests/unit/scores/highscores_write_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/tables.h"

namespace fs = std::filesystem;

namespace {

using namespace tables;

// Each start-up case lays files of chosen sizes in a scratch directory, runs the program there and
// compares what is left with an expected set of names and bytes. That comparison is exact both
// ways, so a stray leftover fails a case just as a lost table does. A second test goes through the
// Hall of Fame screen instead, to show that the table on disk is also the one displayed.
const std::string Hsc = "STAVREK.HSC", Temp = "STAVREK.$$$", Bad = "STAVREK.BAD";

// The files the program may have left, apart from the program itself and the harness's.
std::map<std::string, Bytes> LeftFiles(const Scratch& S) {
  // Keyed by name, so the unspecified order of directory iteration cannot affect the comparison.
  std::map<std::string, Bytes> Files;
  for (const auto& E : fs::directory_iterator(S.Dir())) {
    std::string Name = E.path().filename().string();
    if (Name == "stavrek" || Name == "script.txt" || Name == "stderr.txt" || Name == "STAVREK.LCK")
      continue;
    Files[Name] = S.Bytes(Name);
  }
  return Files;
}

// Reads the owner's write bit rather than trying to open the file, since root could open a 0444
// file anyway. A missing file counts as not writable.
bool Writable(const Scratch& S, const std::string& Name) {
  struct stat St;
  return stat(S.File(Name).c_str(), &St) == 0 && (St.st_mode & S_IWUSR);
}

// Before and After map file names to whole contents. ReadOnly names files from Before, and What
// labels a failure.
struct StartCase {
  const char* What;
  std::map<std::string, Bytes> Before;
  std::vector<std::string> ReadOnly;
  std::map<std::string, Bytes> After;
};

TEST(HighScoreFile, EveryStateOfTheFilesStartsTheProgram) {
  // The two older tables differ in scores and names, so After shows which one was converted when
  // both are present.
  const Bytes Old = OldTable(5000, "Old ");
  const Bytes Other = OldTable(7000, "Other ");
  const Bytes Short = Filler(100, 1);
  // Size decides the outcome for STAVREK.HSC alone: 500 is past 280 but a multiple of 250, so it
  // is converted, while 300 (280 + 20) is left as it is and 251 and 279 are set aside. A leftover
  // $$$ changes this: the 100-byte table beside a usable $$$ is replaced without being kept as
  // BAD.
  const std::vector<StartCase> Cases = {
      {"missing: the default table is written", {}, {}, {{Hsc, DefaultTable()}}},
      {"empty: taken for missing", {{Hsc, {}}}, {}, {{Hsc, DefaultTable()}}},
      {"current 280 bytes: left alone", {{Hsc, Current()}}, {}, {{Hsc, Current()}}},
      {"250 bytes: converted", {{Hsc, Old}}, {}, {{Hsc, Converted(5000, "Old ")}}},
      {"500 bytes: converted from the first 250",
       {{Hsc, Old + Other}},
       {},
       {{Hsc, Converted(5000, "Old ")}}},
      {"750 bytes: converted from the first 250",
       {{Hsc, Old + Other + Other}},
       {},
       {{Hsc, Converted(5000, "Old ")}}},
      {"longer, not a multiple of 250: left alone",
       {{Hsc, Current() + Filler(20, 200)}},
       {},
       {{Hsc, Current() + Filler(20, 200)}}},
      {"read-only current: made writable", {{Hsc, Current()}}, {Hsc}, {{Hsc, Current()}}},
      {"read-only older: converted", {{Hsc, Old}}, {Hsc}, {{Hsc, Converted(5000, "Old ")}}},
      {"100 bytes: kept as BAD", {{Hsc, Short}}, {}, {{Hsc, DefaultTable()}, {Bad, Short}}},
      {"1 byte: kept as BAD", {{Hsc, {7}}}, {}, {{Hsc, DefaultTable()}, {Bad, {7}}}},
      {"279 bytes: kept as BA1 beside a read-only older BAD",
       {{Hsc, Filler(279, 3)}, {Bad, Short}},
       {Bad},
       {{Hsc, DefaultTable()}, {Bad, Short}, {"STAVREK.BA1", Filler(279, 3)}}},
      {"251 bytes: kept as BAD",
       {{Hsc, Old + Bytes{9}}},
       {},
       {{Hsc, DefaultTable()}, {Bad, Old + Bytes{9}}}},
      {"leftover $$$ beside a whole table: removed",
       {{Hsc, Current()}, {Temp, Old}},
       {Temp},
       {{Hsc, Current()}}},
      {"leftover $$$ beside a longer table: removed",
       {{Hsc, Current() + Filler(20, 200)}, {Temp, Old}},
       {},
       {{Hsc, Current() + Filler(20, 200)}}},
      {"leftover $$$ without STAVREK.HSC: conversion finished",
       {{Temp, Old}},
       {},
       {{Hsc, Converted(5000, "Old ")}}},
      {"leftover $$$ beside an empty STAVREK.HSC: conversion finished",
       {{Hsc, {}}, {Temp, Old}},
       {},
       {{Hsc, Converted(5000, "Old ")}}},
      {"leftover 500-byte $$$ beside a half-written table: conversion finished",
       {{Hsc, Filler(100, 50)}, {Temp, Old + Other}},
       {Hsc},
       {{Hsc, Converted(5000, "Old ")}}},
      {"empty $$$ beside an empty STAVREK.HSC: $$$ kept as BAD",
       {{Hsc, {}}, {Temp, {}}},
       {},
       {{Hsc, DefaultTable()}, {Bad, {}}}},
      {"short $$$ alone: kept as BAD", {{Temp, Short}}, {}, {{Hsc, DefaultTable()}, {Bad, Short}}},
      {"leftover $$$ beside an older STAVREK.HSC: both tables kept",
       {{Hsc, Other}, {Temp, Old}},
       {},
       {{Hsc, Converted(7000, "Other ")}, {Bad, Old}}},
  };
  for (const StartCase& C : Cases) {
    Scratch S;
    for (const auto& [Name, Data] : C.Before) S.Write(Name, Data);
    // Must follow the writing, as a file already at 0444 would refuse it to an ordinary user.
    for (const std::string& Name : C.ReadOnly) chmod(S.File(Name).c_str(), 0444);
    GameRun R = S.Run("key ESC\n");
    EXPECT_EQ(R.Status, 0) << C.What << ": " << R.Errors;
    // Whole maps are compared, so an unexpected BAD or $$$ fails here too.
    EXPECT_EQ(LeftFiles(S), C.After) << C.What;
    EXPECT_TRUE(Writable(S, Hsc)) << C.What;
  }
}

TEST(HighScoreFile, TheTableReadIsTheOneShown) {
  struct ShownCase {
    const char* What;
    Bytes File;
    std::string FirstEntry;
  };
  const std::vector<ShownCase> Cases = {
      {"a longer file gives its first 280 bytes", Current() + Filler(20, 200),
       "║     90000 ║             Player 0 ║ 1 ║ ..:.. ║"},
      {"a converted file shows level and time 0", OldTable(5000, "Old "),
       "║      5000 ║                Old 1 ║ . ║ ..:.. ║"},
  };
  for (const ShownCase& C : Cases) {
    Scratch S;
    S.Write(Hsc, C.File);
    // The first ESC closes the Hall of Fame, the second ends the program from the menu.
    GameRun R = S.Run("key DOWN DOWN ENTER\ntext hof.txt\nkey ESC\nkey ESC\n");
    EXPECT_EQ(R.Status, 0) << C.What << ": " << R.Errors;
    auto Rows = DumpRows(S.Read("hof.txt"));
    // Stops the test before Rows[4] could be read out of range.
    ASSERT_EQ(Rows.size(), 25u) << C.What;
    // Row 5 holds the first entry, below the frame's top line; 16 + 48 + 16 columns make up the
    // 80.
    EXPECT_EQ(Rows[4], std::string(16, ' ') + C.FirstEntry + std::string(16, ' ')) << C.What;
  }
}

} // namespace
