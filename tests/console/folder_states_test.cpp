// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The states a real folder gets into, end to end on the scripted console: names that
// differ only in case, links and special files under the game's names, a disk that fills
// up during the table's write, two copies ranking at once, a table of 4 GiB, one damaged
// table after another, an installed copy, and names that hold control codes. Whatever
// the folder holds, no result is lost, nothing hangs, and no write escapes the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/tables.h"

namespace fs = std::filesystem;
using namespace tables;

namespace {

const std::string Hsc = "STAVREK.HSC";

// A game of 600 points at level 1 from the menu's first item, then (after the lines
// AtName, while the name is asked for) the name and back to the menu.
std::string RankedGame(const std::string& Name = "Tester", const std::string& AtName = "") {
  return "key ENTER\n" + Block(0, 9, 13) + Block(1, 6, 14) + Block(0, 8, 13) + Block(0, 6, 11) +
         Block(1, 8, 10) + "key ESC\n" + AtName + "type " + Name + "\nkey ENTER\n";
}
const std::string Quit = "key ESC\n";
// A game of no points that saves, ends and leaves the menu.
const std::string SaveAndQuit = "key ENTER\nkey ALT+S\nkey ESC\nkey ESC\nkey ESC\n";
const std::string LoadSaveAndQuit = "key ENTER\nkey ALT+L\nkey ALT+S\nkey ESC\nkey ESC\nkey ESC\n";

// The length in seconds that the ranked game above stores: the same in every run.
uint16_t RankedSeconds() {
  static int Seconds = -1;
  if (Seconds < 0) {
    Scratch S;
    GameRun R = S.Run(RankedGame() + Quit);
    EXPECT_EQ(R.Status, 0) << R.Errors;
    Bytes T = S.Bytes(Hsc);
    Seconds = T.size() >= 28 ? T[26] | T[27] << 8 : 0;
  }
  return static_cast<uint16_t>(Seconds);
}

Row Result(const std::string& Name = "Tester") {
  return {600, Name, 1, RankedSeconds()};
}

std::set<std::string> Names(const Scratch& S, const std::string& Sub = "") {
  std::set<std::string> All;
  for (const auto& E : fs::directory_iterator(S.File(Sub))) {
    std::string N = E.path().filename().string();
    // The lock file copies share stays, as the folder's own.
    if (N != "stavrek" && N != "script.txt" && N != "stderr.txt" && N != "STAVREK.LCK")
      All.insert(N);
  }
  return All;
}

mode_t ModeOf(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0 ? St.st_mode & 07777 : 0;
}

// ---- Names that differ only in case ------------------------------------------------

enum Kind { CurrentKind, OlderKind, DamagedKind };

// The spellings in the order the game chooses among them: the name itself, then the
// others in byte order.
const std::string Spellings[] = {"STAVREK.HSC", "Stavrek.Hsc", "stavrek.hsc"};

Bytes FileOfKind(Kind K, int Spelling) {
  switch (K) {
  case CurrentKind:
    return Table(CurrentRows(550 - 10 * Spelling, 50, "S" + std::to_string(Spelling)));
  case OlderKind: return OldTable(500 - 10 * Spelling, "Old" + std::to_string(Spelling));
  default: return Filler(100 + Spelling, static_cast<uint8_t>(Spelling));
  }
}

std::vector<Row> RowsOfKind(Kind K, int Spelling) {
  switch (K) {
  case CurrentKind: return CurrentRows(550 - 10 * Spelling, 50, "S" + std::to_string(Spelling));
  case OlderKind: return ConvertedRows(500 - 10 * Spelling, "Old" + std::to_string(Spelling));
  default: return DefaultRows();
  }
}

// Every pair and the triple of the three spellings, each a current, an older or a damaged
// table: the first spelling in the game's order is the table, read, converted or set
// aside, and ranked into; no other is ever written, renamed, converted or removed.
TEST(FolderStates, OneSpellingIsTheTableAndNoOtherIsTouched) {
  const std::vector<std::vector<int>> Sets = {{0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& Set : Sets) {
    int Combinations = 1;
    for (size_t i = 0; i < Set.size(); ++i) Combinations *= 3;
    for (int C = 0; C < Combinations; ++C) {
      std::vector<Kind> Kinds;
      std::string What;
      for (size_t i = 0, Code = C; i < Set.size(); ++i, Code /= 3) {
        Kinds.push_back(static_cast<Kind>(Code % 3));
        What += Spellings[Set[i]] + (Code % 3 == 0   ? " current "
                                     : Code % 3 == 1 ? " older "
                                                     : " damaged ");
      }
      Scratch S;
      for (size_t i = 0; i < Set.size(); ++i)
        S.Write(Spellings[Set[i]], FileOfKind(Kinds[i], Set[i]));
      GameRun R = S.Run(RankedGame() + Quit);
      ASSERT_EQ(R.Status, 0) << What << R.Errors;

      std::set<std::string> Want;
      for (size_t i = 0; i < Set.size(); ++i) {
        const std::string& Name = Spellings[Set[i]];
        Want.insert(Name);
        if (i > 0) {
          EXPECT_EQ(S.Bytes(Name), FileOfKind(Kinds[i], Set[i])) << What << ": " << Name;
          continue;
        }
        EXPECT_EQ(S.Bytes(Name), Table(Ranked(RowsOfKind(Kinds[i], Set[i]), 1, Result())))
            << What << ": the table " << Name;
        if (Kinds[i] == DamagedKind) {
          Want.insert("STAVREK.BAD");
          EXPECT_EQ(S.Bytes("STAVREK.BAD"), FileOfKind(Kinds[i], Set[i])) << What;
        }
      }
      EXPECT_EQ(Names(S), Want) << What;
    }
  }
}

// ---- Links and special files --------------------------------------------------------

struct LinkCase {
  const char* What;
  void (*Prepare)(const Scratch&);
  std::string Script;
  int Status;
  const char* Reported; // the name the report names, or nullptr
  void (*Check)(const Scratch&);
};

const Bytes Victim = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};

void MakeVictim(const Scratch& S) {
  fs::create_directories(S.File("outside"));
  S.Write("outside/victim", Victim);
  chmod(S.File("outside/victim").c_str(), 0640);
}

void ExpectVictimKept(const Scratch& S) {
  EXPECT_EQ(S.Bytes("outside/victim"), Victim);
  EXPECT_EQ(ModeOf(S.File("outside/victim")), 0640u);
}

void ExpectSaved(const Scratch& S, const std::string& Name) {
  EXPECT_TRUE(fs::is_regular_file(S.File(Name)));
  EXPECT_EQ(S.Bytes(Name).size(), 226u);
}

void ExpectRanked(const Scratch& S, const std::string& Name) {
  EXPECT_EQ(S.Bytes(Name), Table(Ranked(DefaultRows(), 1, Result())));
}

const LinkCase LinkCases[] = {
    {"a leftover STATE.$$$ that links to a file",
     [](const Scratch& S) {
       MakeVictim(S);
       fs::create_symlink(S.File("outside/victim"), S.File("STATE.$$$"));
     },
     SaveAndQuit, 0, nullptr,
     [](const Scratch& S) {
       ExpectVictimKept(S);
       ExpectSaved(S, "STATE.STV");
       EXPECT_FALSE(fs::exists(fs::symlink_status(S.File("STATE.$$$"))));
     }},
    {"a leftover STATE.$$$ that is a hard link to a file",
     [](const Scratch& S) {
       MakeVictim(S);
       fs::create_hard_link(S.File("outside/victim"), S.File("STATE.$$$"));
     },
     SaveAndQuit, 0, nullptr,
     [](const Scratch& S) {
       ExpectVictimKept(S);
       ExpectSaved(S, "STATE.STV");
       EXPECT_FALSE(S.Exists("STATE.$$$"));
     }},
    {"a leftover STAVREK.TMP that links to a file",
     [](const Scratch& S) {
       MakeVictim(S);
       fs::create_symlink(S.File("outside/victim"), S.File("STAVREK.TMP"));
     },
     RankedGame() + Quit, 0, nullptr,
     [](const Scratch& S) {
       ExpectVictimKept(S);
       ExpectRanked(S, Hsc);
       EXPECT_FALSE(fs::exists(fs::symlink_status(S.File("STAVREK.TMP"))));
     }},
    // Found by the folder fuzzer: a leftover that another led to was kept for a later
    // start, when that one was still there at its turn. A chain through every passing
    // name, so that no order of the folder's names removes it all in one pass.
    {"a chain of leftover links from STAVREK.TMP through STAVREK.TM1 to STAVREK.TM9",
     [](const Scratch& S) {
       S.Write("STAVREK.TM9", DefaultTable());
       fs::create_symlink("STAVREK.TM1", S.File("STAVREK.TMP"));
       for (int i = 1; i < 9; ++i) {
         fs::create_symlink("STAVREK.TM" + std::to_string(i + 1),
                            S.File("STAVREK.TM" + std::to_string(i)));
       }
     },
     Quit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_FALSE(fs::exists(fs::symlink_status(S.File("STAVREK.TMP"))));
       for (int i = 1; i <= 9; ++i) {
         EXPECT_FALSE(fs::exists(fs::symlink_status(S.File("STAVREK.TM" + std::to_string(i)))));
       }
     }},
    // Found by the folder fuzzer, whose own rule had only one pass: a leftover
    // conversion that only leftover links lead to, the last of them through a link
    // outside the folder back to the first, is set aside once they have gone.
    {"a leftover STAVREK.$$$ that a chain of leftover links leads to, from the last stand-in "
     "back to the first",
     [](const Scratch& S) {
       S.Write("STAVREK.$$$", Victim);
       fs::create_symlink("STAVREK.$$$", S.File("STAVREK.TMP"));
       fs::create_directories(S.File("outside"));
       fs::create_symlink(S.File("STAVREK.TMP"), S.File("outside/STAVREK.TMP"));
       fs::create_symlink(S.File("outside/STAVREK.TMP"), S.File("STAVREK.TM9"));
       fs::create_symlink("STAVREK.TM9", S.File("STAVREK.TM6"));
     },
     Quit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_EQ(Names(S), (std::set<std::string>{Hsc, "STAVREK.BAD", "outside"}));
       EXPECT_EQ(S.Bytes("STAVREK.BAD"), Victim);
       EXPECT_TRUE(fs::is_symlink(S.File("outside/STAVREK.TMP")));
     }},
    // Found by the folder fuzzer: a passing name in the folder that one of the two files
    // is written in may be the other file's, which the player's link leads to.
    {"STAVREK.HSC a link to outside/STATE.$$1, where STATE.STV's link leads to: a save keeps "
     "the table",
     [](const Scratch& S) {
       fs::create_directories(S.File("outside"));
       S.Write("outside/STATE.$$1", DefaultTable());
       S.Write("outside/saved", Victim);
       fs::create_symlink(S.File("outside/STATE.$$1"), S.File(Hsc));
       fs::create_symlink(S.File("outside/saved"), S.File("STATE.STV"));
     },
     SaveAndQuit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_EQ(S.Bytes("outside/STATE.$$1"), DefaultTable());
       ExpectSaved(S, "outside/saved");
     }},
    {"STATE.STV a link to outside/STAVREK.TM1, where STAVREK.HSC's link leads to: a ranked "
     "game keeps the saved game",
     [](const Scratch& S) {
       fs::create_directories(S.File("outside"));
       S.Write("outside/STAVREK.TM1", Victim);
       S.Write("outside/table", DefaultTable());
       fs::create_symlink(S.File("outside/table"), S.File(Hsc));
       fs::create_symlink(S.File("outside/STAVREK.TM1"), S.File("STATE.STV"));
     },
     RankedGame() + Quit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_EQ(S.Bytes("outside/STAVREK.TM1"), Victim);
       ExpectRanked(S, "outside/table");
     }},
    {"STAVREK.HSC a hard link to a file elsewhere",
     [](const Scratch& S) {
       fs::create_directories(S.File("outside"));
       S.Write("outside/victim", DefaultTable());
       fs::create_hard_link(S.File("outside/victim"), S.File(Hsc));
     },
     RankedGame() + Quit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_EQ(S.Bytes("outside/victim"), DefaultTable());
       ExpectRanked(S, Hsc);
     }},
    {"a leftover STAVREK.$$$ that links to a read-only file",
     [](const Scratch& S) {
       MakeVictim(S);
       chmod(S.File("outside/victim").c_str(), 0440);
       fs::create_symlink(S.File("outside/victim"), S.File("STAVREK.$$$"));
     },
     RankedGame() + Quit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_EQ(S.Bytes("outside/victim"), Victim);
       EXPECT_EQ(ModeOf(S.File("outside/victim")), 0440u);
       EXPECT_TRUE(fs::is_symlink(S.File("STAVREK.$$$")));
       ExpectRanked(S, Hsc);
     }},
    {"STATE.STV a link to STATE.$$$, the name a save is written under",
     [](const Scratch& S) {
       S.Write("STATE.$$$", Victim);
       fs::create_symlink(S.File("STATE.$$$"), S.File("STATE.STV"));
     },
     SaveAndQuit, 0, nullptr,
     [](const Scratch& S) {
       // The player's saved game stands under the passing name: the save goes there, its
       // new file written under the next name.
       ExpectSaved(S, "STATE.$$$");
       EXPECT_TRUE(fs::is_symlink(S.File("STATE.STV")));
       EXPECT_EQ(Names(S), (std::set<std::string>{Hsc, "STATE.STV", "STATE.$$$"}));
     }},
    {"STAVREK.HSC a link to STAVREK.TMP, the name a table is written under",
     [](const Scratch& S) {
       S.Write("STAVREK.TMP", Filler(100, 9)); // a damaged table, to be kept
       fs::create_symlink(S.File("STAVREK.TMP"), S.File(Hsc));
     },
     Quit, 0, nullptr,
     [](const Scratch& S) {
       // The link is set aside as it is, and the new table takes the name.
       EXPECT_EQ(S.Bytes("STAVREK.TMP"), Filler(100, 9));
       EXPECT_EQ(fs::read_symlink(S.File("STAVREK.BAD")), S.File("STAVREK.TMP"));
       EXPECT_EQ(S.Bytes(Hsc), DefaultTable());
     }},
    {"STAVREK.HSC a link to STAVREK.$$$, the older table's name",
     [](const Scratch& S) {
       S.Write("STAVREK.$$$", DefaultTable());
       fs::create_symlink(S.File("STAVREK.$$$"), S.File(Hsc));
     },
     RankedGame() + Quit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_TRUE(fs::is_symlink(S.File(Hsc)));
       ExpectRanked(S, "STAVREK.$$$");
     }},
    {"STATE.STV a link to a saved game elsewhere, the player's choice",
     [](const Scratch& S) {
       MakeVictim(S);
       fs::create_symlink(S.File("outside/victim"), S.File("STATE.STV"));
     },
     SaveAndQuit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_TRUE(fs::is_symlink(S.File("STATE.STV")));
       ExpectSaved(S, "outside/victim");
       EXPECT_EQ(ModeOf(S.File("outside/victim")), 0640u);
       EXPECT_EQ(Names(S), (std::set<std::string>{Hsc, "STATE.STV", "outside"}));
       EXPECT_EQ(Names(S, "outside"), (std::set<std::string>{"victim"}));
     }},
    {"STAVREK.HSC a link to a table elsewhere, the player's choice",
     [](const Scratch& S) {
       fs::create_directories(S.File("outside"));
       S.Write("outside/table", DefaultTable());
       chmod(S.File("outside/table").c_str(), 0640);
       fs::create_symlink(S.File("outside/table"), S.File(Hsc));
     },
     RankedGame() + Quit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_TRUE(fs::is_symlink(S.File(Hsc)));
       ExpectRanked(S, "outside/table");
       EXPECT_EQ(ModeOf(S.File("outside/table")), 0640u);
       EXPECT_EQ(Names(S, "outside"), (std::set<std::string>{"table"}));
     }},
    {"STAVREK.HSC a link to a read-only table elsewhere: it starts the game, and stays",
     [](const Scratch& S) {
       fs::create_directories(S.File("outside"));
       S.Write("outside/table", DefaultTable());
       chmod(S.File("outside/table").c_str(), 0444);
       fs::create_symlink(S.File("outside/table"), S.File(Hsc));
     },
     Quit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_EQ(S.Bytes("outside/table"), DefaultTable());
       EXPECT_EQ(ModeOf(S.File("outside/table")), 0444u);
     }},
    {"STAVREK.HSC a link to a read-only table elsewhere: a ranked result is refused",
     [](const Scratch& S) {
       fs::create_directories(S.File("outside"));
       S.Write("outside/table", DefaultTable());
       chmod(S.File("outside/table").c_str(), 0444);
       fs::create_symlink(S.File("outside/table"), S.File(Hsc));
     },
     RankedGame() + Quit, 5, "file access denied",
     [](const Scratch& S) {
       EXPECT_EQ(S.Bytes("outside/table"), DefaultTable());
       EXPECT_EQ(ModeOf(S.File("outside/table")), 0444u);
       EXPECT_EQ(Names(S, "outside"), (std::set<std::string>{"table"}));
     }},
    {"STAVREK.HSC a read-only file with a second name elsewhere: it starts the game, and stays",
     [](const Scratch& S) {
       fs::create_directories(S.File("outside"));
       S.Write("outside/table", DefaultTable());
       chmod(S.File("outside/table").c_str(), 0444);
       fs::create_hard_link(S.File("outside/table"), S.File(Hsc));
     },
     Quit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_EQ(S.Bytes(Hsc), DefaultTable());
       EXPECT_EQ(ModeOf(S.File("outside/table")), 0444u);
     }},
    {"a read-only leftover STAVREK.$$$ with a second name elsewhere: converted, then only "
     "its name goes",
     [](const Scratch& S) {
       fs::create_directories(S.File("outside"));
       S.Write("outside/older", OldTable(500, "Old"));
       chmod(S.File("outside/older").c_str(), 0444);
       fs::create_hard_link(S.File("outside/older"), S.File("STAVREK.$$$"));
     },
     Quit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_EQ(S.Bytes(Hsc), Converted(500, "Old"));
       EXPECT_FALSE(S.Exists("STAVREK.$$$"));
       EXPECT_EQ(S.Bytes("outside/older"), OldTable(500, "Old"));
       EXPECT_EQ(ModeOf(S.File("outside/older")), 0444u);
     }},
    {"a read-only leftover STAVREK.$$$ with a second name elsewhere, beside the table it was "
     "converted to",
     [](const Scratch& S) {
       fs::create_directories(S.File("outside"));
       S.Write("outside/older", OldTable(500, "Old"));
       chmod(S.File("outside/older").c_str(), 0444);
       fs::create_hard_link(S.File("outside/older"), S.File("STAVREK.$$$"));
       S.Write(Hsc, Current());
     },
     Quit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_EQ(S.Bytes(Hsc), Current());
       EXPECT_FALSE(S.Exists("STAVREK.$$$"));
       EXPECT_EQ(S.Bytes("outside/older"), OldTable(500, "Old"));
       EXPECT_EQ(ModeOf(S.File("outside/older")), 0444u);
     }},
    {"STATE.STV a link that leads nowhere",
     [](const Scratch& S) { fs::create_symlink(S.File("gone/STATE.STV"), S.File("STATE.STV")); },
     LoadSaveAndQuit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_TRUE(fs::is_symlink(S.File("STATE.STV")));
       EXPECT_FALSE(fs::exists(S.File("gone")));
       EXPECT_EQ(Names(S), (std::set<std::string>{Hsc, "STATE.STV"}));
     }},
    {"STATE.STV a named pipe", [](const Scratch& S) { mkfifo(S.File("STATE.STV").c_str(), 0644); },
     LoadSaveAndQuit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_TRUE(fs::is_fifo(S.File("STATE.STV")));
       EXPECT_EQ(Names(S), (std::set<std::string>{Hsc, "STATE.STV"}));
     }},
    {"STATE.STV a folder", [](const Scratch& S) { fs::create_directories(S.File("STATE.STV/x")); },
     LoadSaveAndQuit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_TRUE(fs::exists(S.File("STATE.STV/x")));
       EXPECT_EQ(Names(S), (std::set<std::string>{Hsc, "STATE.STV"}));
     }},
    {"STAVREK.HSC a named pipe", [](const Scratch& S) { mkfifo(S.File(Hsc).c_str(), 0644); }, Quit,
     5, "file access denied", [](const Scratch& S) { EXPECT_TRUE(fs::is_fifo(S.File(Hsc))); }},
    {"STAVREK.HSC a folder", [](const Scratch& S) { fs::create_directories(S.File(Hsc + "/x")); },
     Quit, 5, "file access denied",
     [](const Scratch& S) { EXPECT_TRUE(fs::exists(S.File(Hsc + "/x"))); }},
    {"STAVREK.HSC a link that leads nowhere",
     [](const Scratch& S) { fs::create_symlink(S.File("gone/STAVREK.HSC"), S.File(Hsc)); }, Quit, 3,
     "path not found",
     [](const Scratch& S) {
       EXPECT_TRUE(fs::is_symlink(S.File(Hsc)));
       EXPECT_FALSE(fs::exists(S.File("gone")));
     }},
    {"STAVREK.HSC a link to a STAVREK.BAD not there yet, beside a damaged STAVREK.$$$",
     [](const Scratch& S) {
       S.Write("STAVREK.$$$", Victim);
       fs::create_symlink("STAVREK.BAD", S.File(Hsc));
     },
     Quit, 3, "path not found",
     [](const Scratch& S) {
       EXPECT_EQ(S.Bytes("STAVREK.$$$"), Victim);
       EXPECT_FALSE(fs::exists(S.File("STAVREK.BAD")));
     }},
    {"STATE.STV a link to STAVREK.TMP, the table's passing name",
     [](const Scratch& S) {
       S.Write(Hsc, DefaultTable());
       S.Write("STAVREK.TMP", Victim);
       fs::create_symlink("STAVREK.TMP", S.File("STATE.STV"));
     },
     RankedGame() + Quit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_EQ(S.Bytes("STAVREK.TMP"), Victim);
       ExpectRanked(S, Hsc);
       EXPECT_EQ(Names(S), (std::set<std::string>{Hsc, "STATE.STV", "STAVREK.TMP"}));
     }},
    {"STATE.STV a link to STAVREK.$$$, the older table's name",
     [](const Scratch& S) {
       S.Write("STAVREK.$$$", Victim);
       fs::create_symlink("STAVREK.$$$", S.File("STATE.STV"));
     },
     Quit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_EQ(S.Bytes("STAVREK.$$$"), Victim);
       EXPECT_EQ(Names(S), (std::set<std::string>{Hsc, "STATE.STV", "STAVREK.$$$"}));
     }},
    {"STAVREK.HSC a link to STATE.$$$, the saved game's passing name",
     [](const Scratch& S) {
       S.Write("STATE.$$$", Current());
       fs::create_symlink("STATE.$$$", S.File(Hsc));
     },
     SaveAndQuit, 0, nullptr,
     [](const Scratch& S) {
       // The table stays, and the save passes its name by for the next.
       EXPECT_EQ(S.Bytes("STATE.$$$"), Current());
       ExpectSaved(S, "STATE.STV");
       EXPECT_EQ(Names(S), (std::set<std::string>{Hsc, "STATE.STV", "STATE.$$$"}));
     }},
    {"a damaged STAVREK.HSC that links elsewhere, beside a STAVREK.TMP that links to the slot "
     "it is then kept under",
     [](const Scratch& S) {
       MakeVictim(S);
       fs::create_symlink(S.File("outside/victim"), S.File(Hsc));
       fs::create_symlink("STAVREK.BAD", S.File("STAVREK.TMP"));
     },
     RankedGame() + Quit, 0, nullptr,
     [](const Scratch& S) {
       // Once the link is kept, the leftover leads where it does; it is still only a link,
       // and removing it costs the player nothing.
       ExpectVictimKept(S);
       EXPECT_EQ(fs::read_symlink(S.File("STAVREK.BAD")), S.File("outside/victim"));
       EXPECT_FALSE(fs::exists(fs::symlink_status(S.File("STAVREK.TMP"))));
       ExpectRanked(S, Hsc);
     }},
    {"STATE.STV a link through STATE.$$$, itself a link to a saved game elsewhere",
     [](const Scratch& S) {
       MakeVictim(S);
       fs::create_symlink(S.File("outside/victim"), S.File("STATE.$$$"));
       fs::create_symlink("STATE.$$$", S.File("STATE.STV"));
     },
     SaveAndQuit, 0, nullptr,
     [](const Scratch& S) {
       // The save goes where the chain leads, its passing file beside that; the links stay.
       ExpectSaved(S, "outside/victim");
       EXPECT_EQ(ModeOf(S.File("outside/victim")), 0640u);
       EXPECT_EQ(fs::read_symlink(S.File("STATE.$$$")), S.File("outside/victim"));
       EXPECT_TRUE(fs::is_symlink(S.File("STATE.STV")));
     }},
    {"STAVREK.HSC a link to a table named STAVREK.TMP in another folder",
     [](const Scratch& S) {
       fs::create_directories(S.File("outside"));
       S.Write("outside/STAVREK.TMP", DefaultTable());
       fs::create_symlink(S.File("outside/STAVREK.TMP"), S.File(Hsc));
     },
     RankedGame() + Quit, 0, nullptr,
     [](const Scratch& S) {
       // The very file the table is: never a leftover, though no link beside it leads there.
       ExpectRanked(S, "outside/STAVREK.TMP");
       EXPECT_TRUE(fs::is_symlink(S.File(Hsc)));
       EXPECT_EQ(Names(S, "outside"), (std::set<std::string>{"STAVREK.TMP"}));
     }},
    {"STAVREK.HSC a link through a link named STAVREK.TMP in another folder",
     [](const Scratch& S) {
       fs::create_directories(S.File("outside"));
       S.Write("outside/table", DefaultTable());
       fs::create_symlink("table", S.File("outside/STAVREK.TMP"));
       fs::create_symlink(S.File("outside/STAVREK.TMP"), S.File(Hsc));
     },
     RankedGame() + Quit, 0, nullptr,
     [](const Scratch& S) {
       ExpectRanked(S, "outside/table");
       EXPECT_EQ(fs::read_symlink(S.File("outside/STAVREK.TMP")), "table");
       EXPECT_EQ(Names(S, "outside"), (std::set<std::string>{"STAVREK.TMP", "table"}));
     }},
    {"STATE.STV a link through a link named STATE.$$$ in another folder",
     [](const Scratch& S) {
       MakeVictim(S);
       fs::create_symlink("victim", S.File("outside/STATE.$$$"));
       fs::create_symlink(S.File("outside/STATE.$$$"), S.File("STATE.STV"));
     },
     SaveAndQuit, 0, nullptr,
     [](const Scratch& S) {
       // The save goes where the chain leads; the link on its way is not a leftover.
       ExpectSaved(S, "outside/victim");
       EXPECT_EQ(ModeOf(S.File("outside/victim")), 0640u);
       EXPECT_EQ(fs::read_symlink(S.File("outside/STATE.$$$")), "victim");
       EXPECT_EQ(Names(S, "outside"), (std::set<std::string>{"STATE.$$$", "victim"}));
     }},
    {"stale folders STAVREK.$$$ and STAVREK.BAD beside a good table",
     [](const Scratch& S) {
       S.Write(Hsc, Current());
       fs::create_directories(S.File("STAVREK.$$$/x"));
       fs::create_directories(S.File("STAVREK.BAD/x"));
     },
     Quit, 0, nullptr,
     [](const Scratch& S) {
       EXPECT_EQ(S.Bytes(Hsc), Current());
       EXPECT_TRUE(fs::exists(S.File("STAVREK.$$$/x")));
       EXPECT_TRUE(fs::exists(S.File("STAVREK.BAD/x")));
     }},
};

