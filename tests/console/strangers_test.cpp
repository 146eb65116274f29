// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The game's files among other users, end to end on the scripted console: another user
// (nobody, by a child process of the test that becomes that user) racing the game over a
// shared name, planting links to folders and files under the passing names, and the game
// run by a second player in folders two players share. Only root can act as another
// user: elsewhere these tests skip, but where every test must run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
// The other user, who owns nothing here: the nobody of most systems, in its own group.
constexpr uid_t Stranger = 65534;
const Bytes Secret = {'p', 'r', 'i', 'v', 'a', 't', 'e'};

#define NEEDS_ROOT()                                                                               \
  if (geteuid() != 0) {                                                                            \
    if (std::getenv("STAVREK_REQUIRE_ALL_TESTS")) FAIL() << "only root can act as another user";   \
    GTEST_SKIP() << "only root can act as another user";                                           \
  }

// A game of 600 points at level 1, its name entered, back at the menu.
std::string RankedGame(const std::string& Name) {
  return "key ENTER\n" + Block(0, 9, 13) + Block(1, 6, 14) + Block(0, 8, 13) + Block(0, 6, 11) +
         Block(1, 8, 10) + "key ESC\ntype " + Name + "\nkey ENTER\n";
}

std::string NameAt(const Bytes& T, size_t Place) {
  size_t At = 28 * Place;
  if (At + 28 > T.size()) return {};
  return std::string(reinterpret_cast<const char*>(&T[At + 5]), std::min<size_t>(T[At + 4], 20));
}

mode_t ModeOf(const std::string& Path) {
  struct stat St;
  return lstat(Path.c_str(), &St) == 0 ? St.st_mode & 07777 : 0;
}

// A process of the other user's running Body until it is killed. Body must not allocate:
// it runs in a child of a process that may have threads.
template <typename BodyFn> pid_t AsStranger(BodyFn Body) {
  pid_t Child = fork();
  if (Child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(Stranger) != 0 || setuid(Stranger) != 0) _exit(1);
    for (;;) Body();
  }
  return Child;
}

void Stop(pid_t Child) {
  kill(Child, SIGKILL);
  waitpid(Child, nullptr, 0);
}

// A file of the player's that no one else may reach: private/secret, mode 600 in a folder
// of mode 700.
void MakeSecret(const Scratch& S) {
  fs::create_directories(S.File("private"));
  chmod(S.File("private").c_str(), 0700);
  S.Write("private/secret", Secret);
  chmod(S.File("private/secret").c_str(), 0600);
}

void ExpectSecretKept(const Scratch& S) {
  EXPECT_EQ(S.Bytes("private/secret"), Secret);
  EXPECT_EQ(ModeOf(S.File("private/secret")), 0600u);
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(S.File("private"))) {
    Names.push_back(E.path().filename().string());
  }
  EXPECT_EQ(Names, std::vector<std::string>{"secret"});
}

// The player keeps the table and the saved game in a folder shared with another user (a
// link to each, the player's choice); the other user flips those names there between a
// file of their own and a link to the player's private file, while the game saves a
// thousand times, and ranks games: the private file never changes (after a look at each
// hop, the whole path was resolved again, and the rename landed where that second walk
// led: onto the private file).
TEST(Strangers, ANameFlippedToALinkNeverReachesAPrivateFile) {
  NEEDS_ROOT();
  Scratch S(ScratchFolder::Reach::Everyone);
  MakeSecret(S);
  fs::create_directories(S.File("shared"));
  chmod(S.File("shared").c_str(), 02777);
  for (const std::string Name : {"STATE.STV", "STAVREK.HSC"}) {
    fs::create_symlink("shared/" + Name, S.File(Name));
  }
  S.Write("shared/" + Hsc, DefaultTable());
  const std::string Link = S.File("shared/flip.link"), File = S.File("shared/flip.file");
  const std::string Target = S.File("private/secret");
  // First the saved game's name, under a thousand saves; then the table's, under ranked
  // games and their starts.
  std::string Saves = "key ENTER\n";
  for (int i = 0; i < 40; ++i) Saves += "key ALT+S\n";
  const std::pair<std::string, std::string> Phases[] = {
      {S.File("shared/STATE.STV"), Saves + "key ESC\nkey ESC\n" + Quit},
      {S.File("shared/" + Hsc), RankedGame("Tester") + Quit}};
  for (const auto& [Name, Script] : Phases) {
    const std::string Flipped = Name;
    pid_t Flipper = AsStranger([&] {
      unlink(Link.c_str());
      if (symlink(Target.c_str(), Link.c_str()) == 0) rename(Link.c_str(), Flipped.c_str());
      int Fd = open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (Fd >= 0) {
        close(Fd);
        rename(File.c_str(), Flipped.c_str());
      }
    });
    for (int Run = 0; Run < 25; ++Run) S.Run(Script);
    Stop(Flipper);
  }
  ExpectSecretKept(S);
}

