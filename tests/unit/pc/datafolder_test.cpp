// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The data folder that the desktop entry starts the game in: where it lies by the base
// directory rules, made on the way with the player's rights alone, and a failure that
// leaves the current folder as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/datafolder.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

// Places the data folder as the run's XDG_DATA_HOME and HOME would for one test, and
// leaves none placed after it, as before the host places it.
class Homes {
public:
  Homes(const std::string& DataHome, const std::string& Home) { SetDataHomes(DataHome, Home); }
  ~Homes() { SetDataHomes("", ""); }
  Homes(const Homes&) = delete;
  Homes& operator=(const Homes&) = delete;
};

int Mode(const fs::path& P) {
  struct stat St;
  return stat(P.c_str(), &St) == 0 ? static_cast<int>(St.st_mode & 0777) : -1;
}

TEST(DataFolder, MadeUnderXdgDataHomeAndEntered) {
  ScratchFolder Folder(ScratchFolder::Enter);
  Homes Given(Folder.File("data/deep"), Folder.File("home"));
  EXPECT_EQ(DataFolder(), Folder.File("data/deep/stavrek/"));
  EXPECT_EQ(EnterDataFolder({}), "");
  EXPECT_EQ(fs::current_path(), fs::path(Folder.File("data/deep/stavrek")));
  // Folders made here are the player's alone.
  EXPECT_EQ(Mode(Folder.File("data")), 0700);
  EXPECT_EQ(Mode(Folder.File("data/deep/stavrek")), 0700);
  // A second start finds it there.
  EXPECT_EQ(EnterDataFolder({}), "");
}

TEST(DataFolder, ARelativeXdgDataHomeIsPassedOverForTheHomeFolder) {
  ScratchFolder Folder(ScratchFolder::Enter);
  Homes Given("relative/data", Folder.File("home"));
  EXPECT_EQ(DataFolder(), Folder.File("home/.local/share/stavrek/"));
  EXPECT_EQ(EnterDataFolder({}), "");
  EXPECT_EQ(fs::current_path(), fs::path(Folder.File("home/.local/share/stavrek")));
  EXPECT_FALSE(fs::exists(Folder.File("relative")));
}

TEST(DataFolder, AFileInTheWayIsNamedAndTheCurrentFolderStays) {
  ScratchFolder Folder(ScratchFolder::Enter);
  Homes Given(Folder.File("data"), "");
  std::ofstream(Folder.File("data")) << "not a folder";
  std::string Error = EnterDataFolder({});
  EXPECT_NE(Error.find(Folder.File("data")), std::string::npos) << Error;
  EXPECT_EQ(fs::current_path(), fs::path(Folder.Dir()));
}

TEST(DataFolder, NoneWithoutEitherVariable) {
  ScratchFolder Folder(ScratchFolder::Enter);
  Homes Given("", "");
  EXPECT_EQ(DataFolder(), "");
  EXPECT_NE(EnterDataFolder({}), "");
  EXPECT_EQ(fs::current_path(), fs::path(Folder.Dir()));
}

// The program opens the files that the run's paths name only after it has entered the
// data folder, so a relative path there is made absolute from the folder it started in
// first; an absolute path and an empty one (a variable empty or not set) stay as they are.
TEST(DataFolder, RelativePathsInTheVariablesStillNameTheirFilesFromTheStart) {
  ScratchFolder Folder(ScratchFolder::Enter);
  Homes Given(Folder.File("data"), "");
  const std::string Start = fs::current_path().string();
  struct Case {
    std::string Value, Wanted;
  };
  const Case Cases[] = {
      {"run.txt", Start + "/run.txt"},
      {"sub/../keys.fifo", Start + "/sub/../keys.fifo"},
      {"/elsewhere/tones.txt", "/elsewhere/tones.txt"},
      {"", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE("STAVREK_TONES=" + C.Value);
    std::string Path = C.Value;
    // Beside another, which is kept too.
    std::string Other = "rec.txt";
    const KeptPath Paths[] = {{"STAVREK_TONES", &Path}, {"STAVREK_RECORD", &Other}};
    ASSERT_EQ(chdir(Start.c_str()), 0);
    EXPECT_EQ(EnterDataFolder(Paths), "");
    EXPECT_EQ(fs::current_path(), fs::path(Folder.File("data/stavrek")));
    EXPECT_EQ(Path, C.Wanted);
    EXPECT_EQ(Other, Start + "/rec.txt");
  }
}

// Where the folder the program started in cannot be told (it was removed), a relative
// path cannot be kept: the program stays where it is, and the path works from there.
TEST(DataFolder, AStartFolderThatIsGoneKeepsTheProgramThere) {
  ScratchFolder Folder(ScratchFolder::Enter);
  Homes Given(Folder.File("data"), "");
  std::string Script = "run.txt";
  const KeptPath Paths[] = {{"STAVREK_SCRIPT", &Script}};
  fs::create_directory(Folder.File("gone"));
  ASSERT_EQ(chdir(Folder.File("gone").c_str()), 0);
  ASSERT_EQ(rmdir(Folder.File("gone").c_str()), 0);
  std::string Error = EnterDataFolder(Paths);
  EXPECT_NE(Error.find("STAVREK_SCRIPT"), std::string::npos) << Error;
  EXPECT_EQ(Script, "run.txt");
  char Here[4096];
  EXPECT_EQ(getcwd(Here, sizeof Here), nullptr);
}

} // namespace
