// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The DOS file services: strict and tested operations, their error numbers, names
// matched without regard to case, and the program's path.
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "pc/dosfiles.h"
#include "tests/support/fixture.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

// A disk with no room left, as a write sees it: no file grows past Room bytes
// (which leaves room for a death test's report).
constexpr size_t Room = 4096;

class DosFiles : public MachineTest {
protected:
  ScratchFolder Folder;
  std::string Dir = Folder.Dir() + "/";
  FileRef F{};

  void SetUp() override {
    MachineTest::SetUp();
    FileOpenMode = 2;
    IoError = 0;
  }
  void TearDown() override {
    if (F.Open) CloseFile(F, Tested);
  }
  void Put(const std::string& Name, const std::string& Data) {
    std::ofstream(Dir + Name, std::ios::binary) << Data;
  }
  // FULL.BIN, open with its position at the end of the room a full disk leaves.
  void OpenFull() {
    Put("FULL.BIN", std::string(Room, 'f'));
    BindFile(F, Dir + "FULL.BIN");
    OpenFile(F, 1);
    std::string Skipped(Room, 0);
    ReadBlock(F, Skipped.data(), Room);
  }
  std::string Get(const std::string& Name) {
    std::ifstream In(Dir + Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }
};

TEST_F(DosFiles, RecordsRoundTripAtTheirPositions) {
  BindFile(F, Dir + "DATA.BIN");
  CreateFile(F, 4);
  WriteBlock(F, "abcdefgh", 2);
  WriteRecord(F, "ijkl");
  EXPECT_EQ(FileSizeInRecords(F), 3u);
  OpenFile(F, 2); // an open file is closed first, then read from position 0
  char Buf[7] = {};
  ReadBlock(F, Buf, 3);
  EXPECT_STREQ(Buf, "abcdef");
  EXPECT_EQ(FileSizeInRecords(F), 6u);
  CloseFile(F);
  EXPECT_EQ(Get("DATA.BIN"), "abcdefghijkl");
  EXPECT_EQ(IoError, 0);
}

// Each failure that a tested operation leaves for TakeIoError, and its DOS number.
TEST_F(DosFiles, TestedFailuresLeaveTheirNumber) {
  char Buf[300];
  BindFile(F, Dir + "MISSING.TXT");
  OpenFile(F, 1, Tested);
  EXPECT_EQ(TakeIoError(), ErrFileNotFound);
  EXPECT_EQ(TakeIoError(), 0);

  BindFile(F, Dir + "NODIR/X.TXT");
  OpenFile(F, 1, Tested);
  EXPECT_EQ(TakeIoError(), ErrPathNotFound);
  CreateFile(F, 1, Tested);
  EXPECT_EQ(TakeIoError(), ErrPathNotFound);

  Put("SHORT.BIN", "12345");
  BindFile(F, Dir + "SHORT.BIN");
  OpenFile(F, 10);
  ReadRecord(F, Buf, Tested);
  EXPECT_EQ(TakeIoError(), ErrDiskRead);

  CloseFile(F);
  CloseFile(F, Tested);
  EXPECT_EQ(TakeIoError(), ErrFileNotOpen);

  {
    FullDisk Full(Room);
    OpenFull();
    WriteBlock(F, "x", 1, Tested);
    EXPECT_EQ(TakeIoError(), ErrDiskWrite);
    CloseFile(F);
  }

  // A pending code stops no later operation, and success leaves it alone.
  BindFile(F, Dir + "MISSING.TXT");
  OpenFile(F, 1, Tested);
  BindFile(F, Dir + "SHORT.BIN");
  OpenFile(F, 1, Tested);
  EXPECT_TRUE(F.Open);
  EXPECT_EQ(IoError, ErrFileNotFound);
  CloseFile(F, Tested);
  EXPECT_EQ(TakeIoError(), ErrFileNotFound);
}

TEST_F(DosFiles, StrictFailuresEndWithTheReport) {
  BindFile(F, Dir + "MISSING.TXT");
  EXPECT_EXIT(OpenFile(F, 1), testing::ExitedWithCode(2), "run-time error 2\\b");
  EXPECT_EXIT(CloseFile(F), testing::ExitedWithCode(103), "run-time error 103");
  Put("SHORT.BIN", "1");
  BindFile(F, Dir + "SHORT.BIN");
  OpenFile(F, 2);
  char Buf[2];
  EXPECT_EXIT(ReadRecord(F, Buf), testing::ExitedWithCode(100), "run-time error 100");
  OpenFull();
  EXPECT_EXIT(
      {
        FullDisk Full(Room);
        WriteRecord(F, "x");
      },
      testing::ExitedWithCode(101), "run-time error 101: disk write error: .*FULL.BIN");
  // A code left pending by an operation nobody tested is reported by the next strict one.
  BindFile(F, Dir + "MISSING.TXT");
  OpenFile(F, 1, Tested);
  BindFile(F, Dir + "NEW.TXT");
  EXPECT_EXIT(CreateFile(F, 1), testing::ExitedWithCode(2), "run-time error 2\\b");
}

TEST_F(DosFiles, NamesAreLookedUpWhateverTheirCaseThenUsedExactly) {
  EXPECT_EQ(ResolveName(Dir + "STAVREK.HSC"), Dir + "STAVREK.HSC"); // nothing there: as given
  Put("stavrek.hsc", "lower");
  EXPECT_EQ(ResolveName(Dir + "STAVREK.HSC"), Dir + "stavrek.hsc");
  Put("Stavrek.Hsc", "mixed");
  EXPECT_EQ(ResolveName(Dir + "STAVREK.HSC"), Dir + "Stavrek.Hsc"); // byte order: upper first
  Put("STAVREK.HSC", "upper");
  EXPECT_EQ(ResolveName(Dir + "STAVREK.HSC"), Dir + "STAVREK.HSC"); // the name itself first
  EXPECT_EQ(ResolveName(Dir + "stavrek.hsc"), Dir + "stavrek.hsc");

  // Once resolved, a name is used as it stands: a create makes that very name, and a file
  // of another spelling is never touched.
  BindFile(F, Dir + "STATE.STV");
  CreateFile(F, 1);
  CloseFile(F);
  EXPECT_TRUE(FileExists(Dir + "STATE.STV"));
  EXPECT_FALSE(FileExists(Dir + "state.stv"));
  BindFile(F, Dir + "STAVREK.HSC");
  EraseFile(F);
  EXPECT_EQ(Get("Stavrek.Hsc"), "mixed");
  EXPECT_EQ(Get("stavrek.hsc"), "lower");
}

// A folder, a pipe or a device under a name is never opened: refused at once, never
// waited on (a pipe with no writer would hang a reader for ever).
TEST_F(DosFiles, OnlyRegularFilesAreOpened) {
  fs::create_directories(Dir + "FOLDER");
  ASSERT_EQ(mkfifo((Dir + "PIPE").c_str(), 0644), 0);
  fs::create_symlink("/dev/null", Dir + "DEVICE");
  fs::create_symlink(Dir + "PIPE", Dir + "TOPIPE");
  for (const char* Name : {"FOLDER", "PIPE", "DEVICE", "TOPIPE"}) {
    for (uint8_t Mode : {0, 2}) {
      FileOpenMode = Mode;
      BindFile(F, Dir + Name);
      OpenFile(F, 1, Tested);
      EXPECT_EQ(TakeIoError(), ErrAccessDenied) << Name << ", mode " << int(Mode);
      EXPECT_FALSE(F.Open);
    }
    FileOpenMode = 2;
    CreateFile(F, 1, Tested);
    EXPECT_EQ(TakeIoError(), ErrAccessDenied) << Name;
    EXPECT_FALSE(IsRegularFile(Dir + Name));
  }
  // A link to a regular file is the player's choice, and opens as the file.
  Put("REAL.TXT", "real");
  fs::create_symlink(Dir + "REAL.TXT", Dir + "LINK.TXT");
  BindFile(F, Dir + "LINK.TXT");
  OpenFile(F, 1);
  EXPECT_EQ(FileSizeInRecords(F), 4u);
  CloseFile(F);
}

// A file of 4 GiB and more keeps its whole size.
TEST_F(DosFiles, SizesAreWhole) {
  const uint64_t Size = (uint64_t(1) << 32) + 280;
  { std::ofstream Out(Dir + "BIG.HSC", std::ios::binary); }
  ASSERT_EQ(truncate((Dir + "BIG.HSC").c_str(), static_cast<off_t>(Size)), 0);
  BindFile(F, Dir + "BIG.HSC");
  FileOpenMode = 0;
  OpenFile(F, 1);
  EXPECT_EQ(FileSizeInRecords(F), Size);
  OpenFile(F, 280);
  EXPECT_EQ(FileSizeInRecords(F), Size / 280);
  CloseFile(F);
}

// A new file of our own has no name while it is written, so nothing under the passing
// names is opened or written, nor stops it (another user's files there stopped every
// write); leftovers of ours there go first, a link without what it leads to, and what is
// not ours to remove stays: a folder, a file that another link leads to, and the very
// file to be replaced. One never put in place leaves nothing.
TEST_F(DosFiles, ANewFileIsAlwaysOurOwn) {
  Put("PRECIOUS.TXT", "keep me");
  fs::create_symlink(Dir + "PRECIOUS.TXT", Dir + "NEW.$$$");
  fs::create_hard_link(Dir + "PRECIOUS.TXT", Dir + "NEW.$$1");
  fs::create_symlink(Dir + "NOWHERE.TXT", Dir + "NEW.$$2");
  Put("NEW.$$3", "leftover");
  Put("NEW-ABCDEFGHIJ.$$$", "a leftover under a random name");
  fs::create_directories(Dir + "NEW.$$4/inside");
  Put("NEW.$$5", "the player's");
  fs::create_symlink("NEW.$$5", Dir + "MINE.TXT");
  Put("NEW.$$6", "being replaced");
  auto Names = [&] {
    std::set<std::string> All;
    for (const auto& E : fs::directory_iterator(Dir)) All.insert(E.path().filename().string());
    return All;
  };
  BindFile(F, Dir + "NEW.$$$");
  CreateNewFile(F, 1, Tested, Dir + "NEW.$$6");
  EXPECT_EQ(TakeIoError(), 0);
  WriteBlock(F, "new", 3);
  const std::set<std::string> Stays = {"PRECIOUS.TXT", "NEW.$$4", "NEW.$$5", "MINE.TXT", "NEW.$$6"};
  EXPECT_EQ(Names(), Stays);
  ReplaceFile(F, Dir + "NEW.$$6");
  CloseFile(F);
  EXPECT_EQ(Get("NEW.$$6"), "new");
  EXPECT_EQ(Get("PRECIOUS.TXT"), "keep me");
  EXPECT_EQ(Get("NEW.$$5"), "the player's");
  EXPECT_TRUE(fs::exists(Dir + "NEW.$$4/inside"));
  EXPECT_FALSE(fs::exists(Dir + "NOWHERE.TXT"));
  EXPECT_EQ(Names(), Stays);

  BindFile(F, Dir + "NEW.$$$");
  CreateNewFile(F, 1, Strict, Dir + "NEW.$$6");
  WriteBlock(F, "dropped", 7);
  CloseFile(F);
  EXPECT_EQ(Names(), Stays);
  // A write given up erases its new file: never what stands under the passing name.
  BindFile(F, Dir + "NEW.$$5");
  CreateNewFile(F, 1, Strict, Dir + "NEW.$$6");
  CloseFile(F);
  EraseFile(F, Tested);
  TakeIoError();
  EXPECT_EQ(Names(), Stays);
  EXPECT_EQ(Get("NEW.$$5"), "the player's");
}

// Another program swaps the name between a read-only file and a link to a private file
// while the read-only mark is cleared again and again: the private file never gets the
// bits (they were set by name after a look, and went where the link led).
TEST_F(DosFiles, ClearingTheReadOnlyMarkNeverReachesWhatASwappedLinkLeadsTo) {
  Put("PRIVATE", "secret");
  chmod((Dir + "PRIVATE").c_str(), 0600);
  const std::string Name = Dir + "STAVREK.HSC", Link = Dir + "swap.link", File = Dir + "swap.file";
  std::atomic<bool> Stop{false};
  std::atomic<int> Swaps{0};
  std::thread Swapper([&] {
    for (; !Stop; ++Swaps) {
      unlink(Link.c_str());
      if (symlink((Dir + "PRIVATE").c_str(), Link.c_str()) == 0) rename(Link.c_str(), Name.c_str());
      int Fd = open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0444);
      if (Fd >= 0) {
        fchmod(Fd, 0444);
        close(Fd);
        rename(File.c_str(), Name.c_str());
      }
    }
  });
  // Until the other program has swapped a few thousand times.
  while (Swaps < 5000) {
    BindFile(F, Name);
    SetFileAttributes(F, 32);
  }
  Stop = true;
  Swapper.join();
  EXPECT_EQ(fs::status(Dir + "PRIVATE").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A replace through a link the player made replaces what it leads to, keeps the link and
// the replaced file's permission bits; a link that leads nowhere is never created through.
TEST_F(DosFiles, AReplaceGoesThroughTheLinkAndKeepsIt) {
  fs::create_directories(Dir + "synced");
  Put("synced/STATE.STV", "old");
  chmod((Dir + "synced/STATE.STV").c_str(), 0640);
  fs::create_symlink(Dir + "synced/STATE.STV", Dir + "STATE.STV");
  EXPECT_EQ(WriteTargetOf(Dir + "STATE.STV"), fs::canonical(Dir + "synced/STATE.STV").string());
  EXPECT_EQ(WriteTargetOf(Dir + "PLAIN.TXT"), Dir + "PLAIN.TXT");
  BindFile(F, Dir + "synced/NEW.$$$");
  CreateNewFile(F, 1);
  WriteBlock(F, "new", 3);
  ReplaceFile(F, Dir + "STATE.STV");
  CloseFile(F);
  EXPECT_TRUE(fs::is_symlink(Dir + "STATE.STV"));
  EXPECT_EQ(Get("synced/STATE.STV"), "new");
  EXPECT_EQ(fs::status(Dir + "synced/STATE.STV").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  fs::create_symlink(Dir + "gone/STAVREK.HSC", Dir + "STAVREK.HSC");
  EXPECT_EQ(WriteTargetOf(Dir + "STAVREK.HSC"), "");
  Put("NEW.TMP", "table");
  BindFile(F, Dir + "NEW.TMP");
  ReplaceFile(F, Dir + "STAVREK.HSC", Tested);
  EXPECT_EQ(TakeIoError(), ErrPathNotFound);
  BindFile(F, Dir + "STAVREK.HSC");
  CreateFile(F, 1, Tested);
  EXPECT_EQ(TakeIoError(), ErrPathNotFound);
  EXPECT_FALSE(fs::exists(Dir + "gone"));
}

TEST_F(DosFiles, ReadOnlyFilesAndAttributes) {
  Put("RO.TXT", "data");
  chmod((Dir + "RO.TXT").c_str(), 0444);
  BindFile(F, Dir + "RO.TXT");
  OpenFile(F, 1, Tested); // read/write: refused, even for root
  EXPECT_EQ(TakeIoError(), ErrAccessDenied);
  CreateFile(F, 1, Tested);
  EXPECT_EQ(TakeIoError(), ErrAccessDenied);
  EraseFile(F, Tested);
  EXPECT_EQ(TakeIoError(), ErrAccessDenied);
  FileOpenMode = 0;
  OpenFile(F, 1, Tested); // read only: fine
  EXPECT_EQ(TakeIoError(), 0);
  WriteRecord(F, "x", Tested);
  EXPECT_EQ(TakeIoError(), ErrAccessDenied);
  CloseFile(F);
  FileOpenMode = 2;
  SetFileAttributes(F, 32);
  OpenFile(F, 1);
  CloseFile(F);
  EXPECT_EQ(Get("RO.TXT"), "data");
  SetFileAttributes(F, 1);
  EXPECT_FALSE(fs::status(Dir + "RO.TXT").permissions() == fs::perms::owner_write);
  BindFile(F, Dir + "NONE.TXT");
  SetFileAttributes(F, 32); // nothing there: nothing happens, nothing is reported
  EXPECT_EQ(IoError, 0);
  // Even failing, it leaves a pending code as it was.
  OpenFile(F, 1, Tested);
  InjectFileFault(1, ErrHardwareFailure);
  SetFileAttributes(F, 32);
  EXPECT_EQ(TakeIoError(), ErrFileNotFound);
}

TEST_F(DosFiles, RenameEraseAndReplace) {
  Put("A.TXT", "a");
  Put("B.TXT", "b");
  BindFile(F, Dir + "A.TXT");
  RenameFile(F, Dir + "B.TXT", Tested); // DOS never renames over a file
  EXPECT_EQ(TakeIoError(), ErrAccessDenied);
  RenameFile(F, Dir + "C.TXT");
  EXPECT_EQ(F.Name, Dir + "C.TXT");
  EXPECT_EQ(Get("C.TXT"), "a");
  EraseFile(F);
  EXPECT_FALSE(fs::exists(Dir + "C.TXT"));
  EraseFile(F, Tested);
  EXPECT_EQ(TakeIoError(), ErrFileNotFound);

  Put("NEW.TMP", "new");
  BindFile(F, Dir + "NEW.TMP");
  ReplaceFile(F, Dir + "B.TXT");
  EXPECT_EQ(Get("B.TXT"), "new");
  EXPECT_FALSE(fs::exists(Dir + "NEW.TMP"));
  Put("NEW.TMP", "newer");
  chmod((Dir + "B.TXT").c_str(), 0444);
  BindFile(F, Dir + "NEW.TMP");
  ReplaceFile(F, Dir + "B.TXT", Tested); // a read-only target stays
  EXPECT_EQ(TakeIoError(), ErrAccessDenied);
  EXPECT_EQ(Get("B.TXT"), "new");
}

TEST_F(DosFiles, CreatingInAReadOnlyFolderIsRefused) {
  fs::create_directories(Dir + "ro");
  chmod((Dir + "ro").c_str(), 0555);
  BindFile(F, Dir + "ro/X.TXT");
  CreateFile(F, 1, Tested);
  EXPECT_EQ(TakeIoError(), ErrAccessDenied);
  chmod((Dir + "ro").c_str(), 0755);
}

TEST_F(DosFiles, InjectedFaultHitsTheNthOperationOnly) {
  BindFile(F, Dir + "X.TXT");
  InjectFileFault(2, ErrDiskWrite);
  CreateFile(F, 1, Tested);
  EXPECT_EQ(TakeIoError(), 0);
  WriteRecord(F, "x", Tested);
  EXPECT_EQ(TakeIoError(), ErrDiskWrite);
  WriteRecord(F, "y", Tested);
  EXPECT_EQ(TakeIoError(), 0);
  CloseFile(F);
  EXPECT_EQ(Get("X.TXT"), "y");
}

TEST(ProgramPaths, SplitPathKeepsTheSeparator) {
  EXPECT_EQ(SplitPath("/usr/games/stavrek"), "/usr/games/");
  EXPECT_EQ(SplitPath("C:\\GAMES\\STAVREK.EXE"), "C:\\GAMES\\");
  EXPECT_EQ(SplitPath("A:STAVREK.EXE"), "A:");
  EXPECT_EQ(SplitPath("stavrek"), "");
  EXPECT_EQ(SplitPath(""), "");
  std::string Path = ProgramPath();
  EXPECT_EQ(Path, fs::canonical("/proc/self/exe").string());
}

} // namespace
