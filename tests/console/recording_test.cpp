// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Recording and replaying on the scripted console: a session recorded with STAVREK_RECORD
// and run again as a script gives the same game, byte for byte: the same table, the same
// saved game, the same last screen and the same end. A recording that has been damaged is
// refused with the number of its line, like any script.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

// A session of random keys and pauses over every screen, the same for the same seed. The
// keys are those the screens act on, so that it plays games, saves and loads them, enters
// names, sets the options and looks at the Hall of Fame and the help page.
std::string RandomSession(uint32_t Seed, int Lines) {
  std::mt19937 Random(Seed);
  const char* Keys[] = {"ENTER", "ENTER", "ENTER", "ESC",   "SPACE", "SPACE", "UP",
                        "DOWN",  "DOWN",  "LEFT",  "RIGHT", "RIGHT", "ALT+S", "ALT+L",
                        "HOME",  "END",   "DEL",   "INS",   "Y",     "N",     "H",
                        "P",     "K",     "M",     "A",     "z",     "F1",    "BACKSPACE"};
  std::string S;
  for (int i = 0; i < Lines; ++i) {
    int Pause = static_cast<int>(Random() % 100);
    if (Pause < 40) {
      S += "wait " + std::to_string(Random() % 400) + "ms\n";
    } else if (Pause < 45) {
      S += "wait " + std::to_string(2000 + Random() % 11000) + "ms\n"; // the block timer's
    } else if (Pause < 50) {
      S += "wait " + std::to_string(Random() % 40) + "t\n"; // ends between milliseconds
    }
    if (Random() % 2 == 0) {
      // A block put down somewhere on the board, as a player plays.
      S += Block(static_cast<int>(Random() % 3), static_cast<int>(Random() % 10),
                 static_cast<int>(Random() % 15));
      continue;
    }
    S += "key";
    for (uint32_t k = 1 + Random() % 3; k > 0; --k) {
      S += std::string(" ") + Keys[Random() % std::size(Keys)];
    }
    S += "\n";
  }
  return S;
}

// The recording with dumps of the end added after its clock line.
std::string WithEndDumps(const std::string& Recording) {
  std::string::size_type Eol = Recording.find('\n');
  EXPECT_NE(Eol, std::string::npos);
  return Recording.substr(0, Eol + 1) + "atexit cells end.bin\n" + Recording.substr(Eol + 1);
}

struct Outcome {
  GameRun Run;
  std::string Table, Saved, Cells;
};

Outcome Gather(const Scratch& S, GameRun R) {
  return {R, S.Read("STAVREK.HSC"), S.Exists("STATE.STV") ? S.Read("STATE.STV") : "(none)",
          S.Read("end.bin")};
}

TEST(Recording, ARecordedSessionReplaysToTheSameFilesAndScreen) {
  const char* Clocks[] = {"12:00:00", "08:30:15.25", "23:59:50.50", "00:00:00.01"};
  int Ranked = 0, Saved = 0, Keys = 0;
  const uint32_t Sessions = 24;
  for (uint32_t Seed = 1; Seed <= Sessions; ++Seed) {
    const char* Clock = Clocks[Seed % std::size(Clocks)];
    Scratch Original;
    GameRun First = Original.Run("atexit cells end.bin\n" + RandomSession(Seed, 150),
                                 {{"STAVREK_CLOCK", Clock}, {"STAVREK_RECORD", "session.txt"}});
    std::string Recording = Original.Read("session.txt");
    ASSERT_EQ(Recording.rfind("clock ", 0), 0u) << Recording;
    ASSERT_NE(Recording.find("# the end: status " + std::to_string(First.Status)),
              std::string::npos)
        << Recording;
    Outcome Want = Gather(Original, First);
    Ranked += Want.Table.find("Anonymous") != std::string::npos;
    Saved += Want.Saved != "(none)";
    for (std::string::size_type At = 0; (At = Recording.find("\ncode", At)) != std::string::npos;
         ++At) {
      ++Keys;
    }

    Scratch Replay;
    Outcome Got = Gather(Replay, Replay.Run(WithEndDumps(Recording)));
    std::string Where = "seed " + std::to_string(Seed) + ", clock " + Clock;
    EXPECT_EQ(Got.Run.Status, Want.Run.Status) << Where << ": " << Got.Run.Errors;
    EXPECT_EQ(Got.Table, Want.Table) << Where;
    EXPECT_EQ(Got.Saved, Want.Saved) << Where;
    EXPECT_EQ(Got.Cells, Want.Cells) << Where;

    // A replay recorded again is the same recording.
    Scratch Again;
    Again.Run(Recording, {{"STAVREK_RECORD", "again.txt"}});
    EXPECT_EQ(Again.Read("again.txt"), Recording) << Where;
  }
  std::printf("[ sessions ] %u sessions of %d key batches: %d with a ranked name, %d with a "
              "saved game\n",
              Sessions, Keys, Ranked, Saved);
  // The sessions must reach what they are meant to test.
  EXPECT_GT(Ranked, 0);
  EXPECT_GT(Saved, 0);
}

