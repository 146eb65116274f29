// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The recording and the tone log as a player meets them, on the scripted console: each a
// new file of the program's own, never made through a link or a named pipe, an older file
// of its name replaced whole, and a full disk told with the file's name. The helper they
// are written with is tested in process in tests/unit/pc/ownfile_test.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const std::string& Dir) {
  std::set<std::string> N;
  for (const auto& E : fs::directory_iterator(Dir)) N.insert(E.path().filename().string());
  return N;
}

// Keys on the menu and sixteen games ended by ESC, each with its end sound.
std::string MakeSession() {
  std::string S = "key DOWN UP\nwait 300ms\nkey DOWN DOWN UP UP\n";
  for (int Game = 0; Game < 16; ++Game) {
    S += "key ENTER\nwait " + std::to_string(1000 + 37 * Game) +
         "ms\nkey ESC\nwait 2s\nkey SPACE\nwait 50ms\nkey DOWN UP\n";
  }
  return S;
}
const std::string Session = MakeSession();

struct OwnLog {
  const char* Variable;
  const char* Name;
  const char* Called; // in the program's messages
  int RefusedStatus;  // a recording that cannot be made ends the start; a tone log does not
};
const OwnLog Logs[] = {{"STAVREK_RECORD", "session.txt", "recording", 2},
                       {"STAVREK_TONES", "tones.txt", "tone log", 255}};

TEST(OwnLogs, TheRecordingAndToneLogAreNeverWrittenThroughALink) {
  for (const OwnLog& L : Logs) {
    for (const char* Leads : {"target.txt", "nowhere.txt", "/dev/null"}) {
      Scratch S;
      S.Write("target.txt", "kept");
      fs::create_symlink(Leads, S.File(L.Name));
      GameRun R = S.Run(Session, {{L.Variable, L.Name}});
      std::string Where = std::string(L.Variable) + " through a link to " + Leads;
      EXPECT_EQ(R.Status, L.RefusedStatus) << Where << ": " << R.Errors;
      EXPECT_NE(R.Errors.find(std::string("cannot write the ") + L.Called + " " + L.Name +
                              ": not a regular file"),
                std::string::npos)
          << Where << ": " << R.Errors;
      EXPECT_EQ(S.Read("target.txt"), "kept") << Where;
      EXPECT_FALSE(S.Exists("nowhere.txt")) << Where;
      EXPECT_TRUE(fs::is_symlink(S.File(L.Name))) << Where;
    }
  }
}

// An older recording or log is replaced whole: another name of it (a hard link, a backup
// made with ln) keeps it as it was, and the new one holds only this session.
TEST(OwnLogs, AnOlderRecordingOrLogIsReplacedWholeNeverEmptiedOrAppendedTo) {
  for (const OwnLog& L : Logs) {
    Scratch Fresh, S;
    Fresh.Run(Session, {{L.Variable, L.Name}});
    std::string Alone = Fresh.Read(L.Name);
    ASSERT_FALSE(Alone.empty()) << L.Variable;
    S.Write(L.Name, "the old one\n");
    fs::create_hard_link(S.File(L.Name), S.File("backup.txt"));
    GameRun R = S.Run(Session, {{L.Variable, L.Name}});
    EXPECT_EQ(R.Status, 255) << L.Variable << ": " << R.Errors;
    EXPECT_EQ(R.Errors, "") << L.Variable;
    EXPECT_EQ(S.Read("backup.txt"), "the old one\n") << L.Variable;
    EXPECT_EQ(S.Read(L.Name), Alone) << L.Variable;
    for (const std::string& N : Names(S.Dir())) {
      EXPECT_EQ(N.find(".tmp"), std::string::npos) << L.Variable << ": " << N << " left behind";
    }
  }
}

// On a full disk the recording and the tone log stop after their last whole line, with a
// line on standard error naming them, and the session goes on to its end.
TEST(OwnLogs, AFullDiskStopsTheRecordingOrLogWithAWordAfterItsLastWholeLine) {
  for (const OwnLog& L : Logs) {
    // Both start beside the same table, which a recording carries at its head.
    Scratch First, Fresh, S;
    First.Run(Session);
    Fresh.Write("STAVREK.HSC", First.Read("STAVREK.HSC"));
    Fresh.Run(Session, {{L.Variable, L.Name}});
    std::string Whole = Fresh.Read(L.Name);
    // Room for the table, which the start writes, and a part of the log.
    long Room = std::max<long>(300, static_cast<long>(Whole.size()) / 2);
    ASSERT_GT(static_cast<long>(Whole.size()), Room) << L.Variable << ": " << Whole;
    S.Write("STAVREK.HSC", First.Read("STAVREK.HSC"));
    GameRun R = S.Run(Session, {{L.Variable, L.Name}}, Room);
    EXPECT_EQ(R.Status, 255) << L.Variable << ": " << R.Errors;
    EXPECT_NE(R.Errors.find(std::string("the ") + L.Called + " " + L.Name +
                            " stopped: " + std::string("file too large")),
              std::string::npos)
        << L.Variable << ": " << R.Errors;
    std::string Kept = S.Read(L.Name);
    ASSERT_FALSE(Kept.empty()) << L.Variable;
    EXPECT_EQ(Kept.back(), '\n') << L.Variable << ": " << Kept;
    EXPECT_EQ(Whole.compare(0, Kept.size(), Kept), 0) << L.Variable << ": " << Kept;
  }
}

// A named pipe under the name would stop the start until someone read it: it is refused
// at once, with a word. (Should the program wait on it, the pipe is read after a while, so
// that the test ends and says so.)
TEST(OwnLogs, ANamedPipeAsTheRecordingOrLogIsRefusedWithoutAWait) {
  for (const OwnLog& L : Logs) {
    Scratch S;
    ASSERT_EQ(mkfifo(S.File(L.Name).c_str(), 0644), 0);
    std::atomic<bool> Done = false, Drained = false;
    std::thread Reader([&] {
      for (int i = 0; i < 200 && !Done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (Done) return;
      Drained = true;
      int Fd = open(S.File(L.Name).c_str(), O_RDONLY | O_NONBLOCK);
      char Buffer[4096];
      while (!Done) {
        if (read(Fd, Buffer, sizeof Buffer) <= 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      close(Fd);
    });
    GameRun R = S.Run(Session, {{L.Variable, L.Name}});
    Done = true;
    Reader.join();
    EXPECT_FALSE(Drained) << L.Variable << ": the start waited on the pipe";
    EXPECT_EQ(R.Status, L.RefusedStatus) << L.Variable << ": " << R.Errors;
    EXPECT_NE(R.Errors.find(std::string("cannot write the ") + L.Called + " " + L.Name +
                            ": not a regular file"),
              std::string::npos)
        << L.Variable << ": " << R.Errors;
    EXPECT_TRUE(fs::is_fifo(S.File(L.Name))) << L.Variable;
  }
}

} // namespace
