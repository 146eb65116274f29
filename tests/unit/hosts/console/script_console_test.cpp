// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The scripted console's commands, driven in-process: each script line as the program
// meets it when it looks for a key.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "hosts/console/script_host.h"
#include "hosts/environment.h"
#include "hosts/libpng_png.h"
#include "hosts/screen_png.h"
#include "pc/dosfiles.h"
#include "pc/host.h"
#include "pc/ownfile.h"
#include "pc/pc.h"
#include "tests/support/harness.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

class ScriptConsole : public ::testing::Test {
protected:
  // Dumps name files relative to the current folder.
  ScratchFolder Folder{ScratchFolder::Enter};
  std::string Dir = Folder.Dir() + "/";
  void SetUp() override {
    unsetenv("STAVREK_CLOCK");
    unsetenv("STAVREK_TONES");
    UsePngEncoder(EncodePngByLibpng);
  }

  // Each start replaces the host of the one before, which is closed and freed.
  std::unique_ptr<Host> Console;
  void Start(const std::string& Script) {
    std::ofstream(Dir + "script.txt") << Script;
    Console.reset(MakeScriptHost((Dir + "script.txt").c_str(), ReadEnvironment()));
    StartPlatform(Console.get());
  }
  std::string Read(const std::string& Name) {
    std::ifstream In(Dir + Name, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
  }
  std::vector<int> Codes(int N) {
    std::vector<int> V;
    for (int i = 0; i < N; ++i) V.push_back(ReadKeyCode());
    return V;
  }
};

// The codes are written out here, not named: this is where the names meet the PC's own
// numbers.
TEST_F(ScriptConsole, KeyNamesGiveTheirCodes) {
  Start("# a comment\n\n"
        "key enter ESC Space backspace TAB a & H\n"
        "key UP DOWN LEFT RIGHT HOME END PGUP PGDN INS DEL\n"
        "key F1 F10 ALT+A alt+s ALT+L ALT+Z\n");
  EXPECT_EQ(Codes(8), (std::vector<int>{13, 27, 32, 8, 9, 'a', '&', 'H'}));
  EXPECT_EQ(Codes(20), (std::vector<int>{0, 72, 0, 80, 0, 75, 0, 77, 0, 71,
                                         0, 79, 0, 73, 0, 81, 0, 82, 0, 83}));
  EXPECT_EQ(Codes(12), (std::vector<int>{0, 59, 0, 68, 0, 30, 0, 31, 0, 38, 0, 44}));
}

TEST_F(ScriptConsole, TypeAndRawCodes) {
  Start("type  Hé ü!\ncode 0 59 255 7\n");
  EXPECT_EQ(Codes(6), (std::vector<int>{' ', 'H', 130, ' ', 129, '!'}));
  EXPECT_EQ(Codes(4), (std::vector<int>{0, 59, 255, 7}));
}

TEST_F(ScriptConsole, VirtualTimePassesOnlyByWaitsPollsAndPauses) {
  setenv("STAVREK_CLOCK", "23:59:59.50", 1);
  Start("wait 5ms\nkey a\nwait 2s\nkey b\nwait 10t\nkey c\nstate s.txt\nkey d\n");
  int Polls = 0;
  while (!KeyWaiting()) ++Polls;
  EXPECT_EQ(Polls, 5); // each empty poll is one millisecond of the wait
  EXPECT_EQ(ElapsedMillis(), 5u);
  EXPECT_EQ(ReadKeyCode(), 'a');
  Pause(300);
  EXPECT_EQ(ReadKeyCode(), 'b');     // a waiting read jumps to the end of the wait
  EXPECT_EQ(ElapsedMillis(), 2305u); // the wait began when its line was read, after the pause
  int32_t Before = Ticks();
  EXPECT_EQ(ReadKeyCode(), 'c');
  EXPECT_EQ(Ticks() - Before, 10);
  EXPECT_EQ(ReadKeyCode(), 'd');
  // Half a second before midnight plus 2.5 s: the count goes on past midnight.
  EXPECT_EQ(Read("s.txt"), "mode 3\ncursor 1 1\ncolor 7\nticks " + std::to_string(Ticks()) +
                               "\nms " + std::to_string(ElapsedMillis()) + "\n");
  EXPECT_GT(Ticks(), 1573040);
}

TEST_F(ScriptConsole, DumpsTheScreen) {
  Start("key a\ntext t.txt\ncells c.bin\npixels p.bin\nkey b\n");
  EXPECT_EQ(ReadKeyCode(), 'a');
  MoveCursor(1, 2);
  TextCells[CellOffset(2, 2)] = 201; // ╔ in code page 437
  WriteText("Hi");
  ScreenPixels[63999] = 9;
  EXPECT_EQ(ReadKeyCode(), 'b');
  std::string T = Read("t.txt");
  EXPECT_EQ(T.size(), 25u * 81u);
  EXPECT_EQ(T.substr(81, 3), "Hi ");
  std::string C = Read("c.bin");
  ASSERT_EQ(C.size(), 4000u);
  EXPECT_EQ(C.substr(160, 4), std::string("H\x07i\x07", 4));
  std::string P = Read("p.bin");
  ASSERT_EQ(P.size(), 64000u);
  EXPECT_EQ(P[63999], 9);
  for (const auto& E : fs::directory_iterator(Dir)) {
    EXPECT_EQ(E.path().string().find(".tmp"), std::string::npos) << E.path();
  }
}

TEST_F(ScriptConsole, TextDumpsAreUtf8) {
  Start("text t.txt\nkey a\n");
  TextCells[CellOffset(1, 1)] = 201;
  TextCells[CellOffset(2, 1)] = 205;
  TextCells[CellOffset(3, 1)] = 130;
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_EQ(Read("t.txt").substr(0, 8), "╔═é");
}

TEST_F(ScriptConsole, EndOfScriptAndBreakEndWith255AndAtexitRuns) {
  EXPECT_EXIT(
      {
        Start("atexit text end.txt\nkey x\n");
        ReadKeyCode();
        MoveCursor(1, 1);
        WriteText("bye");
        ReadKeyCode();
      },
      testing::ExitedWithCode(255), "");
  EXPECT_EQ(Read("end.txt").substr(0, 4), "bye ");
  EXPECT_EXIT(
      {
        Start("break\nkey x\n");
        KeyWaiting();
      },
      testing::ExitedWithCode(255), "");
}

TEST_F(ScriptConsole, LinesThatCannotBeUnderstoodEndWithStatus2) {
  const char* Bad[] = {"jump\n",      "key NOPE\n", "code 256\n", "wait 5\n",
                       "wait 5min\n", "text\n",     "type\n",     "atexit key a\n",
                       "key\n",       "code 1 x\n", "break now\n"};
  for (const char* Line : Bad) {
    EXPECT_EXIT(
        {
          Start(std::string("key a\n") + Line);
          ReadKeyCode();
          ReadKeyCode();
        },
        testing::ExitedWithCode(2), "script line 2")
        << Line;
  }
}

TEST_F(ScriptConsole, AClockThatCannotBeReadIsRefused) {
  for (const char* Clock : {"12:00", "25:00:00", "12:00:00.5", "noon", "1:2:3456", "+1:+2:+3",
                            "12:00:00. 5", "12:60:00", "12-00-00"}) {
    setenv("STAVREK_CLOCK", Clock, 1);
    EXPECT_EXIT(Start("key a\n"), testing::ExitedWithCode(2), "STAVREK_CLOCK") << Clock;
  }
}

TEST_F(ScriptConsole, TonesAreLoggedOnVirtualMilliseconds) {
  setenv("STAVREK_TONES", (Dir + "tones.txt").c_str(), 1);
  Start("key a\n");
  Pause(7);
  StartTone(500);
  Pause(10);
  StartTone(250);
  Pause(25);
  StopTone();
  StopTone(); // no change, no line
  EXPECT_EQ(Read("tones.txt"), "7 500\n17 250\n42 0\n");
}

} // namespace

