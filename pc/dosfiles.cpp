// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// DOS file semantics on POSIX files.
//
// DOS's read-only attribute is the write bit that applies to the player here (the
// owner's for root), checked by us rather than left to the kernel, so a read-only file
// stays read-only even for root. Every name is found by a walk (filewalk.h), and every
// step after it works in the folder the walk holds, or on the open file.
#include "pc/dosfiles.h"

#include "pc/datafolder.h"
#include "pc/filewatch.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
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
std::string Cause; // IoCause

// The name of the lock file in each folder that copies of the game write in.
constexpr const char* LockName = "STAVREK.LCK";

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

// The words for a code that came with no error of the system's (the test seam's).
std::string WordsOf(uint8_t Code) {
  switch (Code) {
  case ErrFileNotFound: return "not there";
  case ErrPathNotFound: return "path not found";
  case ErrTooManyOpenFiles: return "too many open files";
  case ErrAccessDenied: return "access denied";
  case ErrDiskRead: return "disk error";
  case ErrDiskWrite: return "disk full";
  case ErrFileNotOpen: return "file not open";
  case ErrWriteProtected: return "read-only file system";
  case ErrDriveNotReady: return "drive not ready";
  default: return "disk error";
  }
}

void Fail(uint8_t Code, std::string Words = {}) {
  IoError = Code;
  Cause = Words.empty() ? WordsOf(Code) : std::move(Words);
}

