// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The walk from descriptors: each name is opened with O_PATH | O_NOFOLLOW relative to the
// folder held before it, so what is checked is what is used. The browser's file system
// has no such descriptors and no other users: there the same steps go by the walked path.
#include "pc/filewalk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

#if defined(__EMSCRIPTEN__)
#define STAVREK_PATH_STEPS 1
#elif !defined(O_PATH)
#error "the walk needs O_PATH"
#endif

// The state that copies of a Folder share. Holders starts at 1 for the Folder that Make builds, so
// taking a fresh Hold needs no increment. The count is a plain int, so copies of one Folder must
// not be made or dropped on several threads at once. Status is taken when the folder is reached
// and not refreshed afterwards.
struct Folder::Hold {
  int Fd = -1;
  std::string Path;
  struct stat Status {};
  mutable int Holders = 1;
  ~Hold() {
    if (Fd >= 0) close(Fd);
  }
};

Folder::Folder(const Folder& Other) : H(Other.H) {
  if (H) ++H->Holders;
}

Folder::Folder(Folder&& Other) noexcept : H(std::exchange(Other.H, nullptr)) {}

// Copies first, then swaps: the old Hold leaves with Copy, so assigning a Folder to itself cannot
// drop the last holder before it is counted again.
Folder& Folder::operator=(const Folder& Other) {
  Folder Copy(Other);
  std::swap(H, Copy.H);
  return *this;
}

// Gone takes the old Hold and gives it up on return, after H already has its new value.
Folder& Folder::operator=(Folder&& Other) noexcept {
  Folder Gone(std::move(*this));
  H = std::exchange(Other.H, nullptr);
  return *this;
}

Folder::~Folder() {
  if (H && --H->Holders == 0) delete H;
}

namespace {

const std::string NoPath;
const struct stat NoStatus {};

// As many links as the kernel itself follows in one lookup.
constexpr int MostLinks = 40;

// A folder's Path is either empty (the current folder) or ends in "/", so a name can simply be
// appended: "a/b/" and "x" give "a/b/x", and "" and "x" give "x".
std::string Within(const Folder& In, std::string_view Name) {
  std::string P = In.Path().empty() ? std::string() : In.Path();
  return P + std::string(Name);
}

// The system calls refuse an empty path, so the current folder has to be spelled "." when it is
// named by itself.
[[maybe_unused]] std::string FolderText(const Folder& In) {
  return In.Path().empty() ? std::string(".") : In.Path();
}

} // namespace

const std::string& Folder::Path() const {
  return H ? H->Path : NoPath;
}

const struct stat& Folder::Status() const {
  return H ? H->Status : NoStatus;
}

// An inode number is unique just within its device, so both must match. An empty Folder equals
// nothing, not even another empty one.
bool SameFolder(const Folder& A, const Folder& B) {
  return A.H && B.H && A.H->Status.st_dev == B.H->Status.st_dev &&
         A.H->Status.st_ino == B.H->Status.st_ino;
}

// -1 for an empty Folder is not AT_FDCWD, so a relative lookup from it fails with EBADF instead of
// landing in the current folder.
int HandleOf(const Folder& F) {
  return F.H ? F.H->Fd : -1;
}

// Applied whatever the folder's mode. For player 1000, a link of user 1001 in a folder owned by
// root is refused, while root's own link there is followed.
bool MayFollowForChange(const struct stat& Link, const struct stat& Dir) {
  return Link.st_uid == geteuid() || Link.st_uid == Dir.st_uid;
}

// Run drives the walk; Start, Parent, Step and LinkText each take one move, by descriptor or by
// path depending on the build. Make is where a folder reached becomes a Folder that others can
// hold.
struct Walker {
  // Fd passes to the new Folder, whose last holder closes it; the caller must not close it after
  // this.
  static Folder Make(int Fd, std::string Path, const struct stat& St) {
    auto* H = new Folder::Hold();
    H->Fd = Fd;
    H->Path = std::move(Path);
    H->Status = St;
    return Folder(H);
  }

#ifndef STAVREK_PATH_STEPS
  // The folder Name in the folder At, held open (O_PATH) with its status.
  static bool OpenHeld(int At, const char* Name, int& Fd, struct stat& St, int& Error) {
    // O_PATH needs no read permission on the folder itself, so a folder that may be searched but
    // not listed can still be walked through. O_DIRECTORY turns anything else into ENOTDIR.
    Fd = openat(At, Name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) return Error = errno, false;
    if (fstat(Fd, &St) == 0) return true;
    // Saved before close, which may overwrite errno.
    Error = errno;
    close(Fd);
    Fd = -1;
    return false;
  }
#endif

