// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The helper behind the hosts' own files (the console's dumps, the recording, the tone
// log): each a new file of the program's own, never made through a link, a named pipe or
// a device, an older file of its name replaced whole and never emptied or written through,
// and a write that fails told with the file's name. The recording and the tone log as a
// player meets them are in tests/console/own_logs_test.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "pc/ownfile.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

void Put(const std::string& Path, const std::string& Data) {
  std::ofstream(Path, std::ios::binary) << Data;
}

std::set<std::string> Names(const std::string& Dir) {
  std::set<std::string> N;
  for (const auto& E : fs::directory_iterator(Dir)) N.insert(E.path().filename().string());
  return N;
}

// What stands under the name before a write, and whether the write may replace it.
struct NameState {
  const char* What;
  void (*Make)(const std::string& Dir); // makes "out" in Dir (and what it leads to)
  bool Replaced;
};

const NameState States[] = {
    {"missing", [](const std::string&) {}, true},
    {"a file", [](const std::string& D) { Put(D + "out", "old"); }, true},
    {"a file with another name (a hard link)",
     [](const std::string& D) {
       Put(D + "out", "old");
       fs::create_hard_link(D + "out", D + "other");
     },
     true},
    {"a link to a file", [](const std::string& D) { fs::create_symlink(D + "target", D + "out"); },
     false},
    {"a link that leads nowhere",
     [](const std::string& D) { fs::create_symlink(D + "nowhere", D + "out"); }, false},
    {"a link to a device", [](const std::string& D) { fs::create_symlink("/dev/null", D + "out"); },
     false},
    {"a named pipe", [](const std::string& D) { ASSERT_EQ(mkfifo((D + "out").c_str(), 0644), 0); },
     false},
    {"a folder", [](const std::string& D) { fs::create_directory(D + "out"); }, false},
};

TEST(OwnFile, ANewFileReplacesOnlyAFileOrMakesAMissingOne) {
  for (const NameState& State : States) {
    ScratchFolder Folder;
    std::string D = Folder.Dir() + "/";
    Put(D + "target", "kept");
    State.Make(D);
    std::set<std::string> Before = Names(D);
    std::string Error;
    bool Ok = WriteNewFile(D + "out", "new", 3, Error);
    EXPECT_EQ(Ok, State.Replaced) << State.What << ": " << Error;
    if (State.Replaced) {
      EXPECT_EQ(ReadWholeFile(D + "out"), "new") << State.What;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(D + "out"))) << State.What;
      // Replaced, never emptied or written through: another name of the old file keeps it.
      if (fs::exists(D + "other")) {
        EXPECT_EQ(ReadWholeFile(D + "other"), "old") << State.What;
      }
      Before.insert("out");
    } else {
      EXPECT_EQ(Error, "not a regular file") << State.What;
    }
    EXPECT_EQ(ReadWholeFile(D + "target"), "kept") << State.What;
    EXPECT_FALSE(fs::exists(D + "nowhere")) << State.What;
    EXPECT_EQ(Names(D), Before) << State.What << ": nothing left behind, nothing removed";
  }
}

// Another user may plant links under the names a write would pass through: they are
// never followed, nor removed.
TEST(OwnFile, LinksPlantedUnderPassingNamesAreNeitherFollowedNorRemoved) {
  ScratchFolder Folder;
  std::string D = Folder.Dir() + "/";
  Put(D + "target", "kept");
  std::string Passing = D + "out.tmp" + std::to_string(getpid());
  fs::create_symlink(D + "target", Passing);
  for (int i = 1; i <= 3; ++i) fs::create_symlink(D + "target", Passing + "-" + std::to_string(i));
  std::set<std::string> Before = Names(D);
  std::string Error;
  for (const char* Content : {"first", "second"}) {
    ASSERT_TRUE(WriteNewFile(D + "out", Content, std::strlen(Content), Error)) << Error;
    EXPECT_EQ(ReadWholeFile(D + "out"), Content);
  }
  EXPECT_EQ(ReadWholeFile(D + "target"), "kept");
  Before.insert("out");
  EXPECT_EQ(Names(D), Before);
  EXPECT_TRUE(fs::is_symlink(Passing));
}

TEST(OwnFile, AWriteThatDoesNotFitFailsAndKeepsTheOldFile) {
  ScratchFolder Folder;
  std::string D = Folder.Dir() + "/";
  Put(D + "out", "old");
  std::string Error;
  {
    FullDisk Full(1000);
    std::string Big(5000, 'x');
    EXPECT_FALSE(WriteNewFile(D + "out", Big.data(), Big.size(), Error));
  }
  EXPECT_EQ(Error, std::string("file too large"));
  EXPECT_EQ(ReadWholeFile(D + "out"), "old");
  EXPECT_EQ(Names(D), std::set<std::string>{"out"});
}

