// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The data folder that the desktop entry starts the game in: where it lies by the base
// directory rules, made on the way with the player's rights alone, and a failure that
// leaves the current folder as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/datafolder.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
public:
  EnvVar(const char* Variable, const std::optional<std::string>& Value) : Name(Variable) {
    if (const char* Old = std::getenv(Variable)) Saved = Old;
    Set(Value);
  }
  ~EnvVar() { Set(Saved); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

private:
  const char* Name;
  std::optional<std::string> Saved;
  void Set(const std::optional<std::string>& Value) {
    if (Value) {
      setenv(Name, Value->c_str(), 1);
    } else {
      unsetenv(Name);
    }
  }
};

int Mode(const fs::path& P) {
  struct stat St;
  return stat(P.c_str(), &St) == 0 ? static_cast<int>(St.st_mode & 0777) : -1;
}

TEST(DataFolder, MadeUnderXdgDataHomeAndEntered) {
  ScratchFolder Folder(ScratchFolder::Enter);
  EnvVar Xdg("XDG_DATA_HOME", Folder.File("data/deep"));
  EnvVar Home("HOME", Folder.File("home"));
  EXPECT_EQ(DataFolder(), Folder.File("data/deep/stavrek/"));
  EXPECT_EQ(EnterDataFolder(), "");
  EXPECT_EQ(fs::current_path(), fs::path(Folder.File("data/deep/stavrek")));
  // Folders made here are the player's alone.
  EXPECT_EQ(Mode(Folder.File("data")), 0700);
  EXPECT_EQ(Mode(Folder.File("data/deep/stavrek")), 0700);
  // A second start finds it there.
  EXPECT_EQ(EnterDataFolder(), "");
}

TEST(DataFolder, ARelativeXdgDataHomeIsPassedOverForTheHomeFolder) {
  ScratchFolder Folder(ScratchFolder::Enter);
  EnvVar Xdg("XDG_DATA_HOME", std::string("relative/data"));
  EnvVar Home("HOME", Folder.File("home"));
  EXPECT_EQ(DataFolder(), Folder.File("home/.local/share/stavrek/"));
  EXPECT_EQ(EnterDataFolder(), "");
  EXPECT_EQ(fs::current_path(), fs::path(Folder.File("home/.local/share/stavrek")));
  EXPECT_FALSE(fs::exists(Folder.File("relative")));
}

TEST(DataFolder, AFileInTheWayIsNamedAndTheCurrentFolderStays) {
  ScratchFolder Folder(ScratchFolder::Enter);
  EnvVar Xdg("XDG_DATA_HOME", Folder.File("data"));
  std::ofstream(Folder.File("data")) << "not a folder";
  std::string Error = EnterDataFolder();
  EXPECT_NE(Error.find(Folder.File("data")), std::string::npos) << Error;
  EXPECT_EQ(fs::current_path(), fs::path(Folder.Dir()));
}

TEST(DataFolder, NoneWithoutEitherVariable) {
  ScratchFolder Folder(ScratchFolder::Enter);
  EnvVar Xdg("XDG_DATA_HOME", std::nullopt);
  EnvVar Home("HOME", std::nullopt);
  EXPECT_EQ(DataFolder(), "");
  EXPECT_NE(EnterDataFolder(), "");
  EXPECT_EQ(fs::current_path(), fs::path(Folder.Dir()));
}

// The program opens the files these variables name only after it has entered the data
// folder, so a relative path there is made absolute from the folder it started in first;
// an absolute path, an empty value and a missing variable stay as they are.
TEST(DataFolder, RelativePathsInTheVariablesStillNameTheirFilesFromTheStart) {
  ScratchFolder Folder(ScratchFolder::Enter);
  EnvVar Xdg("XDG_DATA_HOME", Folder.File("data"));
  const std::string Start = fs::current_path().string();
  struct Case {
    std::optional<std::string> Value, Wanted;
  };
  const Case Cases[] = {
      {"run.txt", Start + "/run.txt"},
      {"sub/../keys.fifo", Start + "/sub/../keys.fifo"},
      {"/elsewhere/tones.txt", "/elsewhere/tones.txt"},
      {"", ""},
      {std::nullopt, std::nullopt},
  };
  for (const char* Variable : PathVariables) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(std::string(Variable) + "=" + C.Value.value_or("(unset)"));
      EnvVar Path(Variable, C.Value);
      ASSERT_EQ(chdir(Start.c_str()), 0);
      EXPECT_EQ(EnterDataFolder(), "");
      EXPECT_EQ(fs::current_path(), fs::path(Folder.File("data/stavrek")));
      const char* Now = std::getenv(Variable);
      EXPECT_EQ(Now ? std::optional<std::string>(Now) : std::nullopt, C.Wanted);
    }
  }
}

// Where the folder the program started in cannot be told (it was removed), a relative
// path cannot be kept: the program stays where it is, and the path works from there.
TEST(DataFolder, AStartFolderThatIsGoneKeepsTheProgramThere) {
  ScratchFolder Folder(ScratchFolder::Enter);
  EnvVar Xdg("XDG_DATA_HOME", Folder.File("data"));
  EnvVar Script("STAVREK_SCRIPT", std::string("run.txt"));
  fs::create_directory(Folder.File("gone"));
  ASSERT_EQ(chdir(Folder.File("gone").c_str()), 0);
  ASSERT_EQ(rmdir(Folder.File("gone").c_str()), 0);
  std::string Error = EnterDataFolder();
  EXPECT_NE(Error.find("STAVREK_SCRIPT"), std::string::npos) << Error;
  EXPECT_EQ(std::string(std::getenv("STAVREK_SCRIPT")), "run.txt");
  char Here[4096];
  EXPECT_EQ(getcwd(Here, sizeof Here), nullptr);
}

} // namespace