// The player's own link leads through another user's link to a folder: a change follows
// it nowhere, at any hop (the save went through it and replaced the player's private
// saved game elsewhere; only the last name of each link was held to the rule).
TEST(Strangers, AnotherUsersLinkToAFolderOnTheWayIsNeverFollowedForAChange) {
  NEEDS_ROOT();
  Scratch S(ScratchFolder::Reach::Everyone);
  S.Write(Hsc, DefaultTable());
  MakeSecret(S);
  S.Write("private/STATE.STV", Secret);
  chmod(S.File("private/STATE.STV").c_str(), 0600);
  fs::create_directories(S.File("shared"));
  chmod(S.File("shared").c_str(), 01777);
  fs::create_directory_symlink(S.File("private"), S.File("shared/folder"));
  ASSERT_EQ(lchown(S.File("shared/folder").c_str(), Stranger, Stranger), 0);
  fs::create_symlink("shared/folder/STATE.STV", S.File("STATE.STV"));
  GameRun R = S.Run("key ENTER\nkey ALT+S\nkey ESC\nkey ESC\n" + Quit);
  EXPECT_EQ(R.Status, 0) << R.Errors;
  EXPECT_EQ(R.Errors, "stavrek: save failed: STATE.STV: another user's link\n");
  EXPECT_EQ(S.Bytes("private/STATE.STV"), Secret);
  // Reading through it is the player's choice: a load finds nothing to load in it.
}

// Every slot for a damaged table is full, and the table is the other user's link to the
// slot kept longest ago: a damaged leftover conversion is kept over the next oldest, never
// over the file the table leads to (it was, and that kept file was lost). The damaged
// table itself, another user's link, is not the game's to set aside: the start ends.
TEST(Strangers, ASlotTheTableLeadsToIsNeverTheOneThatGivesWay) {
  NEEDS_ROOT();
  Scratch S(ScratchFolder::Reach::Everyone);
  const char* Slots[] = {"STAVREK.BAD", "STAVREK.BA1", "STAVREK.BA2", "STAVREK.BA3", "STAVREK.BA4",
                         "STAVREK.BA5", "STAVREK.BA6", "STAVREK.BA7", "STAVREK.BA8", "STAVREK.BA9"};
  for (int i = 0; i < 10; ++i) {
    S.Write(Slots[i], Filler(100, uint8_t(i)));
    timeval Times[2] = {{1000000 + i, 0}, {1000000 + i, 0}};
    utimes(S.File(Slots[i]).c_str(), Times);
  }
  fs::create_symlink(Slots[0], S.File(Hsc));
  ASSERT_EQ(lchown(S.File(Hsc).c_str(), Stranger, Stranger), 0);
  S.Write("STAVREK.$$$", Filler(90, 50));
  chmod(S.Dir().c_str(), 01777);
  GameRun R = S.Run(Quit);
  EXPECT_EQ(R.Status, 5) << R.Errors;
  EXPECT_EQ(S.Bytes(Slots[0]), Filler(100, 0));
  EXPECT_EQ(S.Bytes(Slots[1]), Filler(90, 50));

  EXPECT_FALSE(S.Exists("STAVREK.$$$"));
  chmod(S.Dir().c_str(), 0755);
}