// Kept: a file that takes a free name never replaces one that came meanwhile.
TEST(OwnFile, AFileThatKeepsOthersNeverReplacesOne) {
  ScratchFolder Folder;
  std::string D = Folder.Dir() + "/";
  NewFile F;
  ASSERT_TRUE(F.Create(D + "pic")) << F.Error();
  ASSERT_TRUE(F.Write("new", 3));
  Put(D + "pic", "came meanwhile");
  EXPECT_FALSE(F.Place(NewFile::Placing::Keep));
  EXPECT_TRUE(F.Taken());
  EXPECT_EQ(ReadWholeFile(D + "pic"), "came meanwhile");
  EXPECT_EQ(Names(D), std::set<std::string>{"pic"});
  ASSERT_TRUE(F.Create(D + "free")) << F.Error();
  ASSERT_TRUE(F.Write("new", 3));
  EXPECT_TRUE(F.Place(NewFile::Placing::Keep)) << F.Error();
  EXPECT_TRUE(F.Close());
  EXPECT_EQ(ReadWholeFile(D + "free"), "new");
}

// Until the new log has a line to keep, the old one stays whole under its name; from its
// first line on, the name holds the new log, each line as soon as it is written.
TEST(OwnFile, ALogTakesTheOldOnesPlaceWithItsFirstLine) {
  ScratchFolder Folder;
  std::string D = Folder.Dir() + "/";
  Put(D + "log", "old\n");
  fs::create_hard_link(D + "log", D + "other");
  LineLog Log;
  ASSERT_TRUE(Log.Start(D + "log")) << Log.Error();
  EXPECT_EQ(ReadWholeFile(D + "log"), "old\n");
  EXPECT_TRUE(Log.Line("a"));
  EXPECT_EQ(ReadWholeFile(D + "log"), "a\n");
  EXPECT_TRUE(Log.Line("b"));
  EXPECT_EQ(ReadWholeFile(D + "log"), "a\nb\n");
  EXPECT_TRUE(Log.Finish()) << Log.Error();
  EXPECT_FALSE(Log.Line("c"));
  EXPECT_EQ(ReadWholeFile(D + "log"), "a\nb\n");
  EXPECT_EQ(ReadWholeFile(D + "other"), "old\n");
  EXPECT_EQ(Names(D), (std::set<std::string>{"log", "other"}));

  // A log without a line is an empty log at its end.
  ASSERT_TRUE(Log.Start(D + "log")) << Log.Error();
  EXPECT_TRUE(Log.Finish());
  EXPECT_EQ(ReadWholeFile(D + "log"), "");
  EXPECT_EQ(ReadWholeFile(D + "other"), "old\n");
}

TEST(OwnFile, ALineThatDoesNotFitStopsTheLogAfterItsLastWholeLine) {
  ScratchFolder Folder;
  std::string D = Folder.Dir() + "/";
  LineLog Log;
  std::string Whole;
  {
    FullDisk Full(100);
    ASSERT_TRUE(Log.Start(D + "log")) << Log.Error();
    for (int i = 0; i < 100 && Log.Line("line " + std::to_string(i)); ++i) {
      Whole += "line " + std::to_string(i) + "\n";
    }
  }
  EXPECT_FALSE(Log.Active());
  EXPECT_EQ(Log.Error(), std::string("file too large"));
  EXPECT_FALSE(Log.Line("more"));
  EXPECT_FALSE(Log.Finish());
  EXPECT_GT(Whole.size(), 80u);
  EXPECT_EQ(ReadWholeFile(D + "log"), Whole);
  // A first line that does not fit leaves the old log as it was.
  Put(D + "log", "old\n");
  {
    FullDisk Full(3);
    ASSERT_TRUE(Log.Start(D + "log")) << Log.Error();
    EXPECT_FALSE(Log.Line("too long"));
  }
  EXPECT_EQ(ReadWholeFile(D + "log"), "old\n");
  EXPECT_EQ(Names(D), std::set<std::string>{"log"});
}

TEST(OwnFile, NamesInMessagesShowOnlyPrintableBytes) {
  EXPECT_EQ(Printable("plain name.txt"), "plain name.txt");
  EXPECT_EQ(Printable(std::string("a\0b\x1b[2J\x7f\x80\xff~", 11)),
            "a\\x00b\\x1B[2J\\x7F\\x80\\xFF~");
}

} // namespace
