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
  Found W = Walk(Path, Follow::Not);
  if (W && W.Exists && !S_ISREG(W.Status.st_mode)) return "not a regular file";
  return std::string();
}

// ---- NewFile ---------------------------------------------------------------------

bool NewFile::Fail(int Errno) {
  return Fail(CauseOf(Errno));
}

bool NewFile::Fail(const std::string& Reason) {
  Why = Reason;
  Discard();
  return false;
}

// Where the system can, the new file has no name at all until it is placed (O_TMPFILE):
// nothing shows in the folder meanwhile and a crash leaves nothing behind. Elsewhere it
// has a passing name of its own that no one can foresee.
bool NewFile::Create(const std::string& Name) {
  Discard();
  Path = Name;
  Why.clear();
  Placed = NameTaken = Unnamed = false;
  Found W = Walk(Path, Follow::NotHere);
  if (!W) return Fail(W.Errno != 0 ? W.Errno : ENOENT);
  if (W.Exists && !S_ISREG(W.Status.st_mode)) return Fail(std::string("not a regular file"));
  In = W.In;
  Leaf = W.Name;
  Owner = getpid();
  int E = OpenUnnamedIn(In, O_WRONLY, 0666, Fd);
  if (E == 0) {
    Unnamed = true;
    return true;
  }
  if (E != EOPNOTSUPP) return Fail(E);
  int Error = NewName(
      [this](const std::string& Passing) {
        int Made = -1;
        int Result = OpenIn(In, Passing, O_WRONLY | O_CREAT | O_EXCL, 0666, Made);
        return Result == 0 ? Made : -Result;
      },
      true);
  return Error == 0 || Fail(Error);
}

// Gives the file a passing name beside Path by Make, which returns the negated error when
// it fails, else the new file's descriptor when Opens. A name that is taken (a leftover,
// another copy's, a planted link) is never opened nor removed: the next one is tried.
// Returns 0 or the error.
template <typename MakeFn> int NewFile::NewName(MakeFn Make, bool Opens) {
  for (int Try = 0; Try < 10; ++Try) {
    std::string Name = Leaf + ".tmp-" + UnforeseeableWord();
    int Result = Make(Name);
    if (Result >= 0) {
      Temp = Name;
      if (Opens) Fd = Result;
      return 0;
    }
    if (Result != -EEXIST) return -Result;
  }
  return EEXIST;
}

// The unnamed file linked in under Name; 0 or the error.
int NewFile::LinkAs(const std::string& Name) const {
  return NameUnnamedIn(Fd, In, Name);
}

// A failed write leaves the file open: a log cuts it back to its last whole line.
bool NewFile::Write(const void* Data, size_t Size) {
  if (Fd < 0) {
    Why = CauseOf(EBADF);
    return false;
  }
  const auto* Bytes = static_cast<const unsigned char*>(Data);
  size_t Done = 0;
  while (Done < Size) {
    ssize_t N = write(Fd, Bytes + Done, Size - Done);
    if (N < 0 && errno == EINTR) continue;
    // A write that takes nothing and says nothing is a full disk.
    if (N <= 0) {
      Why = CauseOf(N < 0 ? errno : ENOSPC);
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
    if (int E = LinkAs(Leaf); E != 0) {
      NameTaken = E == EEXIST;
      return Fail(E);
    }
  } else if (How == Placing::Keep) {
    // The same by way of the passing name. Where the file system has no hard links, the
    // file is renamed only where the name stays free.
    if (int E = LinkIn(In, Temp, Leaf); E == 0) {
      UnlinkIn(In, Temp);
    } else if (E == EEXIST) {
      NameTaken = true;
      return Fail(EEXIST);
    } else if ((E = RenameIn(In, Temp, Leaf, Renaming::NoReplace)) != 0) {
      struct stat St;
      if (E == EEXIST || (E == EINVAL && StatIn(In, Leaf, St) == 0)) {
        NameTaken = true;
        return Fail(EEXIST);
      }
      if (E == EINVAL && (E = RenameIn(In, Temp, Leaf)) != 0) return Fail(E);
      if (E != 0) return Fail(E);
    }
  } else {
    if (Unnamed) {
      if (int Error = NewName(
              [this](const std::string& Passing) {
                int E = LinkAs(Passing);
                return E == 0 ? 0 : -E;
              },
              false);
          Error != 0) {
        return Fail(Error);
      }
    }
    struct stat St;
    if (StatIn(In, Leaf, St) == 0 && !S_ISREG(St.st_mode)) {
      return Fail(std::string("not a regular file"));
    }
    if (int E = RenameIn(In, Temp, Leaf); E != 0) return Fail(E);
  }
  Temp.clear();
  Placed = true;
  return true;
}

void NewFile::Discard() {
  if (Fd >= 0) close(Fd);
  Fd = -1;
  if (!Placed && !Temp.empty() && Owner == getpid()) UnlinkIn(In, Temp);
  Temp.clear();
}

bool NewFile::Close() {
  if (Fd < 0) return true;
  int Result = close(Fd);
  Fd = -1;
  if (Result != 0 && errno != EINTR) {
    Why = CauseOf(errno);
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
    return Stop(CauseOf(errno));
  }
  if (!File.Close()) return Stop(File.Error());
  return true;
}
