// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The program's own two files read and laid out for a host (host.h), where the program
// looks for them.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "pc/dosfiles.h"
#include "pc/filewalk.h"
#include "pc/host.h"
#include "pc/ownfile.h"

bool ReadOwnFile(int File, std::string& Bytes) {
  std::string Path = OwnFilePath(File);
  // A table that the data folder lacks is copied from beside an installed program first.
  if (File == TableFile && !FileExists(Path) && !ReadOnlyProgramDir().empty())
    Path = ResolveName(ReadOnlyProgramDir() + OwnFileNames[TableFile]);
  Found W = Walk(Path, Follow::ToRead);
  int Fd = -1;
  if (!W || !W.Exists || OpenIn(W.In, W.Name, O_RDONLY | O_NONBLOCK, 0, Fd) != 0) return false;
  struct stat St;
  bool Read = fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && ReadWholeFile(Fd, Bytes);
  close(Fd);
  return Read;
}

bool LayOutOwnFile(int File, const std::string* Bytes, std::string& Error) {
  std::string Path = OwnFilePath(File);
  if (Bytes) return WriteNewFile(Path, Bytes->data(), Bytes->size(), Error, false);
  // No file: a link under the name goes, never what it leads to.
  Found W = Walk(Path, Follow::NotHere);
  if (!W) {
    Error = W.Fault == WalkFault::Missing ? "no such folder" : "the way to it is refused";
    return false;
  }
  if (!W.Exists) return true;
  if (!S_ISREG(W.Status.st_mode) && !S_ISLNK(W.Status.st_mode)) {
    Error = "not a regular file";
    return false;
  }
  if (int E = UnlinkIn(W.In, W.Name); E != 0 && E != ENOENT) {
    Error = CauseOf(E);
    return false;
  }
  return true;
}
