// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The program's command line, end to end: --help and --version answer on standard output
// or say why they could not, and --data-folder keeps the files that the environment
// names where they were named from.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/support/harness.h"

namespace {

// Runs the shell's Command in S's folder, the program there being ./stavrek; the status.
int Shell(const Scratch& S, const std::string& Command) {
  int Status = std::system(("cd '" + S.Dir() + "' && " + Command).c_str());
  EXPECT_TRUE(WIFEXITED(Status)) << Command;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

TEST(CommandLine, HelpListsEveryOptionWithinEightyColumns) {
  Scratch S;
  ASSERT_EQ(Shell(S, "./stavrek --help >out.txt 2>err.txt"), 0);
  std::string Usage = S.Read("out.txt");
  EXPECT_EQ(S.Read("err.txt"), "");
  for (const char* Option : {"--data-folder", "--help", "--version"}) {
    EXPECT_NE(Usage.find(std::string("  ") + Option + " "), std::string::npos) << Option;
  }
  EXPECT_EQ(Usage.rfind("Usage: stavrek [--data-folder]\n", 0), 0u) << Usage;
  std::istringstream Lines(Usage);
  for (std::string Line; std::getline(Lines, Line);) EXPECT_LE(Line.size(), 80u) << Line;
}

// A full disk or a closed standard output: the answer is not given, and the program
// says so on standard error and ends with status 1, as a command-line tool does.
TEST(CommandLine, AnAnswerThatCannotBeWrittenSaysSoAndFails) {
  Scratch S;
  const struct {
    const char* Option;
    const char* Output;
    const char* Reason;
  } Cases[] = {
      {"--help", ">/dev/full", "No space left on device"},
      {"--version", ">/dev/full", "No space left on device"},
      {"--help", ">&-", "Bad file descriptor"},
      {"--version", ">&-", "Bad file descriptor"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Option) + " " + C.Output);
    EXPECT_EQ(Shell(S, std::string("./stavrek ") + C.Option + " " + C.Output + " 2>err.txt"), 1);
    EXPECT_EQ(S.Read("err.txt"),
              std::string("stavrek: cannot write to standard output: ") + C.Reason + "\n");
  }
  EXPECT_FALSE(S.Exists("STAVREK.HSC"));
}

// The files the environment names with relative paths are the ones in the folder the
// game was started in, even though --data-folder has it run in the data folder, where
// the saved game goes.
TEST(CommandLine, TheDataFolderKeepsRelativePathsOfTheEnvironment) {
  Scratch S;
  S.Write("quit.txt", "key ENTER\nkey ALT+S\nkey ESC\nkey ESC\nkey ESC\n");
  int Status = Shell(S, "env -u STAVREK_CLOCK -u STAVREK_REPLAY HOME='" + S.File("home") +
                            "' XDG_DATA_HOME= STAVREK_SCRIPT=quit.txt STAVREK_RECORD=rec.txt "
                            "STAVREK_TONES=tones.txt ./stavrek --data-folder 2>err.txt");
  EXPECT_EQ(Status, 0) << S.Read("err.txt");
  EXPECT_EQ(S.Read("err.txt"), "");
  EXPECT_NE(S.Read("rec.txt").find("# the end: status 0"), std::string::npos) << S.Read("rec.txt");
  EXPECT_NE(S.Read("tones.txt"), "");
  EXPECT_TRUE(S.Exists("home/.local/share/stavrek/STATE.STV"));
  EXPECT_FALSE(S.Exists("STATE.STV"));
  EXPECT_FALSE(S.Exists("home/.local/share/stavrek/rec.txt"));
}

} // namespace