// The other user's files under every passing name of the old releases (STAVREK.TMP,
// STAVREK.TM1 to .TM9, STATE.$$$, STATE.$$1 to .$$9), in a shared folder, stop nothing and
// stay as they are: a start from an empty folder writes the default table, a ranked game
// and a save are kept (the names ran out, and every start ended with "file access
// denied"; as root, the game removed them).
TEST(Strangers, AnotherUsersFilesUnderThePassingNamesStopNothingAndStay) {
  NEEDS_ROOT();
  Scratch S(ScratchFolder::Reach::Everyone);
  chmod(S.Dir().c_str(), 01777);
  std::vector<std::string> Theirs;
  for (const std::string Base : {"STAVREK.TMP", "STATE.$$$"}) {
    for (int i = 0; i < 10; ++i) {
      std::string Name = i == 0 ? Base : Base.substr(0, Base.size() - 1) + char('0' + i);
      S.Write(Name, Bytes());
      ASSERT_EQ(chown(S.File(Name).c_str(), Stranger, Stranger), 0);
      Theirs.push_back(Name);
    }
  }
  GameRun R = S.Run(RankedGame("Tester") + "key ENTER\nkey ALT+S\nkey ESC\nkey ESC\n" + Quit);
  EXPECT_EQ(R.Status, 0) << R.Errors;
  EXPECT_EQ(R.Errors, "");
  EXPECT_EQ(NameAt(S.Bytes(Hsc), 0), "Tester");
  EXPECT_EQ(S.Bytes("STATE.STV").size(), 226u);
  for (const std::string& Name : Theirs) {
    struct stat St;
    EXPECT_TRUE(lstat(S.File(Name).c_str(), &St) == 0 && St.st_uid == Stranger && St.st_size == 0)
        << Name;
  }
}

// Two players in a sticky shared folder: the one who does not own the table and the saved
// game is told whose they are and why they cannot be replaced, at the start, before any
// name is asked for, and again when a result or a save is refused (every result and save
// was lost with a bare "file access denied").
TEST(Strangers, TheSecondPlayerInAStickyFolderIsToldWhoseTheFilesAre) {
  NEEDS_ROOT();
  Scratch S(ScratchFolder::Reach::Everyone);
  S.Write(Hsc, DefaultTable());
  S.Write("STATE.STV", Bytes(226, ' '));
  chmod(S.File(Hsc).c_str(), 0666);
  chmod(S.File("STATE.STV").c_str(), 0666);
  chmod(S.Dir().c_str(), 01777);
  const std::string TableWords = "STAVREK.HSC belongs to root, and this folder lets only its owner "
                                 "replace it";
  GameRun R = S.RunAs(Stranger, "key ENTER\nkey ALT+S\nkey ESC\nkey ESC\n" + Quit);
  EXPECT_EQ(R.Status, 0) << R.Errors;
  EXPECT_EQ(R.Errors, "stavrek: " + TableWords +
                          ": no result can be entered into it\n"
                          "stavrek: save failed: STATE.STV: STATE.STV belongs to root, and this "
                          "folder lets only its owner replace it\n");
  R = S.RunAs(Stranger, RankedGame("Second") + Quit);
  EXPECT_EQ(R.Status, 5) << R.Errors;
  EXPECT_NE(R.Errors.find(S.File(Hsc) + " cannot be written: " + TableWords), std::string::npos)
      << R.Errors;
  EXPECT_EQ(S.Bytes(Hsc), DefaultTable());
}

// The way two players share a table safely: a folder of their group with the setgid bit,
// its table writable by the group. Each player's result is kept, and the table stays the
// group's, with its bits.
TEST(Strangers, TwoPlayersShareATableInASetgidGroupFolder) {
  NEEDS_ROOT();
  Scratch S(ScratchFolder::Reach::Everyone);
  S.Write(Hsc, DefaultTable());
  ASSERT_EQ(chown(S.Dir().c_str(), 0, Stranger), 0);
  chmod(S.Dir().c_str(), 02770);
  ASSERT_EQ(chown(S.File(Hsc).c_str(), 0, Stranger), 0);
  chmod(S.File(Hsc).c_str(), 0660);
  // The harness's own files, which the second player's run reads and writes.
  for (const char* Own : {"script.txt", "stderr.txt"}) {
    S.Write(Own, "");
    chown(S.File(Own).c_str(), Stranger, Stranger);
  }
  GameRun First = S.RunAs(Stranger, RankedGame("Second") + Quit);
  EXPECT_EQ(First.Status, 0) << First.Errors;
  EXPECT_EQ(First.Errors, "");
  GameRun Then = S.Run(RankedGame("First") + Quit);
  EXPECT_EQ(Then.Status, 0) << Then.Errors;
  EXPECT_EQ(NameAt(S.Bytes(Hsc), 0), "Second");
  EXPECT_EQ(NameAt(S.Bytes(Hsc), 1), "First");
  struct stat St;
  ASSERT_EQ(stat(S.File(Hsc).c_str(), &St), 0);
  EXPECT_EQ(St.st_gid, Stranger);
  EXPECT_EQ(St.st_mode & 07777, 0660u);
  chmod(S.Dir().c_str(), 0755);
}

} // namespace
