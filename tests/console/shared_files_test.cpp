// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The game's files where they are shared, end to end on the scripted console: links that
// another user planted in a shared folder, another process swapping links over the passing
// names while the game writes, two program folders whose tables lead to one file, a lock
// held from outside, copies saving while a reader looks, a copy whose result was pushed
// out meanwhile, and the leftovers and kept tables such folders collect.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/tables.h"

namespace fs = std::filesystem;
using namespace tables;

namespace {

const std::string Hsc = "STAVREK.HSC";
const std::string Quit = "key ESC\n";
// Another user, who owns nothing here: the nobody of most systems.
constexpr uid_t Stranger = 65534;

// A game of 600 points at level 1, its name entered, back at the menu.
std::string RankedGame(const std::string& Name) {
  return "key ENTER\n" + Block(0, 9, 13) + Block(1, 6, 14) + Block(0, 8, 13) + Block(0, 6, 11) +
         Block(1, 8, 10) + "key ESC\ntype " + Name + "\nkey ENTER\n";
}
const std::string SaveAndQuit = "key ENTER\nkey ALT+S\nkey ESC\nkey ESC\nkey ESC\n";

// The names in a table's file, best first.
std::vector<std::string> NamesIn(const Bytes& T) {
  std::vector<std::string> Names;
  for (size_t i = 0; i + 28 <= T.size() && i < 280; i += 28) {
    Names.emplace_back(reinterpret_cast<const char*>(&T[i + 5]), std::min<size_t>(T[i + 4], 20));
  }
  return Names;
}

// The name at Place (from 0), empty where the table has none.
std::string NameAt(const Bytes& T, size_t Place) {
  std::vector<std::string> Names = NamesIn(T);
  return Place < Names.size() ? Names[Place] : std::string();
}

bool Contains(const std::vector<std::string>& All, const std::string& One) {
  return std::find(All.begin(), All.end(), One) != All.end();
}

const Bytes Victim = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};

// ---- Another user's links in a shared folder ------------------------------------------

struct PlantedCase {
  const char* What;
  const char* Name;   // the game's name the link stands under
  Bytes Target;       // what it leads to
  uid_t FolderOwner;  // 0: the player's folder
  bool StrangersLink; // owned by another user, else by the player
  std::string Script;
  int Status;
  const char* Note;   // a line standard error must hold, or nullptr
  bool TargetChanges; // the player's own link is written through
};

// Run by root only, who alone can give a link to another user; the folder is a shared
// one, writable by all with the sticky bit, as /tmp is.
TEST(SharedFiles, AnotherUsersLinkIsNeverFollowedForAChange) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a link that another user owns";
  const PlantedCase Cases[] = {
      {"a saved game planted as another user's link", "STATE.STV", Victim, 0, true, SaveAndQuit, 0,
       "save failed: STATE.STV: another user's link", false},
      {"an older table planted as another user's link, converted at the start", "STAVREK.HSC",
       OldTable(500, "Old"), 0, true, Quit, 5, "is another user's link, and is not followed",
       false},
      {"a damaged table planted as another user's link, set aside at the start", "STAVREK.HSC",
       Victim, 0, true, Quit, 5, "is another user's link, and is not followed", false},
      {"a current table planted as another user's link: read, but not ranked into", "STAVREK.HSC",
       DefaultTable(), 0, true, RankedGame("Tester") + Quit, 5,
       "is another user's link, and is not followed", false},
      {"the player's own link in the shared folder is the player's choice", "STATE.STV", Victim, 0,
       false, SaveAndQuit, 0, nullptr, true},
      {"a link of the folder's owner is followed", "STATE.STV", Victim, Stranger, true, SaveAndQuit,
       0, nullptr, true},
  };
  for (const PlantedCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Scratch S;
    fs::create_directories(S.File("outside"));
    S.Write("outside/target", C.Target);
    chmod(S.File("outside/target").c_str(), 0666);
    if (C.Name != Hsc) S.Write(Hsc, DefaultTable());
    fs::create_symlink(S.File("outside/target"), S.File(C.Name));
    if (C.StrangersLink) {
      ASSERT_EQ(lchown(S.File(C.Name).c_str(), Stranger, Stranger), 0);
    }
    ASSERT_EQ(chown(S.Dir().c_str(), C.FolderOwner, C.FolderOwner), 0);
    chmod(S.Dir().c_str(), 01777);
    GameRun R = S.Run(C.Script);
    EXPECT_EQ(R.Status, C.Status) << R.Errors;
    if (C.Note) {
      EXPECT_NE(R.Errors.find(C.Note), std::string::npos) << R.Errors;
    }
    EXPECT_TRUE(fs::is_symlink(S.File(C.Name)));
    if (C.TargetChanges) {
      EXPECT_EQ(S.Bytes("outside/target").size(), 226u);
    } else {
      EXPECT_EQ(S.Bytes("outside/target"), C.Target);
    }
    EXPECT_EQ(fs::status(S.File("outside/target")).permissions() & fs::perms::all, fs::perms(0666));
    chmod(S.Dir().c_str(), 0755);
  }
}