TEST(FolderStates, LinksAndSpecialFilesNeverRedirectAWriteNorHangTheGame) {
  for (const LinkCase& C : LinkCases) {
    Scratch S;
    C.Prepare(S);
    GameRun R = S.Run(C.Script);
    EXPECT_EQ(R.Status, C.Status) << C.What << ": " << R.Errors;
    if (C.Reported) {
      std::string Line = "Stavrek run-time error " + std::to_string(C.Status) + ": " + C.Reported +
                         ": " + S.File(Hsc) + ".\n";
      // The report ends the run; a line before it may say why.
      EXPECT_TRUE(R.Errors.ends_with(Line)) << C.What << ": " << R.Errors;
    } else {
      EXPECT_EQ(R.Errors.find("run-time error"), std::string::npos) << C.What << ": " << R.Errors;
    }
    C.Check(S);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "in the case: " << C.What;
      return;
    }
  }
}

// ---- The table's write ----------------------------------------------------------------

// A disk that fills up in the middle of the table's write: the old table stays whole (it
// used to be half old, half new, and the next start took it), and the report names the
// file.
TEST(FolderStates, ATableWriteCutOffLeavesTheOldTableWhole) {
  Scratch S;
  S.Write(Hsc, DefaultTable());
  GameRun R = S.Run(RankedGame() + Quit, {}, 250);
  EXPECT_EQ(R.Status, 101) << R.Errors;
  EXPECT_NE(R.Errors.find("run-time error 101: disk write error: " + S.File(Hsc) + "."),
            std::string::npos)
      << R.Errors;
  EXPECT_EQ(S.Bytes(Hsc), DefaultTable());
  EXPECT_EQ(Names(S), (std::set<std::string>{Hsc}));
}