namespace {

// Ctrl+C in the terminal ends the run as Ctrl+Break does, with its atexit dumps, even
// while the console waits for the next line of a pipe.
TEST_F(ScriptConsole, CtrlCWhileWaitingForALineEndsLikeABreak) {
  EXPECT_EXIT(
      {
        int Fds[2];
        if (pipe(Fds) != 0) std::abort();
        const char Lines[] = "atexit text end.txt\n";
        if (write(Fds[1], Lines, sizeof Lines - 1) < 0) std::abort();
        Console.reset(
            MakeScriptHost(("/dev/fd/" + std::to_string(Fds[0])).c_str(), ReadEnvironment()));
        StartPlatform(Console.get());
        pthread_t Reader = pthread_self();
        std::thread([Reader] {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          pthread_kill(Reader, SIGINT);
        }).detach();
        ReadKeyCode(); // reads the atexit line, then waits on the pipe
      },
      testing::ExitedWithCode(255), "");
  EXPECT_EQ(Read("end.txt").size(), 25u * 81u);
}

TEST_F(ScriptConsole, WaitsOfNoTicksAndOverlongWaits) {
  Start("wait 0t\nstate a.txt\nwait 0ms\nkey x\n");
  EXPECT_EQ(ReadKeyCode(), 'x');
  EXPECT_NE(Read("a.txt").find("\nms 0\n"), std::string::npos) << Read("a.txt");
  for (const char* Line : {"wait 31622401s\n", "wait 31622400001ms\n", "wait 999999999999t\n"}) {
    EXPECT_EXIT(
        {
          Start(Line);
          ReadKeyCode();
        },
        testing::ExitedWithCode(2), "at most a year")
        << Line;
  }
}

TEST_F(ScriptConsole, ALineOfMoreKeysThanTheKeyboardHoldsIsRefused) {
  std::string Many = "type " + std::string(KeyCodeCapacity + 1, 'a') + "\n";
  EXPECT_EXIT(
      {
        Start(Many);
        ReadKeyCode();
      },
      testing::ExitedWithCode(2), "more keys");
  Start("type " + std::string(KeyCodeCapacity, 'b') + "\n");
  for (int i = 0; i < KeyCodeCapacity; ++i) ASSERT_EQ(ReadKeyCode(), 'b');
}

} // namespace