  // The root or the current folder.
  static bool Start(bool Root, Folder& Out, int& Error) {
    const char* Text = Root ? "/" : ".";
#ifdef STAVREK_PATH_STEPS
    int Fd = -1;
    struct stat St;
    if (stat(Text, &St) != 0) return Error = errno, false;
#else
    int Fd = -1;
    struct stat St;
    if (!OpenHeld(AT_FDCWD, Text, Fd, St, Error)) return false;
#endif
    // The current folder gets an empty Path, so everything found below it keeps a relative text.
    Out = Make(Fd, Root ? "/" : "", St);
    return true;
  }

  // Moves Cur up one folder and keeps its text in step. "a/b/" becomes "a/", "a/" becomes "", ""
  // becomes "../" and "../" becomes "../../". Cutting the last name off is right because links are
  // replaced by their text during the walk, so the names in Path are those of real folders. The
  // root is its own parent.
  static bool Parent(Folder& Cur, int& Error) {
    std::string P = Cur.Path();
    if (P == "/") return true;
    std::string Up;
    if (P.empty() || P.ends_with("../")) {
      Up = P + "../";
    } else {
      // The search starts before the closing "/": in "a/b/" it starts at index 2 and finds the
      // slash at 1.
      std::string::size_type Slash = P.rfind('/', P.size() - 2);
      Up = Slash == std::string::npos ? std::string() : P.substr(0, Slash + 1);
    }
#ifdef STAVREK_PATH_STEPS
    struct stat St;
    if (stat((P + "..").c_str(), &St) != 0) return Error = errno, false;
    Cur = Make(-1, Up, St);
#else
    int Fd = -1;
    struct stat St;
    if (!OpenHeld(HandleOf(Cur), "..", Fd, St, Error)) return false;
    Cur = Make(Fd, Up, St);
#endif
    return true;
  }

  // One name in Cur: its status, and a descriptor of it (O_PATH, the link itself where it
  // is one) in Fd. 0 or the error.
  static int Step(const Folder& Cur, const std::string& Name, struct stat& St, int& Fd) {
#ifdef STAVREK_PATH_STEPS
    Fd = -1;
    return lstat(Within(Cur, Name).c_str(), &St) == 0 ? 0 : errno;
#else
    // With both O_PATH and O_NOFOLLOW a link is opened itself instead of failing with ELOOP, and a
    // pipe or device is not really opened, so nothing waits or is triggered.
    Fd = openat(HandleOf(Cur), Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0) return errno;
    if (fstat(Fd, &St) != 0) {
      int Error = errno;
      close(Fd);
      Fd = -1;
      return Error;
    }
    return 0;
#endif
  }

  // Reads the link's text into Text; 0 or the error. Text is left alone on failure.
  static int LinkText(const Folder& Cur, const std::string& Name, int Fd, std::string& Text) {
    char Buffer[4096];
#ifdef STAVREK_PATH_STEPS
    (void)Fd;
    ssize_t N = readlink(Within(Cur, Name).c_str(), Buffer, sizeof Buffer);
#else
    (void)Cur;
    (void)Name;
    // The empty name reads the link that Fd holds, so the text belongs to the very link whose
    // owner was checked, even if the name has been swapped since.
    ssize_t N = readlinkat(Fd, "", Buffer, sizeof Buffer);
#endif
    if (N < 0) return errno;
    // readlink cuts a long text without saying so, so a full buffer counts as cut. An empty text
    // is refused too, which lets Run look at the first and last characters of Text.
    if (N == 0 || static_cast<size_t>(N) >= sizeof Buffer) return ENAMETOOLONG;
    Text.assign(Buffer, static_cast<size_t>(N));
    return 0;
  }