// Two copies running at once: the later one's ranked write keeps the earlier one's result.
TEST(FolderStates, TwoCopiesAtOnceKeepBothResults) {
  Scratch S;
  S.Write(Hsc, DefaultTable());
  PipedRun Later(S, {}, "later.fifo");
  ASSERT_TRUE(Later.Send("text started.txt\n"));
  ASSERT_TRUE(Later.Await("started.txt")); // it has read the table and waits at the menu
  GameRun Earlier = S.Run(RankedGame("Earlier") + Quit);
  ASSERT_EQ(Earlier.Status, 0) << Earlier.Errors;
  ASSERT_TRUE(Later.Send(RankedGame("Later", "text name.txt\n") + Quit));
  GameRun R = Later.Finish();
  EXPECT_EQ(R.Status, 0) << R.Errors;
  // The later copy's screen promised the place its own table gave; on the disk its result
  // ranks below the earlier one of the same score.
  EXPECT_NE(S.Read("name.txt").find("reached the 1. place"), std::string::npos);
  EXPECT_EQ(S.Bytes(Hsc),
            Table(Ranked(Ranked(DefaultRows(), 1, Result("Earlier")), 2, Result("Later"))));
}

// A table of 4 GiB and more is what it is: its size was cut to 32 bits and a file of
// 2^32 + 250 bytes taken for the older format, converted and cut to 280 bytes.
TEST(FolderStates, ATableOf4GiBKeepsItsSize) {
  Scratch S;
  S.Write(Hsc, Current());
  const uintmax_t Size = (uintmax_t(1) << 32) + 250;
  fs::resize_file(S.File(Hsc), Size);
  GameRun R = S.Run("key DOWN DOWN ENTER\ntext hof.txt\nkey ESC\nkey ESC\n");
  EXPECT_EQ(R.Status, 0) << R.Errors;
  EXPECT_EQ(fs::file_size(S.File(Hsc)), Size);
  EXPECT_NE(S.Read("hof.txt").find("90000 ║             Player 0 ║ 1"), std::string::npos);
}

