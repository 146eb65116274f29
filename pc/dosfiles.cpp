// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// DOS file semantics on POSIX files.
//
// DOS's read-only attribute is the owner's write bit here, checked by us rather than
// left to the kernel, so a read-only file stays read-only even for root.
#include "pc/dosfiles.h"

#include "pc/datafolder.h"
#include "pc/filewatch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "pc/host.h"
#include "pc/pc.h"

uint8_t FileOpenMode = 2;
uint8_t IoError;
uint32_t FileOperationCount;

namespace {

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
  case EDQUOT:
  case EFBIG: return ErrDiskWrite;
  case ENXIO:
  case ENODEV: return ErrDriveNotReady;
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
    FaultAt = 0;
    Fail(FaultCode);
    return false;
  }
  return true;
}

void Finish(IoCheck Check, std::string_view Name) {
  if (Check == Strict && IoError != 0) RunError(IoError, Name);
}

std::string DirectoryOf(const std::string& Path) {
  std::string::size_type Slash = Path.rfind('/');
  return Slash == std::string::npos ? std::string(".") : Path.substr(0, Slash + 1);
}

bool IsReadOnly(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && !(St.st_mode & S_IWUSR);
}

// Mended: a folder on a read-only file system counts as one that cannot be written, for
// root too, whose access checks ignore the permission bits but not the mount.
bool DirectoryWritable(const std::string& Dir) {
  struct stat St;
  if (stat(Dir.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) return false;
  struct statvfs Fs;
  if (statvfs(Dir.c_str(), &Fs) == 0 && (Fs.f_flag & ST_RDONLY)) return false;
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

void Adopt(FileRef& F, int Fd, uint16_t RecordSize, bool Write) {
  F.Open = true;
  F.Handle = Fd;
  F.RecordSize = RecordSize == 0 ? 128 : RecordSize;
  F.Writable = Write;
}

// Mended: a folder, pipe, device or socket under a game's name is refused before it is
// opened, and again after (it may have been swapped in meanwhile); the open itself never
// waits, so a pipe cannot hang the game.
void OpenHost(FileRef& F, uint16_t RecordSize, bool Create) {
  CloseQuietly(F);
  const std::string& Path = F.Name;
  if (!Create) NotifyOpeningFile(Path);
  bool Write = Create || FileOpenMode != 0;
  if (Write && IsReadOnly(Path)) return Fail(ErrAccessDenied);
  if (!Exists(DirectoryOf(Path))) return Fail(ErrPathNotFound);
  struct stat St;
  if (lstat(Path.c_str(), &St) == 0) {
    // A link that leads nowhere would create its target: never written through.
    if (stat(Path.c_str(), &St) != 0) return Fail(Create ? ErrPathNotFound : DosErrorOf(errno));
    if (!S_ISREG(St.st_mode)) return Fail(ErrAccessDenied);
  } else if (Create && !DirectoryWritable(DirectoryOf(Path))) {
    return Fail(ErrAccessDenied);
  }
  int Flags = Create ? (O_RDWR | O_CREAT) : (Write ? O_RDWR : O_RDONLY);
  int Fd = open(Path.c_str(), Flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (Fd < 0) return Fail(DosErrorOf(errno));
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    close(Fd);
    return Fail(ErrAccessDenied);
  }
  fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  if (Create && ftruncate(Fd, 0) != 0) {
    int Error = errno;
    close(Fd);
    return Fail(DosErrorOf(Error));
  }
  Adopt(F, Fd, RecordSize, Write);
}

void Transfer(FileRef& F, void* Buffer, uint32_t Count, bool Write) {
  if (!F.Open) return Fail(ErrFileNotOpen);
  if (Write && !F.Writable) return Fail(ErrAccessDenied);
  size_t Want = static_cast<size_t>(F.RecordSize) * Count;
  size_t Done = 0;
  auto* Bytes = static_cast<uint8_t*>(Buffer);
  while (Done < Want) {
    ssize_t N = Write ? write(F.Handle, Bytes + Done, Want - Done)
                      : read(F.Handle, Bytes + Done, Want - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Done += static_cast<size_t>(N);
  }
  if (Done < Want) Fail(Write ? ErrDiskWrite : ErrDiskRead);
}

void SyncFolder(const std::string& Dir) {
  int Fd = open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd >= 0) {
    fsync(Fd);
    close(Fd);
  }
}

// A path with its folder made real, its last name as it is: where a link hop lands, before
// that name is itself followed.
std::string LandingOf(const std::string& Path) {
  std::string::size_type Slash = Path.rfind('/');
  std::string Base = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  std::string Dir = Slash == std::string::npos ? std::string(".") : Path.substr(0, Slash + 1);
  if (Base.empty() || Base == "." || Base == "..") return {};
  char* Real = realpath(Dir.c_str(), nullptr);
  if (!Real) return {};
  std::string Landing = std::string(Real) + (std::string_view(Real) == "/" ? "" : "/") + Base;
  std::free(Real);
  return Landing;
}

// Whether another symbolic link in the folder of Path leads to Path or through it: then
// whatever stands there is the player's, whatever its name says. Each link is followed hop
// by hop, so a link under Path that merely ends where another link ends is not counted:
// removing it takes nothing from the player.
bool LinkedToFromItsFolder(const std::string& Path) {
  std::string Own = LandingOf(Path);
  if (Own.empty()) return false;
  std::string Dir = DirectoryOf(Path);
  std::string::size_type Slash = Path.rfind('/');
  std::string Base = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  DIR* D = opendir(Dir.c_str());
  if (!D) return false;
  bool Linked = false;
  while (!Linked) {
    dirent* E = readdir(D);
    if (!E) break;
    if (Base == E->d_name) continue;
    std::string Hop = (Slash == std::string::npos ? std::string() : Dir) + E->d_name;
    // As many hops as the kernel itself follows.
    for (int Hops = 0; Hops < 40 && !Linked; ++Hops) {
      struct stat St;
      if (lstat(Hop.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) break;
      char Text[4096];
      ssize_t N = readlink(Hop.c_str(), Text, sizeof Text - 1);
      if (N <= 0) break;
      std::string To(Text, static_cast<size_t>(N));
      if (To[0] != '/') To = Hop.substr(0, Hop.rfind('/') + 1) + To;
      Hop = LandingOf(To);
      Linked = !Hop.empty() && Hop == Own;
    }
  }
  closedir(D);
  return Linked;
}

std::vector<int> LockHandles; // the folders locked, in the order taken

// Swaps the names A and B in one step; false where the file system cannot.
bool Exchange(const std::string& A, const std::string& B) {
#ifdef RENAME_EXCHANGE
  return renameat2(AT_FDCWD, A.c_str(), AT_FDCWD, B.c_str(), RENAME_EXCHANGE) == 0;
#else
  (void)A;
  (void)B;
  return false;
#endif
}

// A new file's passing name was swapped for something else before or during its rename:
// whatever stands under either name now is not the game's, and is neither written nor
// removed, so F is left bound to no name.
void Swapped(FileRef& F, const std::string& Shown) {
  CloseQuietly(F);
  F.Name.clear();
  Notify(Shown + " was being replaced when another program swapped its new file: " +
         "nothing more is written");
  Fail(ErrAccessDenied);
}

} // namespace

// ---- Program path and names -------------------------------------------------

std::string SplitPath(std::string_view Path) {
  std::string_view::size_type Last = Path.find_last_of("/\\:");
  return Last == std::string_view::npos ? std::string() : std::string(Path.substr(0, Last + 1));
}

namespace {

std::string ExecutablePath; // the real path of the program file
std::string FallenBackFrom; // its folder, when the data folder stands in for it
std::string EffectivePath;  // what ProgramPath gives
bool PathsKnown;

void FindProgramPaths() {
  if (PathsKnown) return;
  PathsKnown = true;
#ifdef __EMSCRIPTEN__
  // /proc/self/exe names the browser or node, never the program: the web build stands in
  // its data folder, which its start-up makes the current one.
  EffectivePath = "STAVREK.EXE";
  return;
#endif
  char Real[4096];
  ssize_t N = readlink("/proc/self/exe", Real, sizeof Real - 1);
  if (N <= 0) return;
  ExecutablePath.assign(Real, static_cast<size_t>(N));
  EffectivePath = ExecutablePath;
  std::string Dir = SplitPath(ExecutablePath);
  if (DirectoryWritable(Dir)) return;
  std::string Data = DataFolder();
  if (Data.empty()) return;
  MakeDataFolder();
  // Used even when it cannot be written either: the report then names the folder tried.
  EffectivePath = Data + ExecutablePath.substr(Dir.size());
  FallenBackFrom = Dir;
}

} // namespace

std::string ProgramPath() {
  FindProgramPaths();
  return EffectivePath;
}

std::string ReadOnlyProgramDir() {
  FindProgramPaths();
  return FallenBackFrom;
}

std::string ResolveName(std::string_view Name) {
  std::string Path(Name);
  if (Path.empty() || Exists(Path)) return Path;
  std::string::size_type Slash = Path.rfind('/');
  std::string Dir = Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
  std::string Base = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  DIR* D = opendir(Dir.empty() ? "." : Dir.c_str());
  if (!D) return Path;
  // The order of a folder's entries is the file system's; the choice must not be.
  std::string Best;
  while (dirent* E = readdir(D)) {
    if (strcasecmp(E->d_name, Base.c_str()) != 0) continue;
    if (Best.empty() || std::string_view(E->d_name) < Best) Best = E->d_name;
  }
  closedir(D);
  return Best.empty() ? Path : Dir + Best;
}

bool LinkIsFollowable(std::string_view Link) {
  std::string Path(Link);
  struct stat L, D;
  if (lstat(Path.c_str(), &L) != 0 || !S_ISLNK(L.st_mode)) return true;
  if (L.st_uid == geteuid()) return true;
  return stat(DirectoryOf(Path).c_str(), &D) == 0 && D.st_uid == L.st_uid;
}

std::string WriteTargetOf(std::string_view Name, uint8_t* Refused) {
  std::string Path(Name);
  uint8_t Ignored;
  uint8_t& Code = Refused ? *Refused : Ignored;
  Code = 0;
  struct stat St;
  if (lstat(Path.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) return Path;
  // Mended: the kernel follows another user's link in a shared folder only for its owner or
  // the folder's; the game resolves links itself, so it keeps that rule itself, at every
  // hop: a link planted by someone else never decides where the game writes.
  std::string Hop = Path;
  for (int Hops = 0; Hops < 40; ++Hops) {
    if (lstat(Hop.c_str(), &St) != 0) break;
    if (!S_ISLNK(St.st_mode)) {
      char* Real = realpath(Path.c_str(), nullptr);
      if (!Real) break;
      std::string Target(Real);
      std::free(Real);
      return Target;
    }
    if (!LinkIsFollowable(Hop)) {
      Code = ErrAccessDenied;
      return std::string();
    }
    char Text[4096];
    ssize_t N = readlink(Hop.c_str(), Text, sizeof Text - 1);
    if (N <= 0) break;
    std::string To(Text, static_cast<size_t>(N));
    Hop = To[0] == '/' ? To : Hop.substr(0, Hop.rfind('/') + 1) + To;
  }
  Code = ErrPathNotFound;
  return std::string();
}

// ---- The program's own files, for their watchers (host.h) --------------------------

namespace {

// Which of the program's own files Path names, as the game names them: the table in the
// program's folder, the saved game in the current one; -1 for any other file, and for
// every file while nothing watches them.
int WatchedFile(std::string_view Path) {
  if (!FilesWatched()) return -1;
  std::string_view::size_type Slash = Path.rfind('/');
  std::string Base(Slash == std::string_view::npos ? Path : Path.substr(Slash + 1));
  std::string Dir(Path.substr(0, Path.size() - Base.size()));
  if (strcasecmp(Base.c_str(), OwnFileNames[TableFile]) == 0)
    return Dir == SplitPath(ProgramPath()) ? TableFile : -1;
  if (strcasecmp(Base.c_str(), OwnFileNames[SavedGameFile]) == 0)
    return Dir.empty() ? SavedGameFile : -1;
  return -1;
}

void WatchGoneAt(std::string_view Path) {
  if (int Watched = WatchedFile(Path); Watched >= 0) WatchGone(Watched);
}

} // namespace

std::string OwnFilePath(int File) {
  if (File == TableFile) return ResolveName(SplitPath(ProgramPath()) + OwnFileNames[TableFile]);
  return ResolveName(OwnFileNames[SavedGameFile]);
}

// ---- Operations ----------------------------------------------------------------

void BindFile(FileRef& F, std::string_view Name) {
  CloseQuietly(F);
  F.Name.assign(Name);
  F.RecordSize = 128;
}

void OpenFile(FileRef& F, uint16_t RecordSize, IoCheck Check) {
  int Watched = WatchedFile(F.Name);
  if (Watched >= 0 && FileOpenMode == 0) WatchOpening(Watched);
  if (Begin()) OpenHost(F, RecordSize, false);
  if (Watched >= 0) {
    bool Missing = !F.Open && (IoError == ErrFileNotFound || IoError == ErrPathNotFound);
    WatchOpened(Watched, FileOpenMode == 0 && Missing);
  }
  Finish(Check, F.Name);
}

void CreateFile(FileRef& F, uint16_t RecordSize, IoCheck Check) {
  if (Begin()) OpenHost(F, RecordSize, true);
  Finish(Check, F.Name);
}

void ReadRecord(FileRef& F, void* Buffer, IoCheck Check) {
  ReadBlock(F, Buffer, 1, Check);
}

void WriteRecord(FileRef& F, const void* Buffer, IoCheck Check) {
  WriteBlock(F, Buffer, 1, Check);
}

void ReadBlock(FileRef& F, void* Buffer, uint32_t Count, IoCheck Check) {
  if (Begin()) Transfer(F, Buffer, Count, false);
  if (int Watched = WatchedFile(F.Name); Watched >= 0 && F.Open && IoError == 0)
    WatchRead(Watched, F.Handle);
  Finish(Check, F.Name);
}

void WriteBlock(FileRef& F, const void* Buffer, uint32_t Count, IoCheck Check) {
  if (Begin()) Transfer(F, const_cast<void*>(Buffer), Count, true);
  Finish(Check, F.Name);
}

uint64_t FileSizeInRecords(FileRef& F, IoCheck Check) {
  uint64_t Records = 0;
  if (Begin()) {
    struct stat St;
    if (!F.Open) {
      Fail(ErrFileNotOpen);
    } else if (fstat(F.Handle, &St) != 0) {
      Fail(DosErrorOf(errno));
    } else {
      // Mended: the whole 64-bit size, so a file of 4 GiB or more is never taken for a
      // short one.
      Records = static_cast<uint64_t>(St.st_size) / F.RecordSize;
    }
  }
  Finish(Check, F.Name);
  return Records;
}

void CloseFile(FileRef& F, IoCheck Check) {
  if (Begin()) {
    if (!F.Open) {
      Fail(ErrFileNotOpen);
    } else {
      F.Open = false;
      if (close(F.Handle) != 0 && errno != EINTR) {
        Fail(ErrDiskWrite);
      } else if (F.Writable) {
        NotifyFilesChanged();
      }
    }
  }
  Finish(Check, F.Name);
}

void RenameFile(FileRef& F, std::string_view NewName, IoCheck Check) {
  std::string To(NewName);
  if (Begin()) {
    if (F.Open) {
      Fail(ErrAccessDenied);
    } else if (!Exists(F.Name)) {
      Fail(ErrFileNotFound);
    } else if (Exists(To)) {
      Fail(ErrAccessDenied);
    } else if (rename(F.Name.c_str(), To.c_str()) != 0) {
      Fail(DosErrorOf(errno));
    } else {
      WatchGoneAt(F.Name);
      F.Name = To;
      NotifyFilesChanged();
    }
  }
  Finish(Check, F.Name);
}

void EraseFile(FileRef& F, IoCheck Check) {
  if (Begin()) {
    struct stat St;
    if (F.Open) {
      Fail(ErrAccessDenied);
    } else if (lstat(F.Name.c_str(), &St) != 0) {
      Fail(DosErrorOf(errno));
    } else if (S_ISDIR(St.st_mode) || IsReadOnly(F.Name)) {
      Fail(ErrAccessDenied);
    } else if (unlink(F.Name.c_str()) != 0) {
      Fail(DosErrorOf(errno));
    } else {
      WatchGoneAt(F.Name);
      NotifyFilesChanged();
    }
  }
  Finish(Check, F.Name);
}

void SetFileAttributes(FileRef& F, uint8_t Attributes) {
  // A failure of this service is never reported, and leaves a pending code as it was.
  uint8_t Pending = IoError;
  if (!Begin()) {
    IoError = Pending;
    return;
  }
  // Mended: only a file of the game's own: a link's target or a file that has other names
  // (a hard link) belongs to someone else too, and keeps its permission bits.
  struct stat St;
  if (lstat(F.Name.c_str(), &St) != 0 || !S_ISREG(St.st_mode) || St.st_nlink != 1) return;
  mode_t Mode = St.st_mode & 07777;
  Mode = (Attributes & 1) ? (Mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (Mode | S_IWUSR);
  chmod(F.Name.c_str(), Mode);
}

uint8_t TakeIoError() {
  uint8_t Code = IoError;
  IoError = 0;
  return Code;
}

void CreateNewFile(FileRef& F, uint16_t RecordSize, IoCheck Check, std::string_view Avoid) {
  if (Begin()) {
    CloseQuietly(F);
    std::string Dir = DirectoryOf(F.Name);
    if (!Exists(Dir)) {
      Fail(ErrPathNotFound);
    } else if (!DirectoryWritable(Dir)) {
      Fail(ErrAccessDenied);
    } else {
      // Mended: a passing name is the game's own whatever stands there, but what is not
      // ours to remove (a folder, a pipe, a file the player's links lead to, the very file
      // being replaced) is passed by for the next name rather than failing the write.
      std::string First = F.Name;
      uint8_t Code = ErrAccessDenied;
      for (int Try = 0; Try < 10; ++Try) {
        std::string Name = Try == 0 ? First : First.substr(0, First.size() - 1) + char('0' + Try);
        // Mended: not only the file replaced but every link on the way to it is passed by:
        // a name the table or saved game leads through in another folder, where no link
        // beside it leads there, was removed as a leftover and the chain broken.
        if (IsOnTheWay(Name, Avoid) || !RemoveLeftover(Name)) continue;
        int Fd = open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (Fd < 0) {
          Code = DosErrorOf(errno);
          if (errno == EEXIST || errno == ELOOP) continue;
          break;
        }
        F.Name = Name;
        Adopt(F, Fd, RecordSize, true);
        break;
      }
      if (!F.Open) Fail(Code);
    }
  }
  Finish(Check, F.Name);
}

bool RemoveLeftover(std::string_view Name) {
  std::string Path(Name);
  struct stat St;
  if (lstat(Path.c_str(), &St) != 0) return errno == ENOENT;
  return !LinkedToFromItsFolder(Path) && RemoveSecondName(Path);
}

bool RemoveSecondName(std::string_view Name) {
  std::string Path(Name);
  struct stat St;
  if (lstat(Path.c_str(), &St) != 0) return errno == ENOENT;
  if (!S_ISREG(St.st_mode) && !S_ISLNK(St.st_mode)) return false;
  // A link goes, never what it leads to; a hard link loses this name only.
  if (unlink(Path.c_str()) != 0) return false;
  WatchGoneAt(Path);
  NotifyFilesChanged();
  return true;
}

bool IsOnTheWay(std::string_view Name, std::string_view Path) {
  struct stat N, H;
  if (Path.empty() || lstat(std::string(Name).c_str(), &N) != 0) return false;
  std::string Hop(Path);
  // As many hops as the kernel itself follows.
  for (int Hops = 0; Hops < 40; ++Hops) {
    if (lstat(Hop.c_str(), &H) != 0) return false;
    if (H.st_dev == N.st_dev && H.st_ino == N.st_ino) return true;
    if (!S_ISLNK(H.st_mode)) return false;
    char Text[4096];
    ssize_t Length = readlink(Hop.c_str(), Text, sizeof Text - 1);
    if (Length <= 0) return false;
    std::string To(Text, static_cast<size_t>(Length));
    Hop = To[0] == '/' ? To : Hop.substr(0, Hop.rfind('/') + 1) + To;
  }
  return false;
}

void FlushFile(FileRef& F, IoCheck Check) {
  if (Begin()) {
    if (!F.Open) {
      Fail(ErrFileNotOpen);
    } else if (fsync(F.Handle) != 0 && errno != EINVAL) {
      Fail(ErrDiskWrite);
    } else {
      NotifyFilesChanged();
    }
  }
  Finish(Check, F.Name);
}

void ReplaceFile(FileRef& F, std::string_view Target, IoCheck Check) {
  std::string Shown(Target);
  std::string From = F.Name;
  if (Begin()) {
    uint8_t Refused = 0;
    std::string To = WriteTargetOf(Target, &Refused);
    struct stat St, Ours, Now;
    bool Present = !To.empty() && lstat(To.c_str(), &St) == 0;
    if (To.empty()) {
      Fail(Refused);
    } else if (Present && (!S_ISREG(St.st_mode) || !(St.st_mode & S_IWUSR))) {
      Fail(ErrAccessDenied);
    } else if (F.Open && (fstat(F.Handle, &Ours) != 0 || lstat(F.Name.c_str(), &Now) != 0 ||
                          Now.st_dev != Ours.st_dev || Now.st_ino != Ours.st_ino)) {
      // The passing name no longer holds the file written: someone swapped it.
      Swapped(F, Shown);
    } else {
      // The new file is the old one's successor: it keeps the old one's permission bits.
      // A file set aside, which may be a link, keeps its own: a chmod would reach what a
      // link leads to.
      if (Present && F.Open) fchmod(F.Handle, St.st_mode & 0777);
      // A new file changes places with the old one rather than renaming over it, so that a
      // swap caught afterwards can be undone: the old file goes back whole.
      bool Exchanged = Present && F.Open && Exchange(F.Name, To);
      if (!Exchanged && rename(F.Name.c_str(), To.c_str()) != 0) {
        Fail(DosErrorOf(errno));
      } else if (F.Open && (lstat(To.c_str(), &Now) != 0 || Now.st_dev != Ours.st_dev ||
                            Now.st_ino != Ours.st_ino)) {
        // Mended: swapped between the check and the rename. What was put in the file's place
        // is not ours: it goes back where it came from, and nothing more is written, through
        // it or anywhere.
        if (Exchanged) {
          Exchange(F.Name, To);
        } else {
          rename(To.c_str(), F.Name.c_str());
        }
        // The target is a file, never a link: a link standing there now came through the
        // game's own rename while the swapping went on, and is taken out again.
        struct stat Back;
        if (lstat(To.c_str(), &Back) == 0 && S_ISLNK(Back.st_mode)) unlink(To.c_str());
        Swapped(F, Shown);
      } else {
        // The old file now stands under the passing name.
        if (Exchanged) unlink(F.Name.c_str());
        F.Name = Shown;
        // The rename itself must reach the disk too.
        SyncFolder(DirectoryOf(To));
        NotifyFilesChanged();
      }
    }
  }
  // In place: the new file open is now the target's, and a file set aside left its name.
  if (F.Name == Shown && From != Shown) {
    if (int Watched = WatchedFile(Shown); Watched >= 0 && F.Open) WatchWritten(Watched, F.Handle);
    if (!F.Open) WatchGoneAt(From);
  }
  Finish(Check, Shown);
}

void KeepOpenAs(FileRef& From, FileRef& To, uint16_t RecordSize) {
  CloseQuietly(To);
  To = From;
  To.RecordSize = RecordSize;
  lseek(To.Handle, 0, SEEK_SET);
  From.Open = false;
  From.Handle = -1;
}

bool FileExists(std::string_view Name) {
  return Exists(std::string(Name));
}

bool IsRegularFile(std::string_view Name) {
  struct stat St;
  return stat(std::string(Name).c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

bool IsReadOnlyFile(std::string_view Name) {
  return IsReadOnly(std::string(Name));
}

bool IsPlainFile(std::string_view Name) {
  struct stat St;
  return lstat(std::string(Name).c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

bool IsLinkedTo(std::string_view Name) {
  return LinkedToFromItsFolder(std::string(Name));
}

bool SameFile(std::string_view A, std::string_view B) {
  struct stat SA, SB;
  return stat(std::string(A).c_str(), &SA) == 0 && stat(std::string(B).c_str(), &SB) == 0 &&
         SA.st_dev == SB.st_dev && SA.st_ino == SB.st_ino;
}

int64_t FileKeptAt(std::string_view Name) {
  struct stat St;
  if (lstat(std::string(Name).c_str(), &St) != 0) return 0;
  return static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
}

void MarkKept(std::string_view Name) {
  utimensat(AT_FDCWD, std::string(Name).c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

void LockFolders(std::initializer_list<std::string_view> Dirs, std::string_view File) {
  UnlockFolder();
  // Always in one order, by device and inode, so two copies that lock the same two
  // folders can never each hold one and wait for the other.
  struct Held {
    int Fd;
    dev_t Dev;
    ino_t Ino;
  };
  std::vector<Held> Order;
  for (std::string_view Dir : Dirs) {
    std::string Path = Dir.empty() ? std::string(".") : std::string(Dir);
    int Fd = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat St;
    if (Fd < 0) continue;
    if (fstat(Fd, &St) != 0) {
      close(Fd);
      continue;
    }
    bool Known = false;
    for (const Held& H : Order) Known = Known || (H.Dev == St.st_dev && H.Ino == St.st_ino);
    if (Known) {
      close(Fd);
      continue;
    }
    Order.push_back({Fd, St.st_dev, St.st_ino});
  }
  std::sort(Order.begin(), Order.end(), [](const Held& A, const Held& B) {
    return A.Dev != B.Dev ? A.Dev < B.Dev : A.Ino < B.Ino;
  });
  if (!Order.empty()) NotifyFolderLock(true);
  timespec Start;
  clock_gettime(CLOCK_MONOTONIC, &Start);
  bool Told = false;
  for (const Held& H : Order) {
    // Mended: never given up, for a copy that goes on without the lock may lose another's
    // result; the player is told what the wait is for, and Ctrl+C still ends it.
    while (flock(H.Fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      timespec Now;
      clock_gettime(CLOCK_MONOTONIC, &Now);
      if (!Told &&
          (Now.tv_sec - Start.tv_sec) * 1000 + (Now.tv_nsec - Start.tv_nsec) / 1000000 >= 1000) {
        Told = true;
        Notify("another copy of Stavrek is writing " + std::string(File) + ": waiting for it");
      }
      timespec Step{0, 10'000'000};
      nanosleep(&Step, nullptr);
      if (Told) KeyWaiting(); // where a break is asked for
    }
    LockHandles.push_back(H.Fd);
  }
}

void UnlockFolder() {
  if (LockHandles.empty()) return;
  for (int Fd : LockHandles) close(Fd); // each lock goes with its last descriptor
  LockHandles.clear();
  NotifyFolderLock(false);
}

void InjectFileFault(uint32_t Nth, uint8_t Code) {
  FaultAt = Nth == 0 ? 0 : FileOperationCount + Nth;
  FaultCode = Code;
}

void SetProgramPathForTests(std::string_view Path) {
  ExecutablePath.clear();
  FallenBackFrom.clear();
  EffectivePath.assign(Path);
  PathsKnown = !Path.empty();
}
