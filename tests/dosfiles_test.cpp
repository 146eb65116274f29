// The DOS file services: strict and tested operations, their error numbers, names
// matched without regard to case, and the program's path.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/dosfiles.h"
#include "tests/fixture.h"
#include "tests/scratch.h"

namespace fs = std::filesystem;

namespace {

// F is one file record that the tests bind to name after name, so each step starts from what the
// step before left in it.
class DosFiles : public MachineTest {
protected:
  ScratchFolder Folder;
  // Members are initialised in the order they are declared, so this must stay below Folder, whose
  // path it reads.
  std::string Dir = Folder.Dir() + "/";
  FileRef F{};

  void SetUp() override {
    MachineTest::SetUp();
    // Both are globals that the file services read and change; 2 opens for reading and writing, 0
    // for reading only.
    FileOpenMode = 2;
    IoError = 0;
  }
  void TearDown() override {
    // Closing a file that is not open is itself an error, hence the check first; Tested makes a
    // failing close leave a code instead of ending the program.
    if (F.Open) CloseFile(F, Tested);
  }
  void Put(const std::string& Name, const std::string& Data) {
    // The stream is a temporary, so the data is flushed and the file closed before the statement
    // ends and a test opens it.
    std::ofstream(Dir + Name, std::ios::binary) << Data;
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
  // Sizes count in the record size given at opening: 8 + 4 bytes make 3 records of 4 here, and 6
  // records of 2 after the reopening below.
  EXPECT_EQ(FileSizeInRecords(F), 3u);
  OpenFile(F, 2); // an open file is closed first, then read from position 0
  // Three records of 2 bytes fill six places; the seventh stays zero and ends the string for the
  // comparison.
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
  // Taking the code also clears it, so a second call finds 0.
  EXPECT_EQ(TakeIoError(), 0);

  BindFile(F, Dir + "NODIR/X.TXT");
  OpenFile(F, 1, Tested);
  EXPECT_EQ(TakeIoError(), ErrPathNotFound);
  CreateFile(F, 1, Tested);
  EXPECT_EQ(TakeIoError(), ErrPathNotFound);

  Put("SHORT.BIN", "12345");
  BindFile(F, Dir + "SHORT.BIN");
  // Opening does not compare the sizes; only the read finds that 5 bytes cannot fill a record of
  // 10.
  OpenFile(F, 10);
  ReadRecord(F, Buf, Tested);
  EXPECT_EQ(TakeIoError(), ErrDiskRead);

  CloseFile(F);
  CloseFile(F, Tested);
  EXPECT_EQ(TakeIoError(), ErrFileNotOpen);

  // This Linux device opens normally but refuses each write as if the disk were full.
  BindFile(F, "/dev/full");
  OpenFile(F, 1);
  WriteBlock(F, "x", 1, Tested);
  EXPECT_EQ(TakeIoError(), ErrDiskWrite);
  CloseFile(F);

  // A pending code stops no later operation, and success leaves it alone.
  BindFile(F, Dir + "MISSING.TXT");
  OpenFile(F, 1, Tested);
  BindFile(F, Dir + "SHORT.BIN");
  OpenFile(F, 1, Tested);
  EXPECT_TRUE(F.Open);
  // IoError is read directly here, since TakeIoError would clear the code that the close below
  // must leave alone.
  EXPECT_EQ(IoError, ErrFileNotFound);
  CloseFile(F, Tested);
  EXPECT_EQ(TakeIoError(), ErrFileNotFound);
}

TEST_F(DosFiles, StrictFailuresEndWithTheReport) {
  BindFile(F, Dir + "MISSING.TXT");
  // EXPECT_EXIT runs its statement in a child process, so F stays unopened here and the close
  // below fails with 103. The \b keeps 2 from matching a longer number such as 200.
  EXPECT_EXIT(OpenFile(F, 1), testing::ExitedWithCode(2), "run-time error 2\\b");
  EXPECT_EXIT(CloseFile(F), testing::ExitedWithCode(103), "run-time error 103");
  Put("SHORT.BIN", "1");
  BindFile(F, Dir + "SHORT.BIN");
  OpenFile(F, 2);
  char Buf[2];
  EXPECT_EXIT(ReadRecord(F, Buf), testing::ExitedWithCode(100), "run-time error 100");
  BindFile(F, "/dev/full");
  OpenFile(F, 1);
  EXPECT_EXIT(WriteRecord(F, "x"), testing::ExitedWithCode(101), "run-time error 101");
  // A code left pending by an operation nobody tested is reported by the next strict one.
  BindFile(F, Dir + "MISSING.TXT");
  OpenFile(F, 1, Tested);
  BindFile(F, Dir + "NEW.TXT");
  // NEW.TXT could be created, so the 2 can only be the code left by MISSING.TXT.
  EXPECT_EXIT(CreateFile(F, 1), testing::ExitedWithCode(2), "run-time error 2\\b");
}

TEST_F(DosFiles, NamesMatchWhateverTheirCase) {
  Put("stavrek.hsc", "old");
  BindFile(F, Dir + "STAVREK.HSC");
  OpenFile(F, 1);
  char Buf[3];
  ReadBlock(F, Buf, 3);
  EXPECT_EQ(std::string(Buf, 3), "old");
  CreateFile(F, 1); // the same file is emptied, not a second one made
  CloseFile(F);
  EXPECT_EQ(Get("stavrek.hsc"), "");
  // This looks for the exact spelling, while FileExists below accepts any case.
  EXPECT_FALSE(fs::exists(Dir + "STAVREK.HSC"));
  EXPECT_TRUE(FileExists(Dir + "Stavrek.Hsc"));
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
  // 32 is the DOS archive bit without the read-only bit, 1, so the file can be opened for writing
  // again.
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
  // The fault has another number than the pending code, so the check shows which of the two
  // survived.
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
  // The record takes the new name, so the erase that follows removes C.TXT.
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
  // A POSIX rename goes by the folder's permissions, not the target's, so the refusal needs a
  // check of the target itself.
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
  // X.TXT does not exist yet, so the refusal comes from the folder's mode alone.
  CreateFile(F, 1, Tested);
  EXPECT_EQ(TakeIoError(), ErrAccessDenied);
  chmod((Dir + "ro").c_str(), 0755);
}

TEST_F(DosFiles, InjectedFaultHitsTheNthOperationOnly) {
  BindFile(F, Dir + "X.TXT");
  // The count starts at the next operation: the create is the first, writing "x" the second.
  // Binding is not counted, and the failed write leaves no bytes, so the file holds only "y".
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
  // The result runs through the last slash, backslash or drive colon, and is empty when there is
  // none.
  EXPECT_EQ(SplitPath("/usr/games/stavrek"), "/usr/games/");
  EXPECT_EQ(SplitPath("C:\\GAMES\\STAVREK.EXE"), "C:\\GAMES\\");
  EXPECT_EQ(SplitPath("A:STAVREK.EXE"), "A:");
  EXPECT_EQ(SplitPath("stavrek"), "");
  EXPECT_EQ(SplitPath(""), "");
  std::string Path = ProgramPath();
  EXPECT_EQ(Path, fs::canonical("/proc/self/exe").string());
}

} // namespace