// ---- Damaged tables -----------------------------------------------------------------

// Each of Names holding a table of its own (Filler(100, i) for the i-th), kept ten
// seconds after the one before it.
void KeepTables(const Scratch& S, const std::vector<std::string>& Names) {
  for (size_t i = 0; i < Names.size(); ++i) {
    S.Write(Names[i], Filler(100, static_cast<uint8_t>(i)));
    timeval Times[2] = {{static_cast<time_t>(100000 + 10 * i), 0},
                        {static_cast<time_t>(100000 + 10 * i), 0}};
    utimes(S.File(Names[i]).c_str(), Times);
  }
}

// A damaged table that is a link to one of the ten kept tables, every name taken: its table
// is kept already, so the link alone goes. Never in place of the file it leads to (which
// then became a link to itself, and the table it held was lost), nor of another kept table
// (which was lost for a second way to one kept before).
TEST(FolderStates, ADamagedTableLinkedToAKeptOneNeverReplacesIt) {
  Scratch S;
  const std::vector<std::string> Kept = {"STAVREK.BAD", "STAVREK.BA1", "STAVREK.BA2", "STAVREK.BA3",
                                         "STAVREK.BA4", "STAVREK.BA5", "STAVREK.BA6", "STAVREK.BA7",
                                         "STAVREK.BA8", "STAVREK.BA9"};
  for (size_t i = 0; i < Kept.size(); ++i) {
    S.Write(Kept[i], Filler(5, static_cast<uint8_t>(i)));
    // The one it leads to is the oldest kept.
    timeval Times[2] = {{static_cast<time_t>(100000 + 10 * i - (i == 1 ? 5000 : 0)), 0},
                        {static_cast<time_t>(100000 + 10 * i - (i == 1 ? 5000 : 0)), 0}};
    utimes(S.File(Kept[i]).c_str(), Times);
  }
  fs::create_symlink("STAVREK.BA1", S.File(Hsc));
  GameRun R = S.Run(Quit);
  EXPECT_EQ(R.Status, 0) << R.Errors;
  for (size_t i = 0; i < Kept.size(); ++i) {
    EXPECT_FALSE(fs::is_symlink(S.File(Kept[i]))) << Kept[i];
    EXPECT_EQ(S.Bytes(Kept[i]), Filler(5, static_cast<uint8_t>(i))) << Kept[i];
  }
  EXPECT_EQ(S.Bytes(Hsc), DefaultTable());
}

