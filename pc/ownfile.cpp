// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// New files of the program's own, put in place whole.
#include "pc/ownfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Files without a name until they are placed: Linux's O_TMPFILE, named through /proc.
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
#define STAVREK_UNNAMED_FILES 1
#endif

std::string Printable(std::string_view S) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string Out;
  for (char C : S) {
    auto B = static_cast<unsigned char>(C);
    if (B >= 32 && B <= 126) {
      Out += C;
    } else {
      Out += "\\x";
      Out += Hex[B >> 4];
      Out += Hex[B & 15];
    }
  }
  return Out;
}

std::string NotARegularFile(const std::string& Path) {
  struct stat St;
  if (lstat(Path.c_str(), &St) == 0 && !S_ISREG(St.st_mode)) return "not a regular file";
  return std::string();
}

// ---- NewFile ---------------------------------------------------------------------

bool NewFile::Fail(int Errno) {
  return Fail(std::string(std::strerror(Errno)));
}

bool NewFile::Fail(const std::string& Reason) {
  Why = Reason;
  Discard();
  return false;
}

#ifdef STAVREK_UNNAMED_FILES
namespace {

std::string FolderOf(const std::string& Path) {
  std::string::size_type Slash = Path.rfind('/');
  if (Slash == std::string::npos) return ".";
  return Slash == 0 ? "/" : Path.substr(0, Slash);
}

} // namespace
#endif

