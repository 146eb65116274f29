// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The main menu, start-up and shutdown, end to end on the scripted console.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/harness.h"

namespace {

const char* const Items[5] = {"I want to Start a New Game!", "Let me set the Options!",
                              "Show me the Hall of Fame!", "Give me some Help!",
                              "Quit from Stavrek, Please!"};
const int ItemColumns[5] = {27, 29, 28, 31, 27};

// The menu item whose row carries the red bar, or 0 when the bars are not as they should be.
int Highlighted(const std::vector<uint8_t>& Cells) {
  int Found = 0;
  for (int Item = 1; Item <= 5; ++Item) {
    int Attr = AttrAt(Cells, 1, Item + 4);
    for (int Column = 1; Column <= 80; ++Column) {
      if (AttrAt(Cells, Column, Item + 4) != Attr) return 0;
    }
    if (Attr == 79) {
      if (Found) return 0;
      Found = Item;
    } else if (Attr != 7) {
      return 0;
    }
  }
  return Found;
}

TEST(MainMenu, DrawsTitleItemsAndTheBarOnItemOne) {
  Scratch S;
  GameRun R = S.Run("cells menu.bin\ntext menu.txt\nstate menu.state\nkey ESC\n");
  ASSERT_EQ(R.Status, 0) << R.Errors;
  auto Rows = DumpRows(S.Read("menu.txt"));
  ASSERT_EQ(Rows.size(), 25u);
  EXPECT_EQ(Rows[0], std::string(15, ' ') + "Stavrek - v2.1" + std::string(51, ' '));
  for (int i = 0; i < 5; ++i) {
    std::string Expected = std::string(ItemColumns[i] - 1, ' ') + Items[i];
    Expected += std::string(80 - Expected.size(), ' ');
    EXPECT_EQ(Rows[i + 4], Expected);
  }
  auto Cells = S.Bytes("menu.bin");
  EXPECT_EQ(Highlighted(Cells), 1);
  EXPECT_EQ(AttrAt(Cells, 1, 1), 0);   // the cursor's hiding place
  EXPECT_EQ(AttrAt(Cells, 16, 1), 15); // the title in white
  EXPECT_EQ(S.Read("menu.state").substr(0, 24), "mode 3\ncursor 1 1\ncolor ");
}

TEST(MainMenu, KeysMoveTheBarAndWrapAround) {
  struct Step {
    const char* Keys;
    int Item;
  };
  const Step Steps[] = {
      {"UP", 5}, {"DOWN", 1}, {"DOWN", 2}, {"P", 3},     {"H", 2},
      {"h", 2},  {"p", 2},    {"F1", 2},   {"LEFT", 2},  {"SPACE", 2},
      {"UP", 1}, {"UP", 5},   {"DOWN", 1}, {"ALT+S", 1}, {"PGDN", 1},
  };
  std::string Script;
  for (size_t i = 0; i < std::size(Steps); ++i) {
    Script += std::string("key ") + Steps[i].Keys + "\ncells c" + std::to_string(i) + ".bin\n";
  }
  Scratch S;
  GameRun R = S.Run(Script + "key ESC\n");
  ASSERT_EQ(R.Status, 0) << R.Errors;
  for (size_t i = 0; i < std::size(Steps); ++i) {
    EXPECT_EQ(Highlighted(S.Bytes("c" + std::to_string(i) + ".bin")), Steps[i].Item)
        << "after step " << i << " (" << Steps[i].Keys << ")";
  }
}

TEST(MainMenu, CodesOfTheSameValueActAlike) {
  Scratch S;
  // 0 then 80 is DOWN; 80 alone is "P"; a lone 0 and then 72 is UP.
  GameRun R = S.Run("code 0 80\ncells a.bin\ncode 80\ncells b.bin\ncode 0\ncode 72\ncells c.bin\n"
                    "code 27\n");
  ASSERT_EQ(R.Status, 0) << R.Errors;
  EXPECT_EQ(Highlighted(S.Bytes("a.bin")), 2);
  EXPECT_EQ(Highlighted(S.Bytes("b.bin")), 3);
  EXPECT_EQ(Highlighted(S.Bytes("c.bin")), 2);
}

TEST(MainMenu, EscOrTheFifthItemEndsWithTheSignature) {
  for (const char* Keys : {"ESC", "DOWN DOWN ESC", "UP ENTER"}) {
    Scratch S;
    GameRun R = S.Run("atexit text end.txt\natexit cells end.bin\natexit state end.state\nkey " +
                      std::string(Keys) + "\n");
    ASSERT_EQ(R.Status, 0) << Keys << ": " << R.Errors;
    auto Rows = DumpRows(S.Read("end.txt"));
    ASSERT_EQ(Rows.size(), 25u);
    EXPECT_EQ(Rows[0].size(), 80u);
    std::string Signature = Rows[0].substr(0, Rows[0].find_last_not_of(' ') + 1);
    EXPECT_EQ(Signature.size(), 46u) << Signature;
    EXPECT_NE(Signature.find("Stavrek"), std::string::npos);
    for (int Row = 2; Row <= 25; ++Row) EXPECT_EQ(Rows[Row - 1], std::string(80, ' '));
    auto Cells = S.Bytes("end.bin");
    for (int Column = 1; Column <= 46; ++Column) EXPECT_EQ(AttrAt(Cells, Column, 1), 7);
    EXPECT_EQ(S.Read("end.state").substr(0, 26), "mode 3\ncursor 1 2\ncolor 7\n");
  }
}

TEST(MainMenu, TheScriptsEndAndABreakEndWithStatus255) {
  Scratch S;
  EXPECT_EQ(S.Run("key DOWN\n").Status, 255);
  EXPECT_EQ(S.Run("key DOWN\nbreak\nkey ESC\n").Status, 255);
  GameRun Bad = S.Run("key DOWN\nfly away\n");
  EXPECT_EQ(Bad.Status, 2);
  EXPECT_NE(Bad.Errors.find("line 2"), std::string::npos) << Bad.Errors;
}

TEST(StartUp, AFileErrorEndsWithTheReportAndItsNumber) {
  Scratch S;
  // A folder where the high-score file should be cannot be read or replaced.
  std::filesystem::create_directory(S.File("STAVREK.HSC"));
  // It comes before the first key is looked for, so no script line has been read yet.
  GameRun R = S.Run("key ESC\n");
  size_t At = R.Errors.find("run-time error ");
  ASSERT_NE(At, std::string::npos) << R.Errors;
  EXPECT_EQ(R.Status, std::stoi(R.Errors.substr(At + 15)));
  EXPECT_NE(R.Status, 0);
}

// The report is one row on the screen, naming the file as the program opened it, however
// long the path of the program's folder: standard error has the whole path.
TEST(StartUp, TheReportStaysOnOneRowWithALongProgramPath) {
  Scratch S;
  std::string Folder = S.File(std::string(100, 'p') + "/" + std::string(60, 'q'));
  std::filesystem::create_directories(Folder + "/STAVREK.HSC");
  // The program's own folder is where its real file lies.
  std::filesystem::create_hard_link(S.File("stavrek"), Folder + "/stavrek");
  std::filesystem::remove(S.File("stavrek"));
  std::filesystem::create_symlink(Folder + "/stavrek", S.File("stavrek"));
  GameRun R = S.Run("atexit text report.txt\nkey ESC\n");
  EXPECT_EQ(R.Status, 5) << R.Errors;
  EXPECT_NE(
      R.Errors.find("Stavrek run-time error 5: file access denied: " + Folder + "/STAVREK.HSC.\n"),
      std::string::npos)
      << R.Errors;
  std::vector<std::string> Rows = DumpRows(S.Read("report.txt"));
  ASSERT_EQ(Rows.size(), 25u);
  EXPECT_EQ(Rows[0],
            "Stavrek run-time error 5: file access denied: STAVREK.HSC." + std::string(22, ' '));
  EXPECT_EQ(Rows[1], std::string(80, ' '));
}

} // namespace

