// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The program's own two files read and laid out for a host (host.h), where the program
// looks for them.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "pc/dosfiles.h"
#include "pc/host.h"
#include "pc/ownfile.h"

bool ReadOwnFile(int File, std::string& Bytes) {
  std::string Path = OwnFilePath(File);
  // A table that the data folder lacks is copied from beside an installed program first.
  if (File == TableFile && !FileExists(Path) && !ReadOnlyProgramDir().empty())
    Path = ResolveName(ReadOnlyProgramDir() + OwnFileNames[TableFile]);
  int Fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) return false;
  struct stat St;
  bool Read = fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && ReadWholeFile(Fd, Bytes);
  close(Fd);
  return Read;
}

bool LayOutOwnFile(int File, const std::string* Bytes, std::string& Error) {
  std::string Path = OwnFilePath(File);
  if (Bytes) return WriteNewFile(Path, Bytes->data(), Bytes->size(), Error, false);
  struct stat St;
  if (lstat(Path.c_str(), &St) != 0) return true;
  if (!S_ISREG(St.st_mode) && !S_ISLNK(St.st_mode)) {
    Error = "not a regular file";
    return false;
  }
  if (unlink(Path.c_str()) == 0 || errno == ENOENT) return true;
  Error = std::strerror(errno);
  return false;
}