TEST(FolderStates, EveryDamagedTableIsKept) {
  Scratch S;
  const std::vector<std::string> Kept = {"STAVREK.BAD", "STAVREK.BA1", "STAVREK.BA2", "STAVREK.BA3",
                                         "STAVREK.BA4", "STAVREK.BA5", "STAVREK.BA6", "STAVREK.BA7",
                                         "STAVREK.BA8", "STAVREK.BA9"};
  auto StartWithDamaged = [&](uint8_t Mark, const std::string& KeptAs) {
    S.Write(Hsc, Filler(100, Mark));
    GameRun R = S.Run(Quit);
    EXPECT_EQ(R.Status, 0) << R.Errors;
    EXPECT_EQ(R.Errors, "stavrek: the damaged high-score table " + S.File(Hsc) + " is kept as " +
                            S.File(KeptAs) + "\n");
    EXPECT_EQ(S.Bytes(KeptAs), Filler(100, Mark));
    EXPECT_EQ(S.Bytes(Hsc), DefaultTable());
  };
  for (size_t i = 0; i < Kept.size(); ++i) StartWithDamaged(static_cast<uint8_t>(i), Kept[i]);
  // All ten names taken: the oldest one kept gives way.
  for (size_t i = 0; i < Kept.size(); ++i) {
    timeval Times[2] = {{static_cast<time_t>(100000 + 10 * i + (i == 3 ? -5000 : 0)), 0},
                        {static_cast<time_t>(100000 + 10 * i + (i == 3 ? -5000 : 0)), 0}};
    utimes(S.File(Kept[i]).c_str(), Times);
  }
  StartWithDamaged(77, "STAVREK.BA3");
  for (size_t i = 0; i < Kept.size(); ++i) {
    if (i != 3) {
      EXPECT_EQ(S.Bytes(Kept[i]), Filler(100, static_cast<uint8_t>(i))) << Kept[i];
    }
  }
}

