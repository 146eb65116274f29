// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The test machinery itself: the in-process machine (keys in order, virtual time, tones)
// and the scratch folders.
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fixture.h"
#include "tests/support/scratch.h"

using FixtureTest = MachineTest;

TEST_F(FixtureTest, KeysTimeAndTones) {
  Codes({'A'});
  Extended(ScanUp);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 'A');
  EXPECT_EQ(ReadKeyCode(), KeyExtended);
  EXPECT_EQ(ReadKeyCode(), ScanUp);
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(Machine.Now, 1000u);
  EXPECT_THROW(ReadKeyCode(), NoMoreKeys);
  StartTone(500);
  Pause(10);
  StopTone();
  ASSERT_EQ(Machine.Tones.size(), 2u);
  EXPECT_EQ(Machine.Tones[1].first - Machine.Tones[0].first, 10u);
}

// A test that enters its scratch folder leaves the next one where it was, and nothing of
// the folder stays, not even a read-only folder inside it.
TEST(ScratchFolderTest, AnEnteredFolderGivesTheOldOneBackAndGoes) {
  const std::filesystem::path Before = std::filesystem::current_path();
  std::string Dir;
  {
    ScratchFolder Folder{ScratchFolder::Enter};
    Dir = Folder.Dir();
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(Dir));
    std::filesystem::create_directory("locked");
    std::ofstream("locked/file") << "x";
    std::filesystem::permissions("locked", std::filesystem::perms::owner_read);
  }
  EXPECT_EQ(std::filesystem::current_path(), Before);
  EXPECT_FALSE(std::filesystem::exists(Dir));
}
