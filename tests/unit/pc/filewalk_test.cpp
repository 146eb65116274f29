// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The walk from a path to a file: where it ends, through links to files and folders and
// "..", and why it stops; and the owner rule at every link, folders included.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/filewalk.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t Stranger = 65534;

class FileWalk : public ::testing::Test {
protected:
  ScratchFolder Folder;
  std::string Dir = fs::canonical(Folder.Dir()).string() + "/";

  void Put(const std::string& Name) { std::ofstream(Dir + Name) << "x"; }
};

// Each path, walked for a change: the folder and the name it ends at, or the fault.
TEST_F(FileWalk, EndsWhereTheKernelWouldOrSaysWhyNot) {
  fs::create_directories(Dir + "real/deeper");
  Put("real/deeper/file");
  fs::create_directory_symlink("real/deeper", Dir + "tofolder");
  fs::create_symlink("tofolder/../deeper/file", Dir + "viafolder");
  fs::create_symlink(Dir + "real/deeper/file", Dir + "absolute");
  fs::create_symlink("viafolder", Dir + "chain");
  fs::create_symlink("tofolder/gone", Dir + "nowhere");
  fs::create_symlink("loop", Dir + "loop");
  fs::create_symlink("real/deeper/file/x", Dir + "throughfile");
  struct Case {
    const char* Path;
    std::string Ends; // the walked path, or "" for a fault
    WalkFault Fault;
    bool Exists;
  };
  const Case Cases[] = {
      {"viafolder", Dir + "real/deeper/file", WalkFault::None, true},
      {"absolute", Dir + "real/deeper/file", WalkFault::None, true},
      {"chain", Dir + "real/deeper/file", WalkFault::None, true},
      {"tofolder/new", Dir + "real/deeper/new", WalkFault::None, false},
      {"real/deeper/../deeper/file", Dir + "real/deeper/file", WalkFault::None, true},
      {"nowhere", Dir + "real/deeper/gone", WalkFault::None, false},
      {"missing/file", "", WalkFault::Missing, false},
      {"loop", "", WalkFault::TooManyLinks, false},
      {"throughfile", "", WalkFault::NotAFolder, false},
      {"real/", "", WalkFault::NotAName, false},
      {"real/..", "", WalkFault::NotAName, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Path);
    Found W = Walk(Dir + C.Path, Follow::ToChange);
    EXPECT_EQ(W.Fault, C.Fault);
    if (C.Fault == WalkFault::None) {
      EXPECT_EQ(W.Path(), C.Ends);
      EXPECT_EQ(W.Exists, C.Exists);
    }
  }
  // A link that leads nowhere is told apart from a name that is free.
  EXPECT_TRUE(Walk(Dir + "nowhere", Follow::ToChange).ThroughLink);
  EXPECT_FALSE(Walk(Dir + "tofolder/new", Follow::ToChange).ThroughLink);
  // Looked at as it is, a link is the link.
  Found Link = Walk(Dir + "viafolder", Follow::Not);
  EXPECT_TRUE(Link.Exists && S_ISLNK(Link.Status.st_mode));
  EXPECT_EQ(Link.Path(), Dir + "viafolder");
}

// Another user's link, in a folder that is not theirs, is read through but never followed
// for a change, wherever it stands: the last name, or a folder on the way of the player's
// own link. The folder's owner's link is followed.
TEST_F(FileWalk, TheOwnerRuleHoldsAtEveryLink) {
  if (geteuid() != 0) {
    if (std::getenv("STAVREK_REQUIRE_ALL_TESTS")) FAIL() << "only root can make another's link";
    GTEST_SKIP() << "only root can give a link to another user";
  }
  fs::create_directories(Dir + "private");
  Put("private/file");
  fs::create_directories(Dir + "shared");
  chmod((Dir + "shared").c_str(), 01777);
  fs::create_directory_symlink(Dir + "private", Dir + "shared/folder");
  fs::create_symlink(Dir + "private/file", Dir + "shared/file");
  for (const char* Name : {"shared/folder", "shared/file"}) {
    ASSERT_EQ(lchown((Dir + Name).c_str(), Stranger, Stranger), 0);
  }
  fs::create_symlink("shared/folder/file", Dir + "mine");
  for (const char* Path : {"mine", "shared/file", "shared/folder/file"}) {
    SCOPED_TRACE(Path);
    Found Change = Walk(Dir + Path, Follow::ToChange);
    EXPECT_EQ(Change.Fault, WalkFault::StrangersLink);
    EXPECT_EQ(Change.LinkOwner, Stranger);
    Found Read = Walk(Dir + Path, Follow::ToRead);
    EXPECT_EQ(Read.Path(), Dir + "private/file");
  }
  EXPECT_EQ(Walk(Dir + "shared/folder", Follow::NotHere).Fault, WalkFault::None);
  ASSERT_EQ(chown((Dir + "shared").c_str(), Stranger, Stranger), 0);
  EXPECT_EQ(Walk(Dir + "mine", Follow::ToChange).Path(), Dir + "private/file");
  chmod((Dir + "shared").c_str(), 0755);
}

} // namespace
