// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The environment's one reader: each variable into its own field, and the fields that
// name files kept naming them when the program enters its data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "hosts/environment.h"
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

struct Field {
  const char* Variable;
  std::string Environment::*Member;
};
const Field Fields[] = {
    {"STAVREK_SCRIPT", &Environment::Script},
    {"STAVREK_RECORD", &Environment::Record},
    {"STAVREK_REPLAY", &Environment::Replay},
    {"STAVREK_TONES", &Environment::Tones},
    {"STAVREK_EVENTS", &Environment::Events},
    {"STAVREK_CLOCK", &Environment::Clock},
    {"XDG_DATA_HOME", &Environment::DataHome},
    {"HOME", &Environment::Home},
    {"XDG_RUNTIME_DIR", &Environment::RuntimeDir},
    {"SDL_VIDEODRIVER", &Environment::VideoDriver},
    {"LIBGL_ALWAYS_SOFTWARE", &Environment::SoftwareGl},
};

// Each variable lands in its own field and in no other; a variable that is not set reads
// as an empty one, which every reader takes for none.
TEST(Environment, EachVariableInItsOwnField) {
  for (const Field& Given : Fields) {
    SCOPED_TRACE(Given.Variable);
    std::vector<std::unique_ptr<EnvVar>> Set;
    for (const Field& Other : Fields) {
      Set.push_back(std::make_unique<EnvVar>(
          Other.Variable, &Other == &Given ? std::optional<std::string>("a value") : std::nullopt));
    }
    Environment Env = ReadEnvironment();
    for (const Field& Other : Fields) {
      EXPECT_EQ(Env.*Other.Member, &Other == &Given ? "a value" : "") << Other.Variable;
    }
  }
}

// The four paths that name files are made absolute from the folder the program started
// in when it enters the data folder; the rest stay as they were given.
TEST(Environment, TheDataFolderKeepsEveryPathThatNamesAFile) {
  ScratchFolder Folder(ScratchFolder::Enter);
  const std::string Start = fs::current_path().string();
  Environment Env;
  for (const Field& F : Fields) Env.*F.Member = "x";
  Env.DataHome = Folder.File("data");
  SetDataHomes(Env.DataHome, Env.Home);
  std::string Error = EnterDataFolder(Env);
  SetDataHomes("", "");
  EXPECT_EQ(Error, "");
  EXPECT_EQ(fs::current_path(), fs::path(Folder.File("data/stavrek")));
  for (const Field& F : Fields) {
    bool NamesAFile = F.Member == &Environment::Script || F.Member == &Environment::Record ||
                      F.Member == &Environment::Replay || F.Member == &Environment::Tones ||
                      F.Member == &Environment::Events;
    if (F.Member == &Environment::DataHome) continue;
    EXPECT_EQ(Env.*F.Member, NamesAFile ? Start + "/x" : "x") << F.Variable;
  }
}

} // namespace
