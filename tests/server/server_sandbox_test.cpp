// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Where and how a replay runs, told by a stand-in for the game: a shell script of shell
// built-ins, as it may start no process (even a command's output, taken, would start
// one). It runs in an empty folder of its own, with nothing of the server's environment,
// under its limits, and is stopped past its time, spinning or waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/server/server_support.h"
#include "tests/support/scratch.h"

namespace {

std::string Lines(const std::string& Text) {
  std::string S = Text;
  while (!S.empty() && S.back() == '\n') S.pop_back();
  return S;
}

// What the stand-in does is the script's second code: 1 spins, 2 waits on a pipe that no
// one writes, 3 starts a process; each run first tells what it was given.
constexpr const char* StandIn = R"(
echo * >"$out/folder.txt"
pwd >"$out/pwd.txt"
export -p >"$out/env.txt"
for l in t f v n c; do printf '%s ' $l; ulimit -$l; done >"$out/limits.txt"
printf '%280s' '' >STAVREK.HSC
{ read clock; read code first what; } <"$STAVREK_SCRIPT"
case $what in
1) while :; do :; done ;;
2) read x <"$out/never" ;;
3) echo refused >"$out/process.txt"; (echo started >"$out/process.txt") ;;
esac
exit 255
)";

TEST(ServerSandbox, AReplayRunsAloneUnderItsLimitsAndIsStoppedPastItsTime) {
  ScratchFolder Scratch;
  ASSERT_EQ(mkfifo(Scratch.File("never").c_str(), 0600), 0);
  std::string Game = Scratch.File("game.sh");
  std::ofstream(Game) << "#!/bin/sh\nout='" << Scratch.Dir() << "'" << StandIn;
  ASSERT_EQ(chmod(Game.c_str(), 0755), 0);
  setenv("STAVREK_SERVER_TEST_SECRET", "not for the replay", 1);
  std::string Work = Scratch.File("work");
  ServerProcess Server(
      "sqlite:" + Scratch.File("hall.sqlite"),
      {"--posts-per-minute", "0", "--game", Game, "--work", Work, "--replay-cpu-seconds", "1"});
  unsetenv("STAVREK_SERVER_TEST_SECRET");

  // Root is above the count of processes, and the stand-in ends; anyone else may start
  // none, and the shell gives up. Either way nothing ranks.
  Reply Told = HttpPost(Server.Url() + "/api/runs", "clock 12:00:00.00\ncode 0 3\n");
  EXPECT_EQ(Told.Status, 422) << Told.Body;
  EXPECT_EQ(Lines(ReadWholeFile(Scratch.File("process.txt"))),
            geteuid() == 0 ? "started" : "refused");
  EXPECT_EQ(Lines(ReadWholeFile(Scratch.File("folder.txt"))), "recording.txt stavrek");
  std::string Folder = Lines(ReadWholeFile(Scratch.File("pwd.txt")));
  EXPECT_EQ(Folder.rfind(Work + "/server-", 0), 0u) << Folder;
  EXPECT_NE(Folder.find("/replay-"), std::string::npos) << Folder;
  EXPECT_FALSE(std::filesystem::exists(Folder)) << "the replay's folder is removed";
  std::string Env = ReadWholeFile(Scratch.File("env.txt"));
  EXPECT_NE(Env.find("STAVREK_SCRIPT='" + Folder + "/recording.txt'"), std::string::npos) << Env;
  EXPECT_NE(Env.find("STAVREK_EVENTS='" + Folder + "/events.log'"), std::string::npos) << Env;
  EXPECT_NE(Env.find("HOME='" + Folder + "'"), std::string::npos) << Env;
  EXPECT_EQ(Env.find("SECRET"), std::string::npos) << Env;
  EXPECT_EQ(Env.find("PATH="), std::string::npos) << Env;
  std::string Limits = ReadWholeFile(Scratch.File("limits.txt"));
  EXPECT_NE(Limits.find("t 1\n"), std::string::npos) << Limits;
  EXPECT_NE(Limits.find("f 65536\n"), std::string::npos) << Limits; // 32 MiB in 512-byte blocks
  if (!UnderSanitizers) {
    EXPECT_NE(Limits.find("v 524288\n"), std::string::npos) << Limits;
  }
  EXPECT_NE(Limits.find("n 64\n"), std::string::npos) << Limits;
  EXPECT_NE(Limits.find("c 0\n"), std::string::npos) << Limits;

  for (const char* Code : {"1", "2"}) {
    auto Start = std::chrono::steady_clock::now();
    Reply Stopped = HttpPost(Server.Url() + "/api/runs",
                             std::string("clock 12:00:00.00\ncode 0 ") + Code + "\n");
    double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_EQ(Stopped.Status, 422) << Code << ": " << Stopped.Body;
    EXPECT_NE(Stopped.Body.find("the replay took more than the Hall of Fame gives one"),
              std::string::npos)
        << Stopped.Body;
    EXPECT_LT(Seconds, 20) << Code;
  }
  // Every replay's folder is gone; the server's own holds its lock and its copy of the game.
  int Left = 0;
  for (const auto& Each : std::filesystem::recursive_directory_iterator(Work)) {
    std::string Name = Each.path().filename().string();
    if (Name != "lock" && Name != "stavrek" && Name.rfind("server-", 0) != 0) ++Left;
  }
  EXPECT_EQ(Left, 0);
}

} // namespace