// Lines and scripts the console cannot take end the run with status 2 and a clear line:
// an endless line is never read whole into memory, and what is echoed is cut short.
TEST_F(ScriptConsole, ScriptsItCannotTakeEndWithStatus2) {
  const std::string Longest(64 * 1024, 'x');
  EXPECT_EXIT(
      {
        Start("#" + Longest.substr(1) + "\nkey a\n" + Longest + "x\n");
        ReadKeyCode();
        ReadKeyCode();
      },
      testing::ExitedWithCode(2), "script line 3: a line is at most 64 KiB: x{200}\\.\\.\\.\n$");
  EXPECT_EXIT(MakeScriptHost(Dir.c_str(), ReadEnvironment()), testing::ExitedWithCode(2),
              "is a folder");
  EXPECT_EXIT(MakeScriptHost((Dir + "none.txt").c_str(), ReadEnvironment()),
              testing::ExitedWithCode(2), "cannot open the script");
  EXPECT_EXIT(
      {
        Start(std::string("text a\0b.txt\n", 13));
        ReadKeyCode();
      },
      testing::ExitedWithCode(2),
      "script line 1: a file name holds a NUL byte: text a\\\\x00b.txt");
  EXPECT_FALSE(fs::exists(Dir + "a"));
}

// A dump replaces a file or makes a missing one, and nothing else: a device, a folder or a
// link under its name stays as it is.
TEST_F(ScriptConsole, DumpsReplaceOnlyFiles) {
  ASSERT_EQ(mkfifo((Dir + "pipe.txt").c_str(), 0644), 0);
  std::ofstream(Dir + "target.txt") << "kept";
  fs::create_symlink(Dir + "target.txt", Dir + "link.txt");
  fs::create_symlink("/dev/null", Dir + "device.txt");
  for (const char* Name : {"pipe.txt", "link.txt", "device.txt"}) {
    EXPECT_EXIT(
        {
          Start(std::string("text ") + Name + "\n");
          ReadKeyCode();
        },
        testing::ExitedWithCode(2), std::string("cannot write ") + Name + ": not a regular file")
        << Name;
  }
  EXPECT_TRUE(fs::is_fifo(Dir + "pipe.txt"));
  EXPECT_TRUE(fs::is_symlink(Dir + "link.txt"));
  EXPECT_EQ(Read("target.txt"), "kept");
}

