// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The hosts' own files (the console's dumps, the recording, the tone log): each a new file
// of the program's own, never made through a link, a named pipe or a device, an older file
// of its name replaced whole and never emptied or written through, and a write that fails
// told with the file's name. First the helper they share, then the recording and the tone
// log as a player meets them, on the scripted console.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc/ownfile.h"
#include "tests/support/harness.h"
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

// ---- The helper ------------------------------------------------------------------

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
  EXPECT_EQ(Error, std::strerror(EFBIG));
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
  EXPECT_EQ(Log.Error(), std::strerror(EFBIG));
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

// ---- The recording and the tone log, as a player meets them ------------------------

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
    Scratch Fresh, S;
    Fresh.Run(Session, {{L.Variable, L.Name}});
    std::string Whole = Fresh.Read(L.Name);
    // Room for the table, which the start writes, and a part of the log.
    long Room = std::max<long>(300, static_cast<long>(Whole.size()) / 2);
    ASSERT_GT(static_cast<long>(Whole.size()), Room) << L.Variable << ": " << Whole;
    S.Write("STAVREK.HSC", Fresh.Read("STAVREK.HSC"));
    GameRun R = S.Run(Session, {{L.Variable, L.Name}}, Room);
    EXPECT_EQ(R.Status, 255) << L.Variable << ": " << R.Errors;
    EXPECT_NE(R.Errors.find(std::string("the ") + L.Called + " " + L.Name +
                            " stopped: " + std::strerror(EFBIG)),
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