// All ten names taken and the oldest kept read-only: that one is the player's to keep (it
// stopped every start, the rename over a read-only file refused), and the oldest of the
// others gives way.
TEST(FolderStates, AReadOnlyKeptTableIsPassedOverForTheNextOldest) {
  Scratch S;
  const std::vector<std::string> Kept = {"STAVREK.BAD", "STAVREK.BA1", "STAVREK.BA2", "STAVREK.BA3",
                                         "STAVREK.BA4", "STAVREK.BA5", "STAVREK.BA6", "STAVREK.BA7",
                                         "STAVREK.BA8", "STAVREK.BA9"};
  KeepTables(S, Kept);
  chmod(S.File(Kept[0]).c_str(), 0444);
  S.Write(Hsc, Filler(100, 77));
  GameRun R = S.Run(Quit);
  EXPECT_EQ(R.Status, 0) << R.Errors;
  EXPECT_EQ(S.Bytes(Kept[1]), Filler(100, 77));
  EXPECT_EQ(S.Bytes(Kept[0]), Filler(100, 0));
  EXPECT_EQ(ModeOf(S.File(Kept[0])), 0444u);
  for (size_t i = 2; i < Kept.size(); ++i) {
    EXPECT_EQ(S.Bytes(Kept[i]), Filler(100, static_cast<uint8_t>(i))) << Kept[i];
  }
  EXPECT_EQ(S.Bytes(Hsc), DefaultTable());
}