void FailErrno(int Errno) {
  Fail(DosErrorOf(Errno), CauseOf(Errno));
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

// A walk that ended early, as a DOS code and words.
void FailWalk(const Found& W) {
  switch (W.Fault) {
  case WalkFault::StrangersLink: return Fail(ErrAccessDenied, "another user's link");
  case WalkFault::LeadsNowhere: return Fail(ErrPathNotFound, "a link that leads nowhere");
  case WalkFault::Missing: return Fail(ErrPathNotFound, "path not found");
  case WalkFault::TooManyLinks: return Fail(ErrPathNotFound, "too many links");
  case WalkFault::NotAFolder: return Fail(ErrPathNotFound, "path not found");
  case WalkFault::NotAName: return Fail(ErrPathNotFound, "not a file name");
  default: return FailErrno(W.Errno != 0 ? W.Errno : EIO);
  }
}

bool SameNode(const struct stat& A, const struct stat& B) {
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

bool ReadOnlyStatus(const struct stat& St) {
  return S_ISREG(St.st_mode) && !WritableFor(St);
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

std::string LastName(std::string_view Path) {
  std::string_view::size_type Slash = Path.rfind('/');
  return std::string(Slash == std::string_view::npos ? Path : Path.substr(Slash + 1));
}

std::string FolderPart(std::string_view Path) {
  std::string_view::size_type Slash = Path.rfind('/');
  return Slash == std::string_view::npos ? std::string() : std::string(Path.substr(0, Slash + 1));
}

// Mended: a folder, pipe, device or socket under a game's name is refused before it is
// opened, and again after (it may have been swapped in meanwhile); the open itself never
// waits, so a pipe cannot hang the game.
void OpenHost(FileRef& F, uint16_t RecordSize, bool Create, bool ToReplace = false) {
  CloseQuietly(F);
  // The page brings a file that another tab stored up to date before it is looked at.
  if (!Create) NotifyOpeningFile(F.Name);
  bool Write = Create || FileOpenMode != 0;
#ifdef __EMSCRIPTEN__
  // The page has no other users, and nothing swaps its names.
  constexpr bool CheckNode = false;
#else
  constexpr bool CheckNode = true;
#endif
  Found W = Walk(F.Name, Write || ToReplace ? Follow::ToChange : Follow::ToRead);
  if (!W) return FailWalk(W);
  if (W.Exists) {
    if (!S_ISREG(W.Status.st_mode)) return Fail(ErrAccessDenied, "not a file");
    if (Write && ReadOnlyStatus(W.Status)) return Fail(ErrAccessDenied, "read-only file");
  } else if (!Create) {
    return Fail(ErrFileNotFound, "not there");
  } else if (W.ThroughLink) {
    // A link that leads nowhere would create its target: never written through.
    return Fail(ErrPathNotFound, "a link that leads nowhere");
  } else if (!FolderWritable(W.In)) {
    return Fail(ErrAccessDenied, "read-only folder");
  }
  int Flags = Create ? (O_RDWR | O_CREAT) : (Write ? O_RDWR : O_RDONLY);
  int Fd = -1;
  if (int E = OpenIn(W.In, W.Name, Flags | O_NONBLOCK, 0666, Fd); E != 0) return FailErrno(E);
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode) ||
      (CheckNode && W.Exists && !SameNode(St, W.Status))) {
    close(Fd);
    return Fail(ErrAccessDenied, "not a file");
  }
  fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  if (Create && ftruncate(Fd, 0) != 0) {
    int Error = errno;
    close(Fd);
    return FailErrno(Error);
  }
  Adopt(F, Fd, RecordSize, Write);
  F.In = W.In;
  F.Leaf = W.Name;
}

void Transfer(FileRef& F, void* Buffer, uint32_t Count, bool Write) {
  if (!F.Open) return Fail(ErrFileNotOpen);
  if (Write && !F.Writable) return Fail(ErrAccessDenied, "opened for reading only");
  size_t Want = static_cast<size_t>(F.RecordSize) * Count;
  size_t Done = 0;
  auto* Bytes = static_cast<uint8_t*>(Buffer);
  int Error = 0;
  while (Done < Want) {
    ssize_t N = Write ? write(F.Handle, Bytes + Done, Want - Done)
                      : read(F.Handle, Bytes + Done, Want - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) Error = errno;
    if (N <= 0) break;
    Done += static_cast<size_t>(N);
  }
  if (Done == Want) return;
  if (Error != 0) return Fail(Write ? ErrDiskWrite : ErrDiskRead, CauseOf(Error));
  // A write that takes nothing and says nothing is a full disk; a read, the file's end.
  Fail(Write ? ErrDiskWrite : ErrDiskRead, Write ? CauseOf(ENOSPC) : "the file is too short");
}

// Whether another symbolic link in the folder of the name Leaf in In leads to it or
// through it: then whatever stands there is the player's, whatever its name says. Each
// link is followed hop by hop, so a link under Leaf that merely ends where another link
// ends is not counted: removing it takes nothing from the player.
bool LinkedToFromItsFolder(const Folder& In, const std::string& Leaf) {
  for (const std::string& Entry : NamesIn(In)) {
    if (Entry == Leaf) continue;
    Folder Dir = In;
    std::string Name = Entry;
    for (int Hops = 0; Hops < 40; ++Hops) {
      struct stat St;
      if (StatIn(Dir, Name, St) != 0 || !S_ISLNK(St.st_mode)) break;
      std::string Text;
      if (ReadLinkIn(Dir, Name, Text) != 0) break;
      Found Next = Walk(Text[0] == '/' ? Text : Dir.Path() + Text, Follow::Not);
      if (!Next) break;
      if (SameFolder(Next.In, In) && Next.Name == Leaf) return true;
      Dir = Next.In;
      Name = Next.Name;
    }
  }
  return false;
}

std::vector<int> LockHandles; // the lock files held, in the order taken

// A new file's passing name was swapped for something else before or during its rename:
// whatever stands under either name now is not the game's, and is neither written nor
// removed, so F is left bound to no name.
void Swapped(FileRef& F, const std::string& Shown) {
  CloseQuietly(F);
  F.Name.clear();
  F.Leaf.clear();
  Notify(Shown + " was being replaced when another program swapped its new file: " +
         "nothing more is written");
  Fail(ErrAccessDenied, "another program swapped the file being written");
}

// The passing name Base with ten unforeseeable letters before its extension.
std::string RandomPassingName(const std::string& Base) {
  std::string::size_type Dot = Base.rfind('.');
  if (Dot == std::string::npos) return Base + "-" + UnforeseeableWord();
  return Base.substr(0, Dot) + "-" + UnforeseeableWord() + Base.substr(Dot);
}

// Whether Name is one of the passing names of Base: Base itself, its stand-ins ending in
// 1 to 9, or a random one.
bool IsPassingNameOf(const std::string& Name, const std::string& Base) {
  if (Name == Base) return true;
  if (Name.size() == Base.size() && Name.compare(0, Base.size() - 1, Base, 0, Base.size() - 1) == 0)
    return Name.back() >= '1' && Name.back() <= '9';
  std::string::size_type Dot = Base.rfind('.');
  std::string Stem = Dot == std::string::npos ? Base : Base.substr(0, Dot);
  std::string Ext = Dot == std::string::npos ? std::string() : Base.substr(Dot);
  if (Name.size() != Stem.size() + 11 + Ext.size() || !Name.starts_with(Stem + "-") ||
      !Name.ends_with(Ext)) {
    return false;
  }
  for (size_t i = Stem.size() + 1; i < Stem.size() + 11; ++i) {
    char C = Name[i];
    if (!((C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9'))) return false;
  }
  return true;
}

// Whether the name Leaf in In is the file or link that Path names, or one that Path's
// links pass through or lead to, hop by hop, in whatever folder.
bool OnTheWay(const Folder& In, const std::string& Leaf, std::string_view Path) {
  struct stat N;
  if (Path.empty() || StatIn(In, Leaf, N) != 0) return false;
  Found Hop = Walk(Path, Follow::Not);
  for (int Hops = 0; Hops < 40 && Hop && Hop.Exists; ++Hops) {
    if (SameNode(Hop.Status, N)) return true;
    if (!S_ISLNK(Hop.Status.st_mode)) return false;
    std::string Text;
    if (ReadLinkIn(Hop.In, Hop.Name, Text) != 0) return false;
    Hop = Walk(Text[0] == '/' ? Text : Hop.In.Path() + Text, Follow::Not);
  }
  return false;
}

// Removes the leftover Leaf in In where it is ours: a file or a link of the player's that
// no other link in the folder leads to or through. True when it is gone or was never
// there.
bool RemoveOurLeftover(const Folder& In, const std::string& Leaf) {
  struct stat St;
  if (int E = StatIn(In, Leaf, St); E != 0) return E == ENOENT;
  if (!S_ISREG(St.st_mode) && !S_ISLNK(St.st_mode)) return false;
  // Mended: another user's file or link under a passing name is theirs, not a leftover.
  if (St.st_uid != geteuid()) return false;
  if (LinkedToFromItsFolder(In, Leaf)) return false;
  // A link goes, never what it leads to; a hard link loses this name only.
  if (UnlinkIn(In, Leaf) != 0) return false;
  NotifyFilesChanged();
  return true;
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
  ExecutablePath = ProgramFilePath();
  if (ExecutablePath.empty()) return;
  EffectivePath = ExecutablePath;
  std::string Dir = SplitPath(ExecutablePath);
  if (Found D = WalkToFolder(Dir, Follow::ToRead); D && FolderWritable(D.In)) return;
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
  if (Path.empty()) return Path;
  if (Found W = Walk(Path, Follow::Not); !W || W.Exists) return Path;
  std::string Dir = FolderPart(Path);
  std::string Base = LastName(Path);
  Found D = WalkToFolder(Dir, Follow::ToRead);
  if (!D) return Path;
  // The order of a folder's entries is the file system's; the choice must not be.
  std::string Best;
  for (const std::string& Entry : NamesIn(D.In)) {
    if (strcasecmp(Entry.c_str(), Base.c_str()) != 0) continue;
    if (Best.empty() || Entry < Best) Best = Entry;
  }
  return Best.empty() ? Path : Dir + Best;
}

bool LinkIsFollowable(std::string_view Link) {
  Found W = Walk(Link, Follow::Not);
  if (!W || !W.Exists || !S_ISLNK(W.Status.st_mode)) return true;
  return MayFollowForChange(W.Status, W.In.Status());
}

std::string WriteTargetOf(std::string_view Name, uint8_t* Refused) {
  uint8_t Ignored;
  uint8_t& Code = Refused ? *Refused : Ignored;
  Code = 0;
  // Mended: the kernel follows another user's link in a shared folder only for its owner or
  // the folder's; the game walks links itself, so it keeps that rule itself, at every hop
  // and for links to folders too: a link planted by someone else never decides where the
  // game writes.
  Found W = Walk(Name, Follow::ToChange);
  if (W.Fault == WalkFault::Missing) return std::string(Name);
  if (!W || (!W.Exists && W.ThroughLink)) {
    uint8_t Pending = IoError;
    if (!W) {
      FailWalk(W);
    } else {
      Fail(ErrPathNotFound, "a link that leads nowhere");
    }
    Code = IoError;
    IoError = Pending;
    return std::string();
  }
  return W.Path();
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
  F.In = Folder();
  F.Leaf.clear();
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

void OpenFileToReplace(FileRef& F, uint16_t RecordSize, IoCheck Check) {
  uint8_t Mode = FileOpenMode;
  FileOpenMode = 0;
  if (Begin()) OpenHost(F, RecordSize, false, true);
  FileOpenMode = Mode;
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
      FailErrno(errno);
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
        FailErrno(errno);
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
    Found From = Walk(F.Name, Follow::NotHere);
    Found Into = Walk(To, Follow::NotHere);
    if (F.Open) {
      Fail(ErrAccessDenied, "the file is open");
    } else if (!From) {
      FailWalk(From);
    } else if (!From.Exists) {
      Fail(ErrFileNotFound, "not there");
    } else if (!Into) {
      FailWalk(Into);
    } else if (Into.Exists) {
      Fail(ErrAccessDenied, "the name is taken");
    } else if (!SameFolder(From.In, Into.In)) {
      Fail(ErrAccessDenied, "not in one folder");
    } else if (int E = RenameIn(From.In, From.Name, Into.Name, Renaming::NoReplace);
               E != 0 && (E != EINVAL || (E = RenameIn(From.In, From.Name, Into.Name)) != 0)) {
      FailErrno(E);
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
    Found W = Walk(F.Name, Follow::NotHere);
    if (F.Open) {
      Fail(ErrAccessDenied, "the file is open");
    } else if (!W) {
      FailWalk(W);
    } else if (!W.Exists) {
      Fail(ErrFileNotFound, "not there");
    } else if (S_ISDIR(W.Status.st_mode) || ReadOnlyStatus(W.Status)) {
      Fail(ErrAccessDenied, S_ISDIR(W.Status.st_mode) ? "not a file" : "read-only file");
    } else if (int E = UnlinkIn(W.In, W.Name); E != 0) {
      FailErrno(E);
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
  // Mended: only a file of the game's own: another user's file, a link's target or a file
  // that has other names (a hard link) belongs to someone else too, and keeps its bits. The bits
  // are changed on the file opened, never by name, so a link swapped in meanwhile is never
  // followed.
  Found W = Walk(F.Name, Follow::NotHere);
  if (!W || !W.Exists || !S_ISREG(W.Status.st_mode) || W.Status.st_nlink != 1 ||
      W.Status.st_uid != geteuid()) {
    return;
  }
  int Fd = -1;
  if (OpenIn(W.In, W.Name, O_RDONLY | O_NONBLOCK, 0, Fd) != 0) return;
  struct stat St;
  if (fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_nlink == 1 && SameNode(St, W.Status)) {
    mode_t Mode = St.st_mode & 07777;
    Mode = (Attributes & 1) ? (Mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (Mode | S_IWUSR);
    fchmod(Fd, Mode);
  }
  close(Fd);
}

uint8_t TakeIoError() {
  uint8_t Code = IoError;
  IoError = 0;
  return Code;
}

const std::string& IoCause() {
  return Cause;
}

bool HasLeftovers(std::string_view Passing) {
  Found D = WalkToFolder(FolderPart(Passing), Follow::ToRead);
  if (!D) return false;
  std::string Base = LastName(Passing);
  for (const std::string& Entry : NamesIn(D.In)) {
    if (IsPassingNameOf(Entry, Base)) return true;
  }
  return false;
}

void RemoveLeftovers(std::string_view Passing, std::string_view Avoid) {
  Found D = WalkToFolder(FolderPart(Passing), Follow::ToChange);
  if (!D) return;
  std::string Base = LastName(Passing);
  // A leftover that another leftover leads to goes once that one has gone: passes until
  // one removes nothing (a chain of links is as long as the passing names at the most).
  bool Removed = true;
  for (int Pass = 0; Removed && Pass <= 12; ++Pass) {
    Removed = false;
    for (const std::string& Entry : NamesIn(D.In)) {
      // Mended: what the file replaced or either of the program's own files leads to or
      // through, in whatever folder, is passed by, whatever its name: the player's links
      // may lead there, where no link beside it does.
      if (IsPassingNameOf(Entry, Base) && !OnTheWay(D.In, Entry, Avoid) &&
          !OnTheWay(D.In, Entry, OwnFilePath(TableFile)) &&
          !OnTheWay(D.In, Entry, OwnFilePath(SavedGameFile)))
        Removed = RemoveOurLeftover(D.In, Entry) || Removed;
    }
  }
}

void CreateNewFile(FileRef& F, uint16_t RecordSize, IoCheck Check, std::string_view Avoid) {
  if (Begin()) {
    CloseQuietly(F);
    std::string Passing = F.Name;
    Found D = WalkToFolder(FolderPart(Passing), Follow::ToChange);
    if (!D) {
      FailWalk(D);
    } else if (!FolderWritable(D.In)) {
      Fail(ErrAccessDenied, "read-only folder");
    } else {
      RemoveLeftovers(Passing, Avoid);
      int Fd = -1;
      // Mended: the new file has no name while it is written where the system can, and
      // else one no one can foresee: another user's files under the passing names never
      // stop a write, and a write cut off leaves nothing behind.
      int E = OpenUnnamedIn(D.In, O_RDWR, 0666, Fd);
      std::string Leaf;
      if (E == EOPNOTSUPP) {
#ifdef __EMSCRIPTEN__
        // The browser's folder has no other users: the passing name and its stand-ins.
        std::string Base = LastName(Passing);
        for (int Try = 0; Try < 10; ++Try) {
          Leaf = Try == 0 ? Base : Base.substr(0, Base.size() - 1) + char('0' + Try);
          E = OpenIn(D.In, Leaf, O_RDWR | O_CREAT | O_EXCL, 0666, Fd);
          if (E != EEXIST && E != ELOOP) break;
        }
#else
        for (int Try = 0; Try < 10; ++Try) {
          Leaf = RandomPassingName(LastName(Passing));
          E = OpenIn(D.In, Leaf, O_RDWR | O_CREAT | O_EXCL, 0666, Fd);
          if (E != EEXIST) break;
        }
#endif
      }
      if (E != 0) {
        FailErrno(E);
      } else {
        // A file without a name is bound to the one it will be given: never the passing
        // name, where something not ours may stand that an erase of F must not reach.
        F.Name = D.In.Path() + (Leaf.empty() ? RandomPassingName(LastName(Passing)) : Leaf);
        F.In = D.In;
        F.Leaf = Leaf;
        Adopt(F, Fd, RecordSize, true);
      }
    }
  }
  Finish(Check, F.Name);
}

bool RemoveLeftover(std::string_view Name) {
  Found W = Walk(Name, Follow::NotHere);
  if (!W) return false;
  return RemoveOurLeftover(W.In, W.Name);
}

bool RemoveSecondName(std::string_view Name) {
  Found W = Walk(Name, Follow::NotHere);
  if (!W) return false;
  if (!W.Exists) return true;
  if (!S_ISREG(W.Status.st_mode) && !S_ISLNK(W.Status.st_mode)) return false;
  // A link goes, never what it leads to; a hard link loses this name only.
  if (UnlinkIn(W.In, W.Name) != 0) return false;
  WatchGoneAt(Name);
  NotifyFilesChanged();
  return true;
}

bool IsOnTheWay(std::string_view Name, std::string_view Path) {
  Found W = Walk(Name, Follow::Not);
  return W && W.Exists && OnTheWay(W.In, W.Name, Path);
}

void FlushFile(FileRef& F, IoCheck Check) {
  if (Begin()) {
    if (!F.Open) {
      Fail(ErrFileNotOpen);
    } else if (fsync(F.Handle) != 0 && errno != EINVAL) {
      FailErrno(errno);
    } else {
      NotifyFilesChanged();
    }
  }
  Finish(Check, F.Name);
}

namespace {

// Gives the open new file F a name in its folder where it has none yet: one no one can
// foresee.
int NameNewFile(FileRef& F) {
  if (!F.Leaf.empty()) return 0;
  std::string Leaf = LastName(F.Name);
  int E = EEXIST;
  for (int Try = 0; Try < 10 && E == EEXIST; ++Try) {
    // Another word in place of the last one where the name was taken meanwhile.
    if (Try > 0) Leaf.replace(Leaf.rfind('-') + 1, 10, UnforeseeableWord());
    E = NameUnnamedIn(F.Handle, F.In, Leaf);
    if (E == 0) F.Leaf = Leaf;
  }
  return E;
}

} // namespace

void ReplaceFile(FileRef& F, std::string_view Target, IoCheck Check) {
  std::string Shown(Target);
  std::string From = F.Name;
  if (Begin()) {
    Found T = Walk(Target, Follow::ToChange);
    if (!F.Open) {
      // A file set aside: found by its own name, as it stands (a link itself), never by
      // where an earlier open of it led.
      Found Own = Walk(F.Name, Follow::NotHere);
      F.In = Own && Own.Exists ? Own.In : Folder();
      F.Leaf = Own && Own.Exists ? Own.Name : std::string();
    }
    struct stat Ours {
    }, Now{};
    std::string Refusal;
    if (!T) {
      FailWalk(T);
    } else if (!T.Exists && T.ThroughLink) {
      Fail(ErrPathNotFound, "a link that leads nowhere");
    } else if (!F.In.Held() || !SameFolder(F.In, T.In)) {
      Fail(ErrAccessDenied, "not in the folder of the file replaced");
    } else if (T.Exists && !S_ISREG(T.Status.st_mode)) {
      Fail(ErrAccessDenied, "not a file");
    } else if (T.Exists &&
               !(Refusal = WhyNotReplaceable(LastName(Shown), T.Status, T.In.Status())).empty()) {
      Fail(ErrAccessDenied, Refusal);
    } else if (T.Exists && ReadOnlyStatus(T.Status)) {
      Fail(ErrAccessDenied, "read-only file");
    } else if (F.Open && (fstat(F.Handle, &Ours) != 0 || NameNewFile(F) != 0 ||
                          StatIn(F.In, F.Leaf, Now) != 0 || !SameNode(Now, Ours))) {
      // The passing name no longer holds the file written: someone swapped it.
      Swapped(F, Shown);
    } else if (!F.Open && F.Leaf.empty()) {
      Fail(ErrFileNotFound, "not there");
    } else {
      // The new file is the old one's successor: it keeps the old one's permission bits.
      // A file set aside, which may be a link, keeps its own.
      if (T.Exists && F.Open) fchmod(F.Handle, T.Status.st_mode & 0777);
      // A new file changes places with the old one rather than renaming over it, so that a
      // swap caught afterwards can be undone: the old file goes back whole.
      bool Exchanged =
          T.Exists && F.Open && RenameIn(T.In, F.Leaf, T.Name, Renaming::Exchange) == 0;
      int E = Exchanged ? 0 : RenameIn(T.In, F.Leaf, T.Name);
      if (E != 0) {
        if (F.Open) UnlinkIn(F.In, F.Leaf);
        if (F.Open) F.Leaf.clear();
        FailErrno(E);
      } else if (F.Open && (StatIn(T.In, T.Name, Now) != 0 || !SameNode(Now, Ours))) {
        // Mended: swapped between the check and the rename. What was put in the file's place
        // is not ours: it goes back where it came from, and nothing more is written, through
        // it or anywhere.
        if (Exchanged) {
          RenameIn(T.In, F.Leaf, T.Name, Renaming::Exchange);
        } else {
          RenameIn(T.In, T.Name, F.Leaf);
        }
        // The target is a file, never a link: a link standing there now came through the
        // game's own rename while the swapping went on, and is taken out again.
        struct stat Back;
        if (StatIn(T.In, T.Name, Back) == 0 && S_ISLNK(Back.st_mode)) UnlinkIn(T.In, T.Name);
        Swapped(F, Shown);
      } else {
        // The old file now stands under the passing name.
        if (Exchanged) UnlinkIn(T.In, F.Leaf);
        F.Name = Shown;
        F.Leaf = T.Name;
        // The rename itself must reach the disk too.
        SyncFolder(T.In);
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
  Found W = Walk(Name, Follow::Not);
  return W && W.Exists;
}

bool IsRegularFile(std::string_view Name) {
  Found W = Walk(Name, Follow::ToRead);
  return W && W.Exists && S_ISREG(W.Status.st_mode);
}

bool IsReadOnlyFile(std::string_view Name) {
  Found W = Walk(Name, Follow::ToRead);
  return W && W.Exists && ReadOnlyStatus(W.Status);
}

bool IsPlainFile(std::string_view Name) {
  Found W = Walk(Name, Follow::Not);
  return W && W.Exists && S_ISREG(W.Status.st_mode);
}

bool IsLinkedTo(std::string_view Name) {
  Found W = Walk(Name, Follow::Not);
  return W && LinkedToFromItsFolder(W.In, W.Name);
}

std::string WhyNotReplaceableFile(std::string_view Name) {
  Found W = Walk(Name, Follow::ToChange);
  if (!W || !W.Exists) return {};
  return WhyNotReplaceable(LastName(Name), W.Status, W.In.Status());
}

std::string FileStamp(std::string_view Name) {
  Found W = Walk(Name, Follow::ToRead);
  if (!W || !W.Exists) return {};
  const struct stat& S = W.Status;
  return std::to_string(S.st_dev) + ":" + std::to_string(S.st_ino) + ":" +
         std::to_string(S.st_size) + ":" + std::to_string(S.st_mtim.tv_sec) + "." +
         std::to_string(S.st_mtim.tv_nsec) + ":" + std::to_string(S.st_ctim.tv_sec) + "." +
         std::to_string(S.st_ctim.tv_nsec);
}

bool SameFile(std::string_view A, std::string_view B) {
  Found FA = Walk(A, Follow::ToRead), FB = Walk(B, Follow::ToRead);
  return FA && FB && FA.Exists && FB.Exists && SameNode(FA.Status, FB.Status);
}

int64_t FileKeptAt(std::string_view Name) {
  Found W = Walk(Name, Follow::Not);
  if (!W || !W.Exists) return 0;
  return static_cast<int64_t>(W.Status.st_mtim.tv_sec) * 1000000000 + W.Status.st_mtim.tv_nsec;
}

void MarkKept(std::string_view Name) {
  if (Found W = Walk(Name, Follow::NotHere); W && W.Exists) TouchIn(W.In, W.Name);
}

namespace {

// The lock file of the folder In, open for writing, in Fd; 0, or why it cannot be used.
// Made where it is missing, with the folder's write bits, so that whoever may change the
// folder's files may take it.
std::string OpenLockFile(const Folder& In, int& Fd) {
  Fd = -1;
#if defined(__EMSCRIPTEN__)
  // The page's tabs share one lock of the page's own, which the host takes when told of
  // the folder's lock: no lock file is kept in the browser's storage.
  int E = OpenFolder(In, Fd);
  return E == 0 ? std::string() : CauseOf(E);
#else
  int E = OpenIn(In, LockName, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK, 0600, Fd);
  if (E == 0) {
    mode_t Dir = In.Status().st_mode;
    mode_t Mode = S_IRUSR | S_IWUSR | ((Dir & S_IWGRP) ? (S_IRGRP | S_IWGRP) : 0) |
                  ((Dir & S_IWOTH) ? (S_IROTH | S_IWOTH) : 0);
    fchmod(Fd, Mode);
  } else if (E == EEXIST) {
    E = OpenIn(In, LockName, O_RDWR | O_NONBLOCK, 0, Fd);
  }
  if (E != 0) return CauseOf(E);
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    close(Fd);
    Fd = -1;
    return "not a file";
  }
  return {};
#endif
}

// 0 once the write lock on Fd is held, EAGAIN while another holds it, else the error.
int TryLock(int Fd) {
#if defined(__EMSCRIPTEN__)
  // The tabs' lock is the host's (above); the browser's file system has no other.
  return flock(Fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
#else
  struct flock L {};
  L.l_type = F_WRLCK;
  L.l_whence = SEEK_SET;
  if (fcntl(Fd, F_OFD_SETLK, &L) == 0) return 0;
  return errno == EACCES ? EAGAIN : errno;
#endif
}

} // namespace

void LockFolders(std::initializer_list<std::string_view> Dirs, std::string_view File) {
  UnlockFolder();
  // Always in one order, by device and inode, so two copies that lock the same two
  // folders can never each hold one and wait for the other.
  struct Held {
    Folder In;
    dev_t Dev;
    ino_t Ino;
  };
  std::vector<Held> Order;
  for (std::string_view Dir : Dirs) {
    Found D = WalkToFolder(Dir, Follow::ToChange);
    if (!D) continue;
    const struct stat& St = D.In.Status();
    bool Known = false;
    for (const Held& H : Order) Known = Known || (H.Dev == St.st_dev && H.Ino == St.st_ino);
    if (!Known) Order.push_back({D.In, St.st_dev, St.st_ino});
  }
  std::sort(Order.begin(), Order.end(), [](const Held& A, const Held& B) {
    return A.Dev != B.Dev ? A.Dev < B.Dev : A.Ino < B.Ino;
  });
  if (!Order.empty()) NotifyFolderLock(true);
  timespec Start;
  clock_gettime(CLOCK_MONOTONIC, &Start);
  bool Told = false;
  for (const Held& H : Order) {
    // A folder the player cannot change holds nothing the game will write.
    if (!FolderWritable(H.In)) continue;
    int Fd = -1;
    if (std::string Why = OpenLockFile(H.In, Fd); !Why.empty()) {
      Notify("the lock file " + H.In.Path() + LockName + " cannot be used (" + Why + "): writing " +
             std::string(File) + " without waiting for other copies");
      continue;
    }
    // Mended: never given up, for a copy that goes on without the lock may lose another's
    // result; the player is told what the wait is for, and a break still ends it.
    int E;
    while ((E = TryLock(Fd)) == EAGAIN || E == EINTR) {
      timespec Now;
      clock_gettime(CLOCK_MONOTONIC, &Now);
      if (!Told &&
          (Now.tv_sec - Start.tv_sec) * 1000 + (Now.tv_nsec - Start.tv_nsec) / 1000000 >= 1000) {
        Told = true;
        Notify("another copy of Stavrek is writing " + std::string(File) + ": waiting for it");
      }
      timespec Step{0, 10'000'000};
      nanosleep(&Step, nullptr);
      // A break ends the wait: Ctrl+C at once, a host's own (a script's, a window's) once
      // the wait is told, when the host is asked for keys.
      CheckBreak();
      if (Told) LookForBreak();
    }
    if (E != 0) {
      close(Fd);
      Notify("the lock file " + H.In.Path() + LockName + " cannot be locked (" + CauseOf(E) +
             "): writing " + std::string(File) + " without waiting for other copies");
      continue;
    }
    LockHandles.push_back(Fd);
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
