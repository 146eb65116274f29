// DOS file semantics on POSIX files.
//
// DOS's read-only attribute is the owner's write bit here, checked by us rather than
// left to the kernel, so a read-only file stays read-only even for root.
#include "platform/dosfiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/pc.h"

// Runs DOS-style file operations on POSIX descriptors and reports failures as DOS error codes. An
// operation on a FileRef passes Begin, which counts it and may inject a failure, then does its
// work through HostName, OpenHost or Transfer, and normally ends in Finish. Failures land in the
// shared IoError, which success does not clear: the code waits there until TakeIoError collects it
// or a Strict operation turns it into RunError. BindFile gives a FileRef its name, which opening,
// renaming and erasing then resolve; reading, writing, sizing and flushing need it open.
uint8_t FileOpenMode = 2;
uint8_t IoError;
uint32_t FileOperationCount;

namespace {

// The value of FileOperationCount at which Begin fails with FaultCode; 0 means no fault is armed.
uint32_t FaultAt;
uint8_t FaultCode;

uint8_t DosErrorOf(int Errno) {
  switch (Errno) {
  case ENOENT: return ErrFileNotFound;
  case ENOTDIR:
  case ENAMETOOLONG:
  case ELOOP: return ErrPathNotFound;
  case EMFILE:
  case ENFILE: return ErrTooManyOpenFiles;
  case EACCES:
  case EPERM:
  case EISDIR:
  case EEXIST:
  case EBUSY:
  case ETXTBSY: return ErrAccessDenied;
  case EROFS: return ErrWriteProtected;
  case ENOSPC:
  case EDQUOT: return ErrDiskWrite;
  case ENXIO:
  case ENODEV: return ErrDriveNotReady;
  // An errno not listed above, EIO for example, counts as a hardware failure.
  default: return ErrHardwareFailure;
  }
}

void Fail(uint8_t Code) {
  IoError = Code;
}

// Every operation starts here; false when the test seam makes this one fail.
bool Begin() {
  ++FileOperationCount;
  if (FaultAt != 0 && FileOperationCount == FaultAt) {
    // Disarmed before failing, so one injection spoils one operation.
    FaultAt = 0;
    Fail(FaultCode);
    return false;
  }
  return true;
}

void Finish(IoCheck Check) {
  // Tests the pending code, not this operation's own result, so a code left by an earlier
  // unchecked call also ends the program here.
  if (Check == Strict && IoError != 0) RunError(IoError);
}

// Keeps the slash, so "/a.dat" gives "/" and not an empty path; a bare "a.dat" gives ".".
std::string DirectoryOf(const std::string& Path) {
  std::string::size_type Slash = Path.rfind('/');
  return Slash == std::string::npos ? std::string(".") : Path.substr(0, Slash + 1);
}

// The host file a DOS name stands for: the name itself when it exists, else a file of
// its directory whose name differs only in case, else the name as given.
std::string HostName(std::string_view Name) {
  std::string Path(Name);
  struct stat St;
  // lstat, so that a link counts as existing even when its target is gone.
  if (Path.empty() || lstat(Path.c_str(), &St) == 0) return Path;
  std::string::size_type Slash = Path.rfind('/');
  std::string Dir = Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
  std::string Base = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  DIR* D = opendir(Dir.empty() ? "." : Dir.c_str());
  if (!D) return Path;
  std::string Found = Path;
  // Only the last part of the path is matched without regard to case; the folder must be spelled
  // as on disk. With several candidates, the first that readdir returns wins.
  while (dirent* E = readdir(D)) {
    if (strcasecmp(E->d_name, Base.c_str()) == 0) {
      Found = Dir + E->d_name;
      break;
    }
  }
  closedir(D);
  return Found;
}

bool IsReadOnly(const std::string& Path) {
  struct stat St;
  // A missing file or a folder is not read-only here, so callers deal with those cases themselves.
  return stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && !(St.st_mode & S_IWUSR);
}

bool DirectoryWritable(const std::string& Dir) {
  struct stat St;
  if (stat(Dir.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) return false;
  // access() grants root writing whatever the mode says, so for root the mode bits decide: a
  // folder with mode 0555 counts as unwritable.
  if (geteuid() == 0) return (St.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  return access(Dir.c_str(), W_OK) == 0;
}

bool Exists(const std::string& Path) {
  struct stat St;
  return lstat(Path.c_str(), &St) == 0;
}

void CloseQuietly(FileRef& F) {
  if (F.Open) close(F.Handle);
  F.Open = false;
}

// Opens F's file, or creates it emptied, after closing what F held. F is marked open only once all
// checks have passed, so a failure leaves it closed.
void OpenHost(FileRef& F, uint16_t RecordSize, bool Create) {
  CloseQuietly(F);
  std::string Path = HostName(F.Name);
  bool Write = Create || FileOpenMode != 0;
  // Must come before open(), since O_TRUNC would already have emptied the file where the kernel
  // allows it, as it does for root.
  if (Write && IsReadOnly(Path)) return Fail(ErrAccessDenied);
  if (!Exists(DirectoryOf(Path))) return Fail(ErrPathNotFound);
  if (Create && !Exists(Path) && !DirectoryWritable(DirectoryOf(Path))) {
    return Fail(ErrAccessDenied);
  }
  int Flags = Create ? (O_RDWR | O_CREAT | O_TRUNC) : (Write ? O_RDWR : O_RDONLY);
  int Fd = open(Path.c_str(), Flags | O_CLOEXEC, 0666);
  if (Fd < 0) return Fail(DosErrorOf(errno));
  struct stat St;
  // A folder opens without error under O_RDONLY, so it is turned away here.
  if (fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
    close(Fd);
    return Fail(ErrAccessDenied);
  }
  F.Open = true;
  F.Handle = Fd;
  // Never 0, which FileSizeInRecords relies on when it divides.
  F.RecordSize = RecordSize == 0 ? 128 : RecordSize;
  F.Writable = Write;
}

void Transfer(FileRef& F, void* Buffer, uint32_t Count, bool Write) {
  if (!F.Open) return Fail(ErrFileNotOpen);
  if (Write && !F.Writable) return Fail(ErrAccessDenied);
  size_t Want = static_cast<size_t>(F.RecordSize) * Count;
  size_t Done = 0;
  auto* Bytes = static_cast<uint8_t*>(Buffer);
  // read and write may move fewer bytes than asked, so the loop goes on until Want is reached.
  // Three records of 128 bytes want 384; if the file ends after 300, those 300 stay in Buffer and
  // ErrDiskRead is set.
  while (Done < Want) {
    ssize_t N = Write ? write(F.Handle, Bytes + Done, Want - Done)
                      : read(F.Handle, Bytes + Done, Want - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Done += static_cast<size_t>(N);
  }
  if (Done < Want) Fail(Write ? ErrDiskWrite : ErrDiskRead);
}

} // namespace

// ---- Program path --------------------------------------------------------------

std::string SplitPath(std::string_view Path) {
  std::string_view::size_type Last = Path.find_last_of("/\\:");
  return Last == std::string_view::npos ? std::string() : std::string(Path.substr(0, Last + 1));
}

std::string ProgramPath() {
  static std::string Cached;
  static bool Known;
  if (Known) return Cached;
  // Set before the lookup, so a failed one is remembered too, as an empty path.
  Known = true;
  char Real[4096];
  ssize_t N = readlink("/proc/self/exe", Real, sizeof Real - 1);
  if (N <= 0) return Cached;
  // readlink writes no terminating zero, so the length comes from N.
  Cached.assign(Real, static_cast<size_t>(N));
  std::string Dir = SplitPath(Cached);
  if (DirectoryWritable(Dir)) return Cached;
  std::string Data;
  if (const char* Xdg = std::getenv("XDG_DATA_HOME"); Xdg && Xdg[0] == '/') {
    Data = Xdg;
  } else if (const char* Home = std::getenv("HOME"); Home && *Home) {
    Data = std::string(Home) + "/.local/share";
  } else {
    return Cached;
  }
  Data += "/stavrek/";
  // Starts at 1 to skip the root. The trailing slash makes the last folder too; mkdir results are
  // ignored because the check below decides.
  for (std::string::size_type i = 1; i < Data.size(); ++i) {
    if (Data[i] == '/') mkdir(Data.substr(0, i).c_str(), 0755);
  }
  // Puts the program's file name behind the data folder: "/usr/games/x" becomes
  // "/home/u/.local/share/stavrek/x".
  if (DirectoryWritable(Data)) Cached = Data + Cached.substr(Dir.size());
  return Cached;
}

// ---- Operations ----------------------------------------------------------------

void BindFile(FileRef& F, std::string_view Name) {
  CloseQuietly(F);
  F.Name.assign(Name);
  F.RecordSize = 128;
}

void OpenFile(FileRef& F, uint16_t RecordSize, IoCheck Check) {
  if (Begin()) OpenHost(F, RecordSize, false);
  Finish(Check);
}

void CreateFile(FileRef& F, uint16_t RecordSize, IoCheck Check) {
  if (Begin()) OpenHost(F, RecordSize, true);
  Finish(Check);
}

void ReadRecord(FileRef& F, void* Buffer, IoCheck Check) {
  // No Begin here: ReadBlock calls it, and a second call would count one read twice.
  ReadBlock(F, Buffer, 1, Check);
}

void WriteRecord(FileRef& F, const void* Buffer, IoCheck Check) {
  WriteBlock(F, Buffer, 1, Check);
}

void ReadBlock(FileRef& F, void* Buffer, uint32_t Count, IoCheck Check) {
  if (Begin()) Transfer(F, Buffer, Count, false);
  Finish(Check);
}

void WriteBlock(FileRef& F, const void* Buffer, uint32_t Count, IoCheck Check) {
  if (Begin()) Transfer(F, const_cast<void*>(Buffer), Count, true);
  Finish(Check);
}

uint32_t FileSizeInRecords(FileRef& F, IoCheck Check) {
  uint32_t Records = 0;
  if (Begin()) {
    struct stat St;
    if (!F.Open) {
      Fail(ErrFileNotOpen);
    } else if (fstat(F.Handle, &St) != 0) {
      Fail(DosErrorOf(errno));
    } else {
      // Whole records only: 300 bytes in records of 128 give 2.
      Records = static_cast<uint32_t>(static_cast<uint64_t>(St.st_size) / F.RecordSize);
    }
  }
  Finish(Check);
  return Records;
}

void CloseFile(FileRef& F, IoCheck Check) {
  if (Begin()) {
    if (!F.Open) {
      Fail(ErrFileNotOpen);
    } else {
      // Cleared before close(), whose descriptor is not to be closed again even when it reports an
      // error.
      F.Open = false;
      if (close(F.Handle) != 0 && errno != EINTR) Fail(ErrDiskWrite);
    }
  }
  Finish(Check);
}

void RenameFile(FileRef& F, std::string_view NewName, IoCheck Check) {
  if (Begin()) {
    std::string From = HostName(F.Name);
    std::string To = HostName(NewName);
    if (F.Open) {
      Fail(ErrAccessDenied);
    } else if (!Exists(From)) {
      Fail(ErrFileNotFound);
    } else if (Exists(To) && To != From) {
      // A target that resolves to the file itself is let through, so a name can change in case
      // alone; rename therefore gets NewName as given.
      Fail(ErrAccessDenied);
    } else if (rename(From.c_str(), std::string(NewName).c_str()) != 0) {
      Fail(DosErrorOf(errno));
    } else {
      F.Name.assign(NewName);
    }
  }
  Finish(Check);
}

void EraseFile(FileRef& F, IoCheck Check) {
  if (Begin()) {
    std::string Path = HostName(F.Name);
    struct stat St;
    if (F.Open) {
      Fail(ErrAccessDenied);
    } else if (lstat(Path.c_str(), &St) != 0) {
      Fail(DosErrorOf(errno));
    } else if (S_ISDIR(St.st_mode) || IsReadOnly(Path)) {
      // unlink asks for write permission on the folder, not the file, so the read-only attribute
      // has to be enforced here.
      Fail(ErrAccessDenied);
    } else if (unlink(Path.c_str()) != 0) {
      Fail(DosErrorOf(errno));
    }
  }
  Finish(Check);
}

void SetFileAttributes(FileRef& F, uint8_t Attributes) {
  // A failure of this service is never reported, and leaves a pending code as it was.
  uint8_t Pending = IoError;
  if (!Begin()) {
    IoError = Pending;
    return;
  }
  std::string Path = HostName(F.Name);
  struct stat St;
  if (stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return;
  mode_t Mode = St.st_mode & 07777;
  // Bit 0 is read-only. Setting it takes all write bits, clearing it returns only the owner's:
  // 0664 becomes 0444, then 0644.
  Mode = (Attributes & 1) ? (Mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (Mode | S_IWUSR);
  chmod(Path.c_str(), Mode);
}

uint8_t TakeIoError() {
  uint8_t Code = IoError;
  IoError = 0;
  return Code;
}

void FlushFile(FileRef& F, IoCheck Check) {
  if (Begin()) {
    if (!F.Open) {
      Fail(ErrFileNotOpen);
    } else if (fsync(F.Handle) != 0 && errno != EINVAL) {
      // EINVAL is let pass: it means the descriptor's kind does not support syncing.
      Fail(ErrDiskWrite);
    }
  }
  Finish(Check);
}

void ReplaceFile(FileRef& F, std::string_view Target, IoCheck Check) {
  if (Begin()) {
    std::string From = HostName(F.Name);
    std::string To = HostName(Target);
    if (F.Open) {
      Fail(ErrAccessDenied);
    } else if (IsReadOnly(To)) {
      // rename would replace a read-only target without complaint.
      Fail(ErrAccessDenied);
    } else if (rename(From.c_str(), To.c_str()) != 0) {
      Fail(DosErrorOf(errno));
    } else {
      F.Name.assign(Target);
      // The rename itself must reach the disk too.
      int Dir = open(DirectoryOf(To).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (Dir >= 0) {
        fsync(Dir);
        close(Dir);
      }
    }
  }
  Finish(Check);
}

bool FileExists(std::string_view Name) {
  return Exists(HostName(Name));
}

void InjectFileFault(uint32_t Nth, uint8_t Code) {
  // Counted from now: with 10 operations done, Nth 1 arms 11, the very next one. Nth 0 disarms.
  FaultAt = Nth == 0 ? 0 : FileOperationCount + Nth;
  FaultCode = Code;
}