// All ten names taken, two of them one file (a leftover conversion kept under a free name
// while it was a hard link of a kept table): dating that file as kept dated both names, so
// the oldest other kept table gave way, where replacing one of the two loses nothing.
TEST(FolderStates, AKeptTableUnderTwoNamesGivesWayFirst) {
  const std::vector<std::string> Kept = {"STAVREK.BAD", "STAVREK.BA1", "STAVREK.BA2",
                                         "STAVREK.BA3", "STAVREK.BA4", "STAVREK.BA5",
                                         "STAVREK.BA6", "STAVREK.BA7", "STAVREK.BA8"};
  // A hard link names the file twice; a symbolic link does not, as it would lead to the
  // table set aside in its place.
  struct Case {
    bool Hard;
    size_t GivesWay;
  };
  for (Case C : {Case{true, 4}, Case{false, 0}}) {
    Scratch S;
    KeepTables(S, Kept);
    if (C.Hard) {
      fs::create_hard_link(S.File("STAVREK.BA4"), S.File("STAVREK.BA9"));
    } else {
      fs::create_symlink("STAVREK.BA4", S.File("STAVREK.BA9"));
    }
    S.Write(Hsc, Filler(100, 77));
    GameRun R = S.Run(Quit);
    EXPECT_EQ(R.Status, 0) << R.Errors;
    EXPECT_EQ(S.Bytes(Kept[C.GivesWay]), Filler(100, 77)) << C.Hard;
    for (size_t i = 0; i < Kept.size(); ++i) {
      if (i != C.GivesWay) {
        EXPECT_EQ(S.Bytes(Kept[i]), Filler(100, static_cast<uint8_t>(i))) << Kept[i] << C.Hard;
      }
    }
    EXPECT_EQ(S.Bytes(Hsc), DefaultTable());
  }
}

// A damaged table that is a hard link of a kept one, every name taken: the table is kept
// there already, so only the name STAVREK.HSC goes (another kept table was pushed out for
// a second name of it).
TEST(FolderStates, ADamagedTableThatIsAKeptOneUnderAnotherNamePushesNoneOut) {
  Scratch S;
  const std::vector<std::string> Kept = {"STAVREK.BAD", "STAVREK.BA1", "STAVREK.BA2", "STAVREK.BA3",
                                         "STAVREK.BA4", "STAVREK.BA5", "STAVREK.BA6", "STAVREK.BA7",
                                         "STAVREK.BA8", "STAVREK.BA9"};
  KeepTables(S, Kept);
  fs::create_hard_link(S.File("STAVREK.BA5"), S.File(Hsc));
  GameRun R = S.Run(Quit);
  EXPECT_EQ(R.Status, 0) << R.Errors;
  EXPECT_EQ(R.Errors, "stavrek: the damaged high-score table " + S.File(Hsc) + " is kept as " +
                          S.File("STAVREK.BA5") + "\n");
  for (size_t i = 0; i < Kept.size(); ++i) {
    EXPECT_EQ(S.Bytes(Kept[i]), Filler(100, static_cast<uint8_t>(i))) << Kept[i];
  }
  EXPECT_EQ(fs::hard_link_count(S.File("STAVREK.BA5")), 1u);
  EXPECT_EQ(S.Bytes(Hsc), DefaultTable());
}

// A damaged table that is a link to the one kept table, every other name a folder: no
// name takes the link, and every start stopped; the table is kept already, so the link
// alone goes.
TEST(FolderStates, ADamagedLinkToTheOnlyKeptTableGoesAndTheGameStarts) {
  Scratch S;
  for (const char* Name :
       {"STAVREK.BA1", "STAVREK.BA2", "STAVREK.BA3", "STAVREK.BA4", "STAVREK.BA5", "STAVREK.BA6",
        "STAVREK.BA7", "STAVREK.BA8", "STAVREK.BA9"}) {
    fs::create_directory(S.File(Name));
  }
  S.Write("STAVREK.BAD", Filler(100, 7));
  fs::create_symlink("STAVREK.BAD", S.File(Hsc));
  GameRun R = S.Run(Quit);
  EXPECT_EQ(R.Status, 0) << R.Errors;
  EXPECT_EQ(R.Errors, "stavrek: the damaged high-score table " + S.File(Hsc) + " is kept as " +
                          S.File("STAVREK.BAD") + "\n");
  EXPECT_EQ(S.Bytes("STAVREK.BAD"), Filler(100, 7));
  EXPECT_FALSE(fs::is_symlink(S.File(Hsc)));
  EXPECT_EQ(S.Bytes(Hsc), DefaultTable());
}