// Where the system can, the new file has no name at all until it is placed (O_TMPFILE):
// nothing shows in the folder meanwhile and a crash leaves nothing behind. Elsewhere it
// has a passing name of its own.
bool NewFile::Create(const std::string& Name) {
  Discard();
  Path = Name;
  Why.clear();
  Placed = NameTaken = Unnamed = false;
  if (std::string Reason = NotARegularFile(Path); !Reason.empty()) return Fail(Reason);
  Owner = getpid();
#ifdef STAVREK_UNNAMED_FILES
  if (access("/proc/self/fd", X_OK) == 0) {
    Fd = open(FolderOf(Path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (Fd >= 0) {
      Unnamed = true;
      return true;
    }
    // Only a file system or a kernel without such files falls back to a name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Fail(errno);
  }
#endif
  int Error = NewName(
      [](const char* Passing) {
        return open(Passing, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      },
      true);
  return Error == 0 || Fail(Error);
}

// Gives the file a passing name beside Path by Make, which returns -1 with errno when it
// fails, else the new file's descriptor when Opens. A name that is taken (a leftover, another
// copy's, a planted link) is never opened nor removed: the next one is tried. Returns 0 or the
// error.
template <typename MakeFn> int NewFile::NewName(MakeFn Make, bool Opens) {
  std::string Base = Path + ".tmp" + std::to_string(getpid());
  for (int Try = 0; Try < 100; ++Try) {
    std::string Name = Try == 0 ? Base : Base + "-" + std::to_string(Try);
    int Result = Make(Name.c_str());
    if (Result >= 0) {
      Temp = Name;
      if (Opens) Fd = Result;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// The unnamed file linked in under Name; -1 with errno as link() gives it.
int NewFile::LinkAs(const char* Name) const {
#ifdef STAVREK_UNNAMED_FILES
  std::string Self = "/proc/self/fd/" + std::to_string(Fd);
  return linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, Name, AT_SYMLINK_FOLLOW);
#else
  (void)Name;
  errno = ENOSYS;
  return -1;
#endif
}

// A failed write leaves the file open: a log cuts it back to its last whole line.
bool NewFile::Write(const void* Data, size_t Size) {
  if (Fd < 0) {
    Why = std::strerror(EBADF);
    return false;
  }
  const auto* Bytes = static_cast<const unsigned char*>(Data);
  size_t Done = 0;
  while (Done < Size) {
    ssize_t N = write(Fd, Bytes + Done, Size - Done);
    if (N < 0 && errno == EINTR) continue;
    // A write that takes nothing and says nothing is a full disk.
    if (N <= 0) {
      Why = std::strerror(N < 0 ? errno : ENOSPC);
      return false;
    }
    Done += static_cast<size_t>(N);
  }
  return true;
}

bool NewFile::Place(Placing How, bool Flushed) {
  if (Fd < 0) return Fail(EBADF);
  // Mended: flushed before it replaces anything, so that a crash of the machine never
  // leaves an empty file where the old one was.
  if (Flushed && fsync(Fd) != 0 && errno != EINVAL) return Fail(errno);
  if (How == Placing::Keep && Unnamed) {
    // A link never replaces: it fails where the name is taken.
    if (LinkAs(Path.c_str()) != 0) {
      NameTaken = errno == EEXIST;
      return Fail(errno);
    }
  } else if (How == Placing::Keep) {
    // The same by way of the passing name. Where the file system has no hard links, the
    // name is looked at and the file renamed, which leaves only a moment for another
    // file to come.
    struct stat St;
    if (link(Temp.c_str(), Path.c_str()) == 0) {
      unlink(Temp.c_str());
    } else if (errno == EEXIST || lstat(Path.c_str(), &St) == 0) {
      NameTaken = true;
      return Fail(EEXIST);
    } else if (rename(Temp.c_str(), Path.c_str()) != 0) {
      return Fail(errno);
    }
  } else {
    if (Unnamed) {
      if (int Error = NewName([this](const char* Passing) { return LinkAs(Passing); }, false);
          Error != 0) {
        return Fail(Error);
      }
    }
    if (std::string Reason = NotARegularFile(Path); !Reason.empty()) return Fail(Reason);
    if (rename(Temp.c_str(), Path.c_str()) != 0) return Fail(errno);
  }
  Temp.clear();
  Placed = true;
  return true;
}

void NewFile::Discard() {
  if (Fd >= 0) close(Fd);
  Fd = -1;
  if (!Placed && !Temp.empty() && Owner == getpid()) unlink(Temp.c_str());
  Temp.clear();
}

bool NewFile::Close() {
  if (Fd < 0) return true;
  int Result = close(Fd);
  Fd = -1;
  if (Result != 0 && errno != EINTR) {
    Why = std::strerror(errno);
    return false;
  }
  return true;
}

bool WriteNewFile(const std::string& Path, const void* Data, size_t Size, std::string& Error,
                  bool Flushed) {
  NewFile F;
  if (F.Create(Path) && F.Write(Data, Size) && F.Place(NewFile::Placing::Replace, Flushed) &&
      F.Close()) {
    return true;
  }
  Error = F.Error();
  return false;
}

// ---- LineLog ---------------------------------------------------------------------

bool LineLog::Start(const std::string& Name) {
  File.Discard();
  Path = Name;
  Why.clear();
  Kept = 0;
  if (File.Create(Path)) return true;
  Why = File.Error();
  return false;
}

bool LineLog::Stop(const std::string& Reason) {
  Why = Reason;
  // A placed log keeps its whole lines; an unplaced one leaves the old file as it was.
  if (File.IsPlaced() && File.IsOpen()) {
    if (ftruncate(File.Handle(), Kept) == 0) fsync(File.Handle());
    File.Close();
  }
  File.Discard();
  return false;
}

bool LineLog::Line(std::string_view Text) {
  if (!File.IsOpen()) return false;
  std::string L(Text);
  L += '\n';
  if (!File.Write(L.data(), L.size())) return Stop(File.Error());
  Kept += static_cast<off_t>(L.size());
  if (!File.IsPlaced() && !File.Place()) return Stop(File.Error());
  return true;
}

bool LineLog::Finish() {
  if (!File.IsOpen()) return Why.empty();
  if (!File.IsPlaced()) {
    if (!File.Place()) return Stop(File.Error());
  } else if (fsync(File.Handle()) != 0 && errno != EINVAL) {
    return Stop(std::strerror(errno));
  }
  if (!File.Close()) return Stop(File.Error());
  return true;
}