// A dump is written as a new file of its own: a link that another user planted under the
// name it passes through is never followed (libpng, given that name, once wrote the
// picture to wherever the link led).
TEST_F(ScriptConsole, DumpsNeverFollowALinkUnderTheirPassingName) {
  std::ofstream(Dir + "target.txt") << "kept";
  for (const char* Command : {"png", "text", "cells", "pixels", "state"}) {
    std::string Name = std::string("dump.") + Command;
    fs::create_symlink(Dir + "target.txt", Dir + Name + ".tmp" + std::to_string(getpid()));
    Start(std::string(Command) + " " + Name + "\nkey a\n");
    EXPECT_EQ(ReadKeyCode(), 'a');
    EXPECT_EQ(Read("target.txt"), "kept") << Command;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Dir + Name))) << Command;
    EXPECT_GT(fs::file_size(Dir + Name), 0u) << Command;
  }
  EXPECT_EQ(Read("dump.png").substr(0, 4), "\x89PNG");
}

// A dump that does not fit on the disk ends the run naming the file, and leaves the
// older dump of its name as it was.
TEST_F(ScriptConsole, ADumpThatDoesNotFitIsToldWithItsName) {
  for (const char* Command : {"png", "pixels"}) {
    std::string Name = std::string("full.") + Command;
    std::ofstream(Dir + Name) << "old";
    EXPECT_EXIT(
        {
          signal(SIGXFSZ, SIG_IGN);
          rlimit Full{};
          getrlimit(RLIMIT_FSIZE, &Full);
          Full.rlim_cur = 500;
          setrlimit(RLIMIT_FSIZE, &Full);
          Start(std::string(Command) + " " + Name + "\nkey a\n");
          ReadKeyCode();
        },
        testing::ExitedWithCode(2), "cannot write " + Name + ": " + std::string("file too large"))
        << Command;
    EXPECT_EQ(Read(Name), "old") << Command;
  }
}

// Mended: what a script error message quotes of a line is shown as printable bytes, every
// other byte as \xNN, so that a damaged script cannot send control sequences to the
// terminal.
TEST_F(ScriptConsole, ErrorMessagesEscapeBytesOutsidePrintableAscii) {
  struct Case {
    std::string Line, Shown;
  };
  const Case Cases[] = {
      {"wiat \x1b[2J\x7f\x80\xff", "cannot understand: wiat \\\\x1B\\[2J\\\\x7F\\\\x80\\\\xFF\n"},
      {"key \xc3\xa9\xe2", "no such key \"\\\\xC3\\\\xA9\\\\xE2\": key \\\\xC3\\\\xA9\\\\xE2\n"},
      {"type \x9b"
       "31m",
       "a character outside code page 437: type \\\\x9B31m\n"},
  };
  for (const Case& C : Cases) {
    EXPECT_EXIT(
        {
          Start("key a\n" + C.Line + "\n");
          ReadKeyCode();
          ReadKeyCode();
        },
        testing::ExitedWithCode(2), "script line 2: " + C.Shown)
        << Printable(C.Line);
  }
}

// As in the window, a run-time error report waits for a key: the script goes on being
// read, so it can dump the screen that shows the report and its atexit lines still count;
// the status stays the report's, at a key or at the script's end.
TEST_F(ScriptConsole, AReportWaitsForAKeyWhileTheScriptGoesOn) {
  for (const char* Rest : {"key x\n", ""}) {
    EXPECT_EXIT(
        {
          Start(std::string("key a\ntext report.txt\natexit state end.txt\n") + Rest);
          ReadKeyCode();
          RunError(5, "/games/STAVREK.HSC");
        },
        testing::ExitedWithCode(5), "run-time error 5: file access denied: /games/STAVREK.HSC\\.");
    // The screen names the file, standard error its path.
    EXPECT_EQ(DumpRows(Read("report.txt")).at(0),
              "Stavrek run-time error 5: file access denied: STAVREK.HSC." + std::string(22, ' '))
        << Rest;
    EXPECT_TRUE(fs::exists(Dir + "end.txt")) << Rest;
    fs::remove(Dir + "report.txt");
    fs::remove(Dir + "end.txt");
  }
}