// The same, with one name free and a damaged leftover conversion to keep first, and
// another link in the folder leading to STAVREK.HSC: that link kept the table's name from
// going alone, so the table pushed out the leftover kept a moment before.
TEST(FolderStates, ADamagedLinkThatALinkLeadsToNeverPushesOutALeftoverKeptBeforeIt) {
  Scratch S;
  for (const char* Name : {"STAVREK.BA1", "STAVREK.BA2", "STAVREK.BA3", "STAVREK.BA4",
                           "STAVREK.BA5", "STAVREK.BA6", "STAVREK.BA7", "STAVREK.BA8"}) {
    fs::create_directory(S.File(Name));
  }
  S.Write("STAVREK.BAD", Filler(100, 7));
  fs::create_symlink("STAVREK.BAD", S.File(Hsc));
  fs::create_symlink(Hsc, S.File("TABLE.LNK"));
  S.Write("STAVREK.$$$", Filler(60, 9));
  GameRun R = S.Run(Quit);
  EXPECT_EQ(R.Status, 0) << R.Errors;
  EXPECT_EQ(S.Bytes("STAVREK.BAD"), Filler(100, 7));
  EXPECT_EQ(S.Bytes("STAVREK.BA9"), Filler(60, 9));
  EXPECT_FALSE(fs::is_symlink(S.File(Hsc)));
  EXPECT_EQ(S.Bytes(Hsc), DefaultTable());
}

// ---- The installed copy -------------------------------------------------------------

// A program whose folder cannot be written keeps its results in the data folder: a table
// beside it is copied there at the first start and left as it is.
TEST(FolderStates, AnInstalledCopyKeepsItsTableInTheDataFolder) {
  Scratch Installed, Home;
  const Bytes Beside = Table(CurrentRows(550, 50, "Inst "));
  Installed.Write(Hsc, Beside);
  Installed.Write("script.txt", "");
  Installed.Write("stderr.txt", "");
  chmod(Installed.Dir().c_str(), 0555);
  const std::vector<std::pair<std::string, std::string>> Env = {{"HOME", Home.Dir()},
                                                                {"XDG_DATA_HOME", ""}};
  const std::string Data = Home.Dir() + "/.local/share/stavrek/";
  GameRun First = Installed.Run("key DOWN DOWN ENTER\ntext " + Home.File("first.txt") +
                                    "\nkey ESC\nkey UP UP\n" + RankedGame() + Quit,
                                Env);
  EXPECT_EQ(First.Status, 0) << First.Errors;
  EXPECT_NE(Home.Read("first.txt").find("Inst 0"), std::string::npos);
  EXPECT_EQ(Installed.Bytes(Hsc), Beside);
  EXPECT_EQ(Names(Installed), (std::set<std::string>{Hsc}));
  EXPECT_EQ(Home.Bytes(".local/share/stavrek/" + Hsc),
            Table(Ranked(CurrentRows(550, 50, "Inst "), 1, Result())));

  GameRun Second = Installed.Run(
      "key DOWN DOWN ENTER\ntext " + Home.File("second.txt") + "\nkey ESC\nkey ESC\n", Env);
  EXPECT_EQ(Second.Status, 0) << Second.Errors;
  EXPECT_NE(Home.Read("second.txt").find("Tester"), std::string::npos);

  // With nowhere else to go, the report names the folder it tried.
  Scratch Bare;
  Bare.Write("script.txt", "");
  Bare.Write("stderr.txt", "");
  chmod(Bare.Dir().c_str(), 0555);
  GameRun Nowhere = Bare.Run(Quit, {{"HOME", ""}, {"XDG_DATA_HOME", ""}});
  EXPECT_EQ(Nowhere.Status, 5);
  EXPECT_NE(Nowhere.Errors.find("file access denied: " + Bare.File(Hsc) + "."), std::string::npos)
      << Nowhere.Errors;
}

// ---- Names --------------------------------------------------------------------------

// A name holding control codes is shown as their glyphs in its own place: bell, backspace,
// line feed and carriage return obey nothing (twenty line feeds once scrolled the whole
// Hall of Fame away).
TEST(FolderStates, NamesAreShownNeverObeyed) {
  std::vector<Row> Rows = CurrentRows(900, 50, "N ");
  Rows[0].Name = "A\aB\bC";
  Rows[1].Name = std::string(20, '\n');
  Rows[2].Name = "Line\r\nEnd";
  Scratch S;
  S.Write(Hsc, Table(Rows));
  GameRun R = S.Run("key DOWN DOWN ENTER\ncells hof.bin\nkey ESC\nkey ESC\n");
  EXPECT_EQ(R.Status, 0) << R.Errors;
  std::vector<uint8_t> Cells = S.Bytes("hof.bin");
  ASSERT_EQ(Cells.size(), 4000u);
  const std::string Title = "Stavrek - v2.1";
  for (size_t i = 0; i < Title.size(); ++i) EXPECT_EQ(CharAt(Cells, 16 + int(i), 1), Title[i]);
  for (int Entry = 0; Entry < 3; ++Entry) {
    const std::string& Name = Rows[Entry].Name;
    for (size_t i = 0; i < Name.size(); ++i) {
      int Column = 51 - static_cast<int>(Name.size()) + static_cast<int>(i);
      EXPECT_EQ(CharAt(Cells, Column, Entry + 5), static_cast<uint8_t>(Name[i]))
          << "entry " << Entry + 1 << ", character " << i;
    }
    EXPECT_EQ(CharAt(Cells, 52, Entry + 5), 186) << "entry " << Entry + 1; // its bar in place
  }
  EXPECT_EQ(CharAt(Cells, 17, 15), 200); // the frame's bottom where it belongs
}

} // namespace