  static void Push(std::deque<std::string>& Todo, std::string_view Path) {
    std::vector<std::string> Names;
    std::string_view::size_type At = 0;
    while (At <= Path.size()) {
      std::string_view::size_type Slash = Path.find('/', At);
      if (Slash == std::string_view::npos) Slash = Path.size();
      if (Slash > At) Names.emplace_back(Path.substr(At, Slash - At));
      At = Slash + 1;
    }
    Todo.insert(Todo.begin(), Names.begin(), Names.end());
  }

  static Found Run(std::string_view Path, Follow How, bool ToFolder) {
    Found R;
    // A failed result keeps no folder and no name, so a caller cannot go on with a place reached
    // halfway.
    auto Fail = [&](WalkFault Fault, int Error, std::string Where) {
      R.Fault = Fault;
      R.Errno = Error;
      R.Where = std::move(Where);
      R.In = Folder();
      R.Name.clear();
      return R;
    };
    if (!ToFolder && (Path.empty() || Path.back() == '/')) return Fail(WalkFault::NotAName, 0, "");
    Folder Cur;
    int Error = 0;
    if (!Start(!Path.empty() && Path[0] == '/', Cur, Error)) {
      return Fail(WalkFault::System, Error, "");
    }
    std::deque<std::string> Todo;
    Push(Todo, Path);
    // The closing "." makes every real name a folder on the way, so a last link is followed
    // whatever How says, and an empty path gives the current folder.
    if (ToFolder) Todo.push_back(".");
    int Links = 0;
    bool LastFromLink = false;
    while (!Todo.empty()) {
      std::string Name = std::move(Todo.front());
      Todo.pop_front();
      bool Last = Todo.empty();
      if (Name == "." || Name == "..") {
        // "." and ".." name a folder, not an entry in one, so a path to a file cannot end in them.
        if (Last && !ToFolder) return Fail(WalkFault::NotAName, 0, std::string(Path));
        if (Name == ".." && !Parent(Cur, Error)) {
          return Fail(WalkFault::System, Error, Cur.Path());
        }
        if (Last) {
          R.In = Cur;
          return R;
        }
        continue;
      }
      struct stat St;
      int Fd = -1;
      if (int E = Step(Cur, Name, St, Fd); E != 0) {
        // A missing last name is a result, not a fault: In and Name say where a new file would go.
        // With ThroughLink set, it is the end of a link that leads to nothing.
        if (E == ENOENT && Last && !ToFolder) {
          R.In = Cur;
          R.Name = Name;
          R.ThroughLink = LastFromLink;
          return R;
        }
        if (E == ENOENT) {
          // Once a link has been followed, the missing folder may come from the link's text and
          // not from the path given, hence the different fault.
          return Fail(Links > 0 ? WalkFault::LeadsNowhere : WalkFault::Missing, E,
                      Within(Cur, Name));
        }
        if (E == ENOTDIR) return Fail(WalkFault::NotAFolder, E, Within(Cur, Name));
        return Fail(WalkFault::System, E, Within(Cur, Name));
      }
      // These two leave a link in the last place alone. Links in the folders before it are still
      // followed, and for NotHere still checked for their owner.
      bool AsItIs = How == Follow::Not || How == Follow::NotHere;
      if (S_ISLNK(St.st_mode) && !(Last && !ToFolder && AsItIs)) {
        std::string Where = Within(Cur, Name);
        bool ForChange = How == Follow::ToChange || How == Follow::NotHere;
        if (ForChange && !MayFollowForChange(St, Cur.Status())) {
          if (Fd >= 0) close(Fd);
          Found F = Fail(WalkFault::StrangersLink, EACCES, Where);
          F.LinkOwner = St.st_uid;
          return F;
        }
        std::string Text;
        // The count goes up before the text is read, so 40 links pass and the 41st gives ELOOP;
        // this also ends a link that leads to itself.
        int E = ++Links > MostLinks ? ELOOP : LinkText(Cur, Name, Fd, Text);
        if (Fd >= 0) close(Fd);
        if (E != 0) return Fail(E == ELOOP ? WalkFault::TooManyLinks : WalkFault::System, E, Where);
        if (Text[0] == '/' && !Start(true, Cur, Error)) return Fail(WalkFault::System, Error, "");
        // A link that was the last name leads to what becomes the last name, however many
        // folders its text goes through first.
        LastFromLink = LastFromLink || Last;
        // Push drops a trailing slash, so a link to "d/" would pass for one to a file "d". As
        // "d/." it ends in NotAName.
        if (Last && !ToFolder && Text.back() == '/') Text += '.';
        Push(Todo, Text);
        continue;
      }
      if (Last && !ToFolder) {
        // Just the folder stays held; the name may change after this, and Status tells what it was
        // when checked.
        if (Fd >= 0) close(Fd);
        R.In = Cur;
        R.Name = Name;
        R.Exists = true;
        R.ThroughLink = LastFromLink;
        R.Status = St;
        return R;
      }
      if (!S_ISDIR(St.st_mode)) {
        if (Fd >= 0) close(Fd);
        return Fail(WalkFault::NotAFolder, ENOTDIR, Within(Cur, Name));
      }
      std::string Next = Within(Cur, Name) + "/";
      // Fd now belongs to Cur, and the folder before it is let go unless another Folder shares it.
      Cur = Make(Fd, std::move(Next), St);
    }
    R.In = Cur;
    return R;
  }
};