TEST(Recording, ADamagedRecordingIsRefusedWithItsLineNumber) {
  Scratch Original;
  Original.Run("key ENTER\nwait 500ms\nkey RIGHT ENTER\nwait 1s\nkey ESC ESC ESC\n",
               {{"STAVREK_RECORD", "session.txt"}});
  std::string Recording = Original.Read("session.txt");
  std::vector<std::string> Lines;
  std::istringstream In(Recording);
  for (std::string L; std::getline(In, L);) Lines.push_back(L);
  ASSERT_GE(Lines.size(), 5u) << Recording;
  auto Joined = [&](const std::vector<std::string>& L) {
    std::string S;
    for (const std::string& Line : L) S += Line + "\n";
    return S;
  };
  struct DamageCase {
    const char* What;
    size_t Line; // from 1
    std::string Text;
  };
  const DamageCase Cases[] = {
      {"a code out of range", 3, "code 13 300"},
      {"a line cut short", 4, "wai"},
      {"a clock after the first line", 2, "clock 10:00:00"},
      {"a clock that cannot be read", 1, "clock 25:00:00"},
  };
  for (const DamageCase& C : Cases) {
    std::vector<std::string> Damaged = Lines;
    Damaged[C.Line - 1] = C.Text;
    Scratch S;
    GameRun R = S.Run(Joined(Damaged));
    EXPECT_EQ(R.Status, 2) << C.What;
    EXPECT_NE(R.Errors.find("script line " + std::to_string(C.Line) + ":"), std::string::npos)
        << C.What << ": " << R.Errors;
  }
}

} // namespace

namespace {

// The corpus: a dozen sessions over every screen, with the files each must end with. Any
// change to what a player would see or keep fails here; a deliberate one makes the corpus
// anew with tools/make_recordings.
TEST(Recording, TheCorpusReplaysByteForByte) {
  int Sessions = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(STAVREK_RECORDINGS)) {
    std::string Dir = Entry.path().string();
    std::string Name = Entry.path().filename().string();
    auto ReadOf = [](const std::string& Path) {
      std::ifstream In(Path, std::ios::binary);
      std::stringstream S;
      S << In.rdbuf();
      return S.str();
    };
    std::string Session = ReadOf(Dir + "/session.txt");
    ASSERT_FALSE(Session.empty()) << Name;
    std::string::size_type Eol = Session.find('\n');
    Scratch S;
    GameRun R = S.Run(Session.substr(0, Eol + 1) +
                      "atexit text screen.txt\natexit state state.txt\n" + Session.substr(Eol + 1));
    std::string End = Session.substr(Session.rfind("# the end: status ") + 18);
    EXPECT_EQ(std::to_string(R.Status) + "\n", End) << Name << ": " << R.Errors;
    for (const char* File : {"STAVREK.HSC", "STATE.STV", "screen.txt", "state.txt"}) {
      bool Want = std::filesystem::exists(Dir + "/" + File);
      EXPECT_EQ(S.Exists(File), Want) << Name << ": " << File;
      if (Want) {
        EXPECT_EQ(S.Read(File), ReadOf(Dir + "/" + File)) << Name << ": " << File;
      }
    }
    ++Sessions;
  }
  EXPECT_GE(Sessions, 12);
}

} // namespace