namespace {

TEST(StartUp, AnInstalledCopyKeepsItsFilesInTheUsersDataFolder) {
  Scratch Installed, Home;
  // The run's script and standard error, made while the folder may still be written:
  // anyone but root is then refused new files in it.
  Installed.Write("script.txt", "");
  Installed.Write("stderr.txt", "");
  std::filesystem::permissions(Installed.Dir(),
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  GameRun R = Installed.Run("key ESC\n", {{"XDG_DATA_HOME", Home.File("data")}});
  EXPECT_EQ(R.Status, 0) << R.Errors;
  EXPECT_TRUE(Home.Exists("data/stavrek/STAVREK.HSC"));
  EXPECT_FALSE(Installed.Exists("STAVREK.HSC"));

  // A copy in a folder of its own keeps its files beside itself.
  Scratch Portable;
  EXPECT_EQ(Portable.Run("key ESC\n", {{"XDG_DATA_HOME", Home.File("data2")}}).Status, 0);
  EXPECT_TRUE(Portable.Exists("STAVREK.HSC"));
  EXPECT_FALSE(Home.Exists("data2"));
}

} // namespace

namespace {

// Started without a display and without a script, the game says so and ends, instead of
// running where nobody can see it or reach it with the keyboard.
TEST(StartUp, WithoutADisplayTheWindowSaysSoAndEnds) {
  Scratch S;
  std::string Command = "cd '" + S.Dir() +
                        "' && env -u DISPLAY -u WAYLAND_DISPLAY -u STAVREK_SCRIPT -u "
                        "SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy ./stavrek </dev/null 2>err.txt";
  int Status = std::system(Command.c_str());
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 1);
  EXPECT_NE(S.Read("err.txt").find("no display"), std::string::npos) << S.Read("err.txt");
}

} // namespace