Found Walk(std::string_view Path, Follow How) {
  return Walker::Run(Path, How, false);
}

Found WalkToFolder(std::string_view Path, Follow How) {
  return Walker::Run(Path, How, true);
}

// ---- Steps ---------------------------------------------------------------------------

namespace {

// Rejects whatever could leave the folder it is looked up in: a slash, "." or "..".
bool IsPlainName(std::string_view Name) {
  return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string_view::npos;
}

} // namespace

// Returns from the function that uses it, so it fits functions that return an error number and
// must come before anything is opened.
#define STAVREK_NAME_CHECK(Name)                                                                   \
  if (!IsPlainName(Name)) return EINVAL

int StatIn(const Folder& In, std::string_view Name, struct stat& Status) {
  STAVREK_NAME_CHECK(Name);
  std::string N(Name);
#ifdef STAVREK_PATH_STEPS
  return lstat(Within(In, N).c_str(), &Status) == 0 ? 0 : errno;
#else
  return fstatat(HandleOf(In), N.c_str(), &Status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
#endif
}

int OpenIn(const Folder& In, std::string_view Name, int Flags, mode_t Mode, int& Fd) {
  STAVREK_NAME_CHECK(Name);
  std::string N(Name);
#ifdef STAVREK_PATH_STEPS
  Fd = open(Within(In, N).c_str(), Flags | O_NOFOLLOW | O_CLOEXEC, Mode);
#else
  // O_NOFOLLOW makes a link put there after the walk fail with ELOOP instead of being followed.
  // The caller owns Fd.
  Fd = openat(HandleOf(In), N.c_str(), Flags | O_NOFOLLOW | O_CLOEXEC, Mode);
#endif
  return Fd >= 0 ? 0 : errno;
}

int OpenUnnamedIn(const Folder& In, int Flags, mode_t Mode, int& Fd) {
#if defined(O_TMPFILE) && !defined(STAVREK_PATH_STEPS)
  // Named later through /proc: without it the file could never be given a name.
  if (access("/proc/self/fd", X_OK) != 0) return EOPNOTSUPP;
  Fd = openat(HandleOf(In), ".", O_TMPFILE | Flags | O_CLOEXEC, Mode);
  if (Fd >= 0) return 0;
  // Only a file system or a kernel without such files says so.
  if (errno == EISDIR || errno == EINVAL) return EOPNOTSUPP;
  return errno;
#else
  (void)In;
  (void)Flags;
  (void)Mode;
  Fd = -1;
  return EOPNOTSUPP;
#endif
}

int NameUnnamedIn(int Fd, const Folder& In, std::string_view Name) {
  STAVREK_NAME_CHECK(Name);
#if defined(O_TMPFILE) && !defined(STAVREK_PATH_STEPS)
  std::string Self = "/proc/self/fd/" + std::to_string(Fd);
  std::string N(Name);
  // AT_SYMLINK_FOLLOW goes through the /proc entry to the open file itself. linkat does not
  // replace: a name already taken gives EEXIST.
  return linkat(AT_FDCWD, Self.c_str(), HandleOf(In), N.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                         : errno;
#else
  (void)Fd;
  (void)In;
  return EOPNOTSUPP;
#endif
}

// Renames within one folder. Replace overwrites To, Exchange swaps the two names, and the
// remaining way fails with EEXIST when To is there.
int RenameIn(const Folder& In, std::string_view From, std::string_view To, Renaming How) {
  STAVREK_NAME_CHECK(From);
  STAVREK_NAME_CHECK(To);
  std::string A(From), B(To);
#ifdef STAVREK_PATH_STEPS
  if (How != Renaming::Replace) return EINVAL;
  return rename(Within(In, A).c_str(), Within(In, B).c_str()) == 0 ? 0 : errno;
#else
  int Fd = HandleOf(In);
  if (How == Renaming::Replace) return renameat(Fd, A.c_str(), Fd, B.c_str()) == 0 ? 0 : errno;
#if defined(RENAME_EXCHANGE) && defined(RENAME_NOREPLACE)
  unsigned Flags = How == Renaming::Exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  if (renameat2(Fd, A.c_str(), Fd, B.c_str(), Flags) == 0) return 0;
  // A file system that lacks these flags answers EINVAL, so an old kernel's ENOSYS is turned into
  // the same code, and callers have one to test for.
  return errno == ENOSYS ? EINVAL : errno;
#else
  return EINVAL;
#endif
#endif
}

int UnlinkIn(const Folder& In, std::string_view Name) {
  STAVREK_NAME_CHECK(Name);
  std::string N(Name);
#ifdef STAVREK_PATH_STEPS
  return unlink(Within(In, N).c_str()) == 0 ? 0 : errno;
#else
  return unlinkat(HandleOf(In), N.c_str(), 0) == 0 ? 0 : errno;
#endif
}

int LinkIn(const Folder& In, std::string_view From, std::string_view To) {
  STAVREK_NAME_CHECK(From);
  STAVREK_NAME_CHECK(To);
  std::string A(From), B(To);
#ifdef STAVREK_PATH_STEPS
  return link(Within(In, A).c_str(), Within(In, B).c_str()) == 0 ? 0 : errno;
#else
  // Without AT_SYMLINK_FOLLOW a link gets a second name itself, not the file it leads to.
  return linkat(HandleOf(In), A.c_str(), HandleOf(In), B.c_str(), 0) == 0 ? 0 : errno;
#endif
}

int ReadLinkIn(const Folder& In, std::string_view Name, std::string& Text) {
  STAVREK_NAME_CHECK(Name);
  std::string N(Name);
  char Buffer[4096];
#ifdef STAVREK_PATH_STEPS
  ssize_t Length = readlink(Within(In, N).c_str(), Buffer, sizeof Buffer);
#else
  ssize_t Length = readlinkat(HandleOf(In), N.c_str(), Buffer, sizeof Buffer);
#endif
  if (Length < 0) return errno;
  if (Length == 0 || static_cast<size_t>(Length) >= sizeof Buffer) return ENAMETOOLONG;
  Text.assign(Buffer, static_cast<size_t>(Length));
  return 0;
}

// Sets both times to now, on the link itself where Name is one.
int TouchIn(const Folder& In, std::string_view Name) {
  STAVREK_NAME_CHECK(Name);
  std::string N(Name);
#ifdef STAVREK_PATH_STEPS
  return utimensat(AT_FDCWD, Within(In, N).c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
#else
  return utimensat(HandleOf(In), N.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
#endif
}

int MakeFolderIn(const Folder& In, std::string_view Name, mode_t Mode) {
  STAVREK_NAME_CHECK(Name);
  std::string N(Name);
#ifdef STAVREK_PATH_STEPS
  return mkdir(Within(In, N).c_str(), Mode) == 0 ? 0 : errno;
#else
  return mkdirat(HandleOf(In), N.c_str(), Mode) == 0 ? 0 : errno;
#endif
}

// The names in no set order, without "." and "..". A folder that cannot be read gives an empty
// list, just as an empty one does.
std::vector<std::string> NamesIn(const Folder& In) {
  std::vector<std::string> Names;
#ifdef STAVREK_PATH_STEPS
  DIR* D = opendir(FolderText(In).c_str());
#else
  // The held descriptor is O_PATH and cannot be read, so the folder is opened once more through
  // it.
  int Fd = openat(HandleOf(In), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* D = Fd < 0 ? nullptr : fdopendir(Fd);
  // fdopendir takes Fd over when it succeeds, and closedir then closes it; it is closed here just
  // when that failed.
  if (!D && Fd >= 0) close(Fd);
#endif
  if (!D) return Names;
  while (dirent* E = readdir(D)) {
    std::string_view N = E->d_name;
    if (N != "." && N != "..") Names.emplace_back(N);
  }
  closedir(D);
  return Names;
}

// Gives a real descriptor, for uses that an O_PATH one does not allow; the caller closes it.
int OpenFolder(const Folder& In, int& Fd) {
#ifdef STAVREK_PATH_STEPS
  Fd = open(FolderText(In).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#else
  Fd = openat(HandleOf(In), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  return Fd >= 0 ? 0 : errno;
}

int SyncFolder(const Folder& In) {
#ifdef STAVREK_PATH_STEPS
  int Fd = open(FolderText(In).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#else
  int Fd = openat(HandleOf(In), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  if (Fd < 0) return errno;
  // EINVAL means the file system cannot sync a folder, which is no failure of the write and counts
  // as done.
  int Result = fsync(Fd) == 0 || errno == EINVAL ? 0 : errno;
  close(Fd);
  return Result;
}

// Mended: a folder on a read-only file system counts as one that cannot be written, for
// root too, whose access checks ignore the permission bits but not the mount.
bool FolderWritable(const Folder& In) {
  if (!In.Held()) return false;
  struct statvfs Fs;
#ifdef STAVREK_PATH_STEPS
  if (statvfs(FolderText(In).c_str(), &Fs) == 0 && (Fs.f_flag & ST_RDONLY)) return false;
  if (geteuid() == 0) return (In.Status().st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  return access(FolderText(In).c_str(), W_OK) == 0;
#else
  // If the file system cannot be asked, the permission check below decides alone.
  if (fstatvfs(HandleOf(In), &Fs) == 0 && (Fs.f_flag & ST_RDONLY)) return false;
  // For root, one write bit of the three is enough, so a folder of mode 0555 counts as not
  // writable though the kernel would let root write there.
  if (geteuid() == 0) return (In.Status().st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  // AT_EACCESS asks for the effective user, the one the kernel checks when a file is made; plain
  // access asks for the real one.
  return faccessat(HandleOf(In), ".", W_OK, AT_EACCESS) == 0;
#endif
}

// Changes the current folder of the whole process. Folders found earlier by a relative path keep
// their descriptors, but their Path text no longer leads to them.
int EnterFolder(const Folder& In) {
#ifdef STAVREK_PATH_STEPS
  return chdir(FolderText(In).c_str()) == 0 ? 0 : errno;
#else
  return fchdir(HandleOf(In)) == 0 ? 0 : errno;
#endif
}

// Behaves like open: a descriptor the caller closes, or -1 with errno set.
int OpenForReading(std::string_view Path) {
  Found F = Walk(Path, Follow::ToRead);
  if (!F) {
    // Some faults, such as a path that ends in "/", carry no error number; they are given as
    // ENOENT so that errno is never 0 on failure.
    errno = F.Errno != 0 ? F.Errno : ENOENT;
    return -1;
  }
  if (!F.Exists) {
    errno = ENOENT;
    return -1;
  }
  int Fd = -1;
  // Never waits on a pipe's writer: a pipe is a script's usual way in, and is opened as
  // the kernel would, through the name the walk checked.
  if (int E = OpenIn(F.In, F.Name, O_RDONLY, 0, Fd); E != 0) {
    errno = E;
    return -1;
  }
  return Fd;
}

std::string ProgramFilePath() {
  char Real[4096];
  ssize_t N = readlink("/proc/self/exe", Real, sizeof Real - 1);
  // readlink writes no closing zero, so the length it returns sets the end of the string.
  return N <= 0 ? std::string() : std::string(Real, static_cast<size_t>(N));
}

// ---- Words ---------------------------------------------------------------------------

std::string CauseOf(int Errno) {
  switch (Errno) {
  case ENOSPC: return "disk full";
  case EDQUOT: return "disk quota full";
  case EFBIG: return "file too large";
  case EIO: return "disk error";
  case EROFS: return "read-only file system";
  case EACCES:
  case EPERM: return "permission denied";
  case ENOENT: return "not there";
  case ENOTDIR: return "a folder on the way is not a folder";
  case ELOOP: return "too many links";
  case EISDIR: return "a folder";
  case ENAMETOOLONG: return "name too long";
  case EMFILE:
  case ENFILE: return "too many open files";
  case EEXIST: return "the name is taken";
  case ENXIO:
  case ENODEV: return "no such device";
  case EINTR: return "interrupted";
  default: break;
  }
  std::string Words = std::strerror(Errno);
  // The causes are put into the middle of sentences, so "Invalid argument" becomes "invalid
  // argument".
  if (!Words.empty() && Words[0] >= 'A' && Words[0] <= 'Z') Words[0] = char(Words[0] - 'A' + 'a');
  return Words;
}

std::string UserName(uid_t Uid) {
  std::vector<char> Buffer(4096);
  passwd Entry{};
  passwd* Result = nullptr;
  // No entry, or one too long for the buffer, falls through to the number, as in "user 1001".
  if (getpwuid_r(Uid, &Entry, Buffer.data(), Buffer.size(), &Result) == 0 && Result &&
      Result->pw_name && *Result->pw_name) {
    return Result->pw_name;
  }
  return "user " + std::to_string(Uid);
}

namespace {

bool InGroup(gid_t Gid) {
  // Checked apart, because getgroups need not list the effective group.
  if (Gid == getegid()) return true;
  int Count = getgroups(0, nullptr);
  if (Count <= 0) return false;
  std::vector<gid_t> Groups(static_cast<size_t>(Count));
  // On failure this is -1, the loop does not run, and the answer is false.
  Count = getgroups(Count, Groups.data());
  for (int i = 0; i < Count; ++i) {
    if (Groups[static_cast<size_t>(i)] == Gid) return true;
  }
  return false;
}

} // namespace

// As in the kernel, the first class that fits decides and later ones are not tried: with mode
// 0646, a member of the file's group may not write although others may. Root is held to the
// owner's bit, so a file of mode 0444 counts as read-only for root too.
bool WritableFor(const struct stat& St) {
  uid_t Me = geteuid();
  if (Me == 0 || St.st_uid == Me) return (St.st_mode & S_IWUSR) != 0;
  if (InGroup(St.st_gid)) return (St.st_mode & S_IWGRP) != 0;
  return (St.st_mode & S_IWOTH) != 0;
}

std::string WhyNotReplaceable(const std::string& Shown, const struct stat& File,
                              const struct stat& Dir) {
  uid_t Me = geteuid();
  if (Me == 0 || File.st_uid == Me) return {};
  // In a sticky folder a name can be replaced by the file's owner, the folder's owner or root; the
  // first and last have already returned above.
  if ((Dir.st_mode & S_ISVTX) && Dir.st_uid != Me) {
    return Shown + " belongs to " + UserName(File.st_uid) +
           ", and this folder lets only its owner replace it";
  }
  // Just for regular files, since a link's own permission bits mean nothing.
  if (S_ISREG(File.st_mode) && !WritableFor(File)) {
    return Shown + " belongs to " + UserName(File.st_uid) + ", who lets no one else write it";
  }
  return {};
}

// Ten characters out of 36 make about 3.7 * 10^15 words. The word may still be taken, so the file
// must be made in a way that fails on an existing name.
std::string UnforeseeableWord() {
  static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char Bytes[10] = {};
  // Without the system's randomness (never on Linux since 3.17) the name is at least
  // unlike any other run's.
  if (getentropy(Bytes, sizeof Bytes) != 0) {
    // Kept between calls, so two words made in one run differ even with the same process number.
    static unsigned long long Seed = 0;
    Seed = Seed * 6364136223846793005ull + static_cast<unsigned long long>(getpid()) + 1;
    for (unsigned char& B : Bytes) {
      Seed = Seed * 6364136223846793005ull + 1442695040888963407ull;
      // The top byte is used because the low bits of such a generator repeat after a short period.
      B = static_cast<unsigned char>(Seed >> 56);
    }
  }
  std::string Word;
  // The remainder picks the character: 35 gives "9", and 255 leaves 3, which gives "D".
  for (unsigned char B : Bytes) Word += Letters[B % 36];
  return Word;
}