// ---- A race over the passing names ------------------------------------------------------

// Another process swaps links to a file outside over STAVREK.TMP and STATE.$$$ again and
// again while the game writes its table and saves: whatever it catches, the file outside
// never changes, the table and the saved game never become links, and a swap the game
// notices is told (it used to rename the planted link into the table's place and then
// write a table through it). The swapper rests 100 us between rounds: spinning, it took
// half of a two-core machine from the game's runs and caught no more: 967 and 969 of the
// 1,000 runs noticed a swap then, 986 to 998 resting. STAVREK_RACE_RUNS sets the number of
// runs (tools/dev check and the shuffled runs take a fifth); 1,000 by default, 250 under
// the sanitizers.
TEST(SharedFiles, SwappedPassingNamesNeverRedirectAWrite) {
  int Runs = UnderSanitizers ? 250 : 1000;
  if (const char* Env = std::getenv("STAVREK_RACE_RUNS"); Env && *Env) Runs = std::atoi(Env);
  constexpr int Slots = 8;
  std::atomic<int> Next{0}, Told{0}, Bad{0};
  std::vector<std::thread> Workers;
  for (int Slot = 0; Slot < Slots; ++Slot) {
    Workers.emplace_back([&] {
      Scratch S;
      fs::create_directories(S.File("outside"));
      S.Write("outside/victim", Victim);
      const std::string Outside = S.File("outside/victim");
      // The test is the other process: a thread of its own swaps beside the game's runs.
      std::atomic<bool> Stop{false};
      std::thread Swapper([&] {
        const std::string Swap = S.File("swap");
        while (!Stop) {
          for (const char* Name : {"STAVREK.TMP", "STATE.$$$"}) {
            unlink(Swap.c_str());
            if (symlink(Outside.c_str(), Swap.c_str()) == 0)
              rename(Swap.c_str(), S.File(Name).c_str());
          }
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
      });
      while (Next++ < Runs) {
        for (const char* Name : {"STAVREK.HSC", "STATE.STV"}) unlink(S.File(Name).c_str());
        GameRun R = S.Run("key ENTER\nkey ALT+S\nkey ALT+S\nkey ESC\nkey ESC\nkey ESC\n");
        bool Noticed = R.Errors.find("swapped its new file") != std::string::npos;
        Told += Noticed;
        bool Fine = (R.Status == 0 || (R.Status == 5 && Noticed)) &&
                    S.Bytes("outside/victim") == Victim && !fs::is_symlink(S.File(Hsc)) &&
                    !fs::is_symlink(S.File("STATE.STV"));
        if (!Fine && Bad++ < 3) ADD_FAILURE() << "status " << R.Status << ": " << R.Errors;
      }
      Stop = true;
      Swapper.join();
    });
  }
  for (std::thread& W : Workers) W.join();
  EXPECT_EQ(Bad, 0);
  std::printf("[ swaps ] %d runs, %d swaps noticed and told\n", Runs, Told.load());
}

// ---- Copies at once ------------------------------------------------------------------

// Two program folders whose tables are links to one file, as a synced folder makes them,
// two copies running in each at once, round after round: every result is kept (each copy
// used to lock its own folder while the file it wrote lay in the other). Each copy plays one
// game: the scripted moves score only in the first game of a run.
TEST(SharedFiles, CopiesInTwoFoldersSharingATableKeepEveryResult) {
  Scratch Shared, A, B;
  Shared.Write("table", DefaultTable());
  for (const Scratch* S : {&A, &B}) fs::create_symlink(Shared.File("table"), S->File(Hsc));
  std::vector<std::string> Entered;
  for (int Round = 0; Round < 2; ++Round) {
    std::vector<std::unique_ptr<PipedRun>> Copies;
    for (int i = 0; i < 4; ++i) {
      Copies.push_back(std::make_unique<PipedRun>(
          i < 2 ? A : B, std::vector<std::pair<std::string, std::string>>{},
          "copy" + std::to_string(i) + ".fifo"));
    }
    for (int i = 0; i < 4; ++i) {
      Entered.push_back("R" + std::to_string(Round) + "C" + std::to_string(i));
      ASSERT_TRUE(Copies[size_t(i)]->Send(RankedGame(Entered.back()) + Quit));
    }
    for (auto& C : Copies) {
      GameRun R = C->Finish();
      EXPECT_EQ(R.Status, 0) << R.Errors;
    }
  }
  std::vector<std::string> Kept = NamesIn(Shared.Bytes("table"));
  for (const std::string& Name : Entered) EXPECT_TRUE(Contains(Kept, Name)) << "lost: " << Name;
  EXPECT_TRUE(fs::is_symlink(A.File(Hsc)) && fs::is_symlink(B.File(Hsc)));
}

// Another copy's lock on the folder: a write lock on the lock file STAVREK.LCK, opened for
// writing, as the game takes it. Returns its descriptor, which holds it until closed.
int HoldFolderLock(const Scratch& S) {
  int Fd = open(S.File("STAVREK.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  struct flock L {};
  L.l_type = F_WRLCK;
  L.l_whence = SEEK_SET;
  if (Fd >= 0 && fcntl(Fd, F_OFD_SETLKW, &L) != 0) {
    close(Fd);
    return -1;
  }
  return Fd;
}

// Waits until the piped run's standard error tells of the wait, for at most 12 s.
bool AwaitWaiting(const Scratch& S, const std::string& Pipe) {
  for (int i = 0; i < 600; ++i) {
    if (S.Read(Pipe + ".stderr.txt").find("waiting for it") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Another copy holds the folder's lock longer than any timeout, and ranks a result of
// its own before it lets go: the copy waits as long as it takes, says why, and then ranks
// into the table as it finds it (it used to give up after 5 s and write over the other's
// result). Ctrl+C ends such a wait, and so does a script's break (which went unread).
TEST(SharedFiles, ALockHeldFromOutsideIsWaitedForAndToldOf) {
  Scratch S;
  S.Write(Hsc, DefaultTable());
  int Lock = HoldFolderLock(S);
  ASSERT_GE(Lock, 0);
  PipedRun Copy(S, {});
  // The copy's looks for a break while it waits read on in its script: a long wait keeps
  // the script's end away.
  ASSERT_TRUE(Copy.Send(RankedGame("Waiter") + "wait 60s\n" + Quit));
  ASSERT_TRUE(AwaitWaiting(S, "keys.fifo"));
  const Row Holder = {900, "Holder", 2, 30};
  S.Write("holder.new", Table(Ranked(DefaultRows(), 1, Holder)));
  fs::rename(S.File("holder.new"), S.File(Hsc));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  close(Lock);
  GameRun R = Copy.Finish();
  EXPECT_EQ(R.Status, 0) << R.Errors;
  EXPECT_NE(R.Errors.find("another copy of Stavrek is writing STAVREK.HSC: waiting for it"),
            std::string::npos)
      << R.Errors;
  EXPECT_EQ(NameAt(S.Bytes(Hsc), 0), "Holder");
  EXPECT_EQ(NameAt(S.Bytes(Hsc), 1), "Waiter");

  for (bool BySignal : {true, false}) {
    SCOPED_TRACE(BySignal ? "Ctrl+C" : "a script's break");
    Lock = HoldFolderLock(S);
    ASSERT_GE(Lock, 0);
    PipedRun Stopped(S, {}, "stopped.fifo");
    ASSERT_TRUE(Stopped.Send(RankedGame("Stopped") + (BySignal ? "wait 60s\n" : "break\n")));
    if (BySignal) {
      ASSERT_TRUE(AwaitWaiting(S, "stopped.fifo"));
      Stopped.Signal(SIGINT);
    }
    GameRun Ended = Stopped.Finish();
    EXPECT_EQ(Ended.Status, 255) << Ended.Errors;
    close(Lock);
    EXPECT_FALSE(Contains(NamesIn(S.Bytes(Hsc)), "Stopped"));
  }
}

// Locks that need no more than reading the folder hold nobody up: a reader's flock on the
// folder and a lock of its own on it (the game took flock on the folder, so any user who
// could read it could hang every start and every ranked write).
TEST(SharedFiles, AReadersLocksOnTheFolderHoldNothingUp) {
  Scratch S;
  S.Write(Hsc, DefaultTable());
  int Dir = open(S.Dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(Dir, 0);
  ASSERT_EQ(flock(Dir, LOCK_EX), 0);
  struct flock L {};
  L.l_type = F_RDLCK;
  L.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(Dir, F_OFD_SETLK, &L), 0);
  // The locks go after 3 s whatever happens, so the test ends on the old code too.
  std::thread Release([Dir] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    close(Dir);
  });
  GameRun R = S.Run(RankedGame("Reader") + "key ALT+S\n" + Quit);
  Release.join();
  EXPECT_EQ(R.Status, 0) << R.Errors;
  EXPECT_EQ(R.Errors, "") << R.Errors;
  EXPECT_EQ(NameAt(S.Bytes(Hsc), 0), "Reader");
}

// Four copies saving into one folder while a reader reads the saved game: the reader only
// ever finds a whole one, and no save fails (a copy used to remove another's passing
// file, and rename a half-written one into place).
TEST(SharedFiles, CopiesSavingAtOnceLeaveAWholeSavedGame) {
  Scratch S;
  S.Write(Hsc, DefaultTable());
  std::string Script = "key ENTER\n";
  for (int i = 0; i < 40; ++i) Script += "key ALT+S\n";
  Script += "key ESC\nkey ESC\nkey ESC\n";
  std::atomic<bool> Done{false};
  std::atomic<long> Reads{0}, Broken{0};
  std::thread Reader([&] {
    const std::string Path = S.File("STATE.STV");
    while (!Done) {
      int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
      if (Fd < 0) continue;
      char Buffer[512];
      ssize_t N = read(Fd, Buffer, sizeof Buffer);
      close(Fd);
      ++Reads;
      Broken += N != 226;
    }
  });
  std::vector<std::unique_ptr<PipedRun>> Copies;
  for (int i = 0; i < 4; ++i) {
    Copies.push_back(std::make_unique<PipedRun>(S,
                                                std::vector<std::pair<std::string, std::string>>{},
                                                "saver" + std::to_string(i) + ".fifo"));
  }
  for (auto& C : Copies) ASSERT_TRUE(C->Send(Script));
  for (auto& C : Copies) {
    GameRun R = C->Finish();
    EXPECT_EQ(R.Status, 0) << R.Errors;
    EXPECT_EQ(R.Errors.find("save failed"), std::string::npos) << R.Errors;
  }
  Done = true;
  Reader.join();
  EXPECT_EQ(Broken, 0) << "of " << Reads << " reads";
  EXPECT_EQ(S.Bytes("STATE.STV").size(), 226u);
}

// A copy whose place was taken by better results of another copy while it asked for the
// name says so, instead of dropping the result without a word.
TEST(SharedFiles, AResultPushedOutMeanwhileIsTold) {
  Scratch S;
  S.Write(Hsc, DefaultTable());
  PipedRun Later(S, {});
  ASSERT_TRUE(Later.Send("text started.txt\n"));
  ASSERT_TRUE(Later.Await("started.txt"));
  S.Write(Hsc, Current()); // ten results far above 600, from another copy
  ASSERT_TRUE(Later.Send(RankedGame("Later") + Quit));
  GameRun R = Later.Finish();
  EXPECT_EQ(R.Status, 0) << R.Errors;
  EXPECT_NE(R.Errors.find("the result of 600 points no longer ranks: another copy of Stavrek "
                          "entered better ones meanwhile"),
            std::string::npos)
      << R.Errors;
  EXPECT_EQ(S.Bytes(Hsc), Current());
}

// A table of the older format, or a damaged one, copied over the table while the game
// runs is converted or set aside as at a start before the ranked result goes in (the
// ranked write replaced it unread: neither converted nor kept).
TEST(SharedFiles, ATableChangedWhileTheGameRunsIsConvertedOrKeptFirst) {
  for (bool Older : {true, false}) {
    SCOPED_TRACE(Older ? "an older table" : "a damaged table");
    Scratch S;
    S.Write(Hsc, DefaultTable());
    PipedRun Later(S, {});
    ASSERT_TRUE(Later.Send("text started.txt\n"));
    ASSERT_TRUE(Later.Await("started.txt"));
    S.Write("copied", Older ? OldTable(1000, "Old") : Filler(100, 7));
    fs::rename(S.File("copied"), S.File(Hsc));
    ASSERT_TRUE(Later.Send(RankedGame("Later") + Quit));
    GameRun R = Later.Finish();
    EXPECT_EQ(R.Status, 0) << R.Errors;
    Bytes T = S.Bytes(Hsc);
    ASSERT_EQ(T.size(), 280u);
    if (Older) {
      const std::vector<std::string> Want = {"Old1",  "Old2", "Old3", "Old4", "Old5",
                                             "Later", "Old6", "Old7", "Old8", "Old9"};
      EXPECT_EQ(NamesIn(T), Want);
      EXPECT_EQ(T[25], 0); // a converted entry's level
    } else {
      EXPECT_EQ(S.Bytes("STAVREK.BAD"), Filler(100, 7));
      EXPECT_EQ(NameAt(T, 0), "Later");
      EXPECT_EQ(NameAt(T, 1), "The Unknown Champion");
    }
  }
}

// ---- Leftovers and kept tables ----------------------------------------------------------

// Whatever a cut-off copy or a stray tool left under the table's passing name, the game
// gets on with its writes: a link there that leads to the table (it used to block every
// ranked write), a folder (it used to stop every start in an empty folder), and a large
// leftover file, which goes at the next start.
TEST(SharedFiles, LeftoversUnderThePassingNameNeverBlockAWrite) {
  {
    Scratch S;
    S.Write(Hsc, DefaultTable());
    fs::create_symlink(S.File(Hsc), S.File("STAVREK.TMP"));
    GameRun R = S.Run(RankedGame("Tester") + Quit);
    EXPECT_EQ(R.Status, 0) << R.Errors;
    EXPECT_EQ(NameAt(S.Bytes(Hsc), 0), "Tester");
    EXPECT_FALSE(fs::is_symlink(S.File(Hsc)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(S.File("STAVREK.TMP"))));
  }
  {
    Scratch S;
    fs::create_directories(S.File("STAVREK.TMP/inside"));
    GameRun R = S.Run(RankedGame("Tester") + Quit);
    EXPECT_EQ(R.Status, 0) << R.Errors;
    EXPECT_EQ(NameAt(S.Bytes(Hsc), 0), "Tester");
    EXPECT_TRUE(fs::exists(S.File("STAVREK.TMP/inside")));
    EXPECT_FALSE(S.Exists("STAVREK.TM1"));
  }
  {
    Scratch S;
    S.Write(Hsc, DefaultTable());
    S.Write("STAVREK.TMP", Victim);
    fs::resize_file(S.File("STAVREK.TMP"), uintmax_t(1) << 30);
    GameRun R = S.Run(Quit);
    EXPECT_EQ(R.Status, 0) << R.Errors;
    EXPECT_FALSE(S.Exists("STAVREK.TMP"));
    EXPECT_EQ(S.Bytes(Hsc), DefaultTable());
  }
}

// Every slot full, a damaged leftover conversion, and a damaged table that is the player's
// link to a file elsewhere: both are kept, the link moved into a slot as it is (it was
// taken for the file it had been opened through, and the start ended).
TEST(SharedFiles, ADamagedTablesLinkIsSetAsideItselfWhenEverySlotIsFull) {
  Scratch S;
  fs::create_directories(S.File("outside"));
  S.Write("outside/damaged", Filler(226, 3));
  const char* Slots[] = {"STAVREK.BAD", "STAVREK.BA1", "STAVREK.BA2", "STAVREK.BA3", "STAVREK.BA4",
                         "STAVREK.BA5", "STAVREK.BA6", "STAVREK.BA7", "STAVREK.BA8", "STAVREK.BA9"};
  for (const char* Slot : Slots) S.Write(Slot, Filler(5, 1));
  S.Write("STAVREK.$$$", Filler(30, 9));
  fs::create_symlink(S.File("outside/damaged"), S.File(Hsc));
  GameRun R = S.Run(Quit);
  EXPECT_EQ(R.Status, 0) << R.Errors;
  EXPECT_EQ(S.Bytes("STAVREK.BAD"), Filler(30, 9));
  EXPECT_EQ(fs::read_symlink(S.File("STAVREK.BA1")), S.File("outside/damaged"));
  EXPECT_EQ(S.Bytes("outside/damaged"), Filler(226, 3));
  EXPECT_EQ(S.Bytes(Hsc), DefaultTable());
}

// A save cut off while its new file had a name leaves it behind: the next start removes
// it, under the passing name of earlier releases or a random one (one left by a killed
// save survived the next start).
TEST(SharedFiles, ASavesLeftoverGoesAtTheNextStart) {
  Scratch S;
  S.Write(Hsc, DefaultTable());
  S.Write("STATE.$$$", Bytes(226, ' '));
  S.Write("STATE-K7Q2M9X4ZP.$$$", Bytes(100, ' '));
  GameRun R = S.Run(Quit);
  EXPECT_EQ(R.Status, 0) << R.Errors;
  EXPECT_FALSE(S.Exists("STATE.$$$"));
  EXPECT_FALSE(S.Exists("STATE-K7Q2M9X4ZP.$$$"));
}

// With every slot for a damaged table taken, the one the game kept longest ago gives way,
// whatever date the kept file itself carries: a table dated 1995 was taken for the oldest
// and replaced the moment after it was kept.
TEST(SharedFiles, FullSlotsGiveWayInTheOrderTheyWereKept) {
  Scratch S;
  auto StartWithDamaged = [&](uint8_t Mark, time_t Dated) {
    S.Write(Hsc, Filler(100, Mark));
    if (Dated != 0) {
      timeval Times[2] = {{Dated, 0}, {Dated, 0}};
      utimes(S.File(Hsc).c_str(), Times);
    }
    GameRun R = S.Run(Quit);
    EXPECT_EQ(R.Status, 0) << R.Errors;
  };
  for (uint8_t i = 0; i < 10; ++i) StartWithDamaged(i, 0);
  StartWithDamaged(10, 800000000); // 1995
  StartWithDamaged(11, 0);
  EXPECT_EQ(S.Bytes("STAVREK.BAD"), Filler(100, 10));
  EXPECT_EQ(S.Bytes("STAVREK.BA1"), Filler(100, 11));
  EXPECT_EQ(S.Bytes("STAVREK.BA2"), Filler(100, 2));
}

} // namespace

namespace {

// Each failed save says why, and the reason is the true one (a pipe named STATE.STV was
// called a read-only file, and copies removing each other's passing files gave "DOS error
// 2" and "read-only folder").
TEST(SharedFiles, AFailedSaveTellsItsTrueReason) {
  struct Case {
    const char* What;
    void (*Prepare)(const Scratch&);
    long FileSizeLimit;
    const char* Reason;
  };
  const Case Cases[] = {
      {"a named pipe", [](const Scratch& S) { mkfifo(S.File("STATE.STV").c_str(), 0644); }, -1,
       "not a file"},
      {"a folder", [](const Scratch& S) { fs::create_directories(S.File("STATE.STV/x")); }, -1,
       "not a file"},
      {"a read-only saved game",
       [](const Scratch& S) {
         S.Write("STATE.STV", Victim);
         chmod(S.File("STATE.STV").c_str(), 0444);
       },
       -1, "read-only file"},
      {"a link that leads nowhere",
       [](const Scratch& S) { fs::create_symlink(S.File("gone/STATE.STV"), S.File("STATE.STV")); },
       -1, "a link that leads nowhere"},
      {"a file size limit", [](const Scratch&) {}, 100, "file too large"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Scratch S;
    S.Write(Hsc, DefaultTable());
    C.Prepare(S);
    GameRun R = S.Run(SaveAndQuit, {}, C.FileSizeLimit);
    EXPECT_EQ(R.Status, 0) << R.Errors;
    EXPECT_EQ(R.Errors, std::string("stavrek: save failed: STATE.STV: ") + C.Reason + "\n");
  }
}

// An installed copy's table that cannot be read (here a pipe, which nothing opens, and a
// file the player may not read, where the player is not root) is only ever copied: the game
// says so and starts from the default table, where it used to stop every start.
TEST(SharedFiles, AnInstalledTableThatCannotBeReadGivesTheDefaultTable) {
  for (bool Pipe : {true, false}) {
    if (!Pipe && geteuid() == 0) continue; // root reads any file
    Scratch Installed, Home;
    if (Pipe) {
      mkfifo(Installed.File(Hsc).c_str(), 0644);
    } else {
      Installed.Write(Hsc, Current());
      chmod(Installed.File(Hsc).c_str(), 0);
    }
    Installed.Write("script.txt", "");
    Installed.Write("stderr.txt", "");
    chmod(Installed.Dir().c_str(), 0555);
    GameRun R = Installed.Run(Quit, {{"HOME", Home.Dir()}, {"XDG_DATA_HOME", ""}});
    chmod(Installed.Dir().c_str(), 0755);
    EXPECT_EQ(R.Status, 0) << R.Errors;
    EXPECT_NE(R.Errors.find("stavrek: the high-score table " + Installed.File(Hsc) +
                            " cannot be read; the game starts from the default table"),
              std::string::npos)
        << R.Errors;
    EXPECT_EQ(Home.Bytes(".local/share/stavrek/" + Hsc), DefaultTable());
  }
}

} // namespace
