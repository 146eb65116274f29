// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "pc/filewatch.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/host.h"

namespace {

// Keeps the list of installed watchers and passes each event on a file or the video mode to them
// in the order they were added. File contents are read here through the caller's descriptor, and
// only if some watcher wants bytes. WatchOpened starts a new open, after which WatchRead tells the
// contents at most once.
std::vector<FileWatcher*> Watchers;
// Whether the current open of each file has told its read.
bool ReadTold[OwnFileCount];

bool BytesWanted() {
  for (FileWatcher* W : Watchers) {
    if (W->WantsBytes()) return true;
  }
  return false;
}

template <typename Tell> void TellAll(Tell Each) {
  // A copy: a watcher may take itself out meanwhile.
  std::vector<FileWatcher*> Now = Watchers;
  for (FileWatcher* W : Now) Each(*W);
}

} // namespace

bool ReadWholeFile(int Fd, std::string& Bytes) {
  Bytes.clear();
  struct stat St;
  // Turns a file over 49104 bytes away before any of it is read.
  if (fstat(Fd, &St) != 0 || St.st_size > static_cast<off_t>(OwnFileLargest)) return false;
  char Chunk[1 << 14];
  off_t At = 0;
  for (;;) {
    // Reading at an explicit offset leaves the descriptor's position where the program's own reads
    // need it.
    ssize_t N = pread(Fd, Chunk, sizeof Chunk, At);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return false;
    if (N == 0) return true;
    Bytes.append(Chunk, static_cast<size_t>(N));
    At += N;
    // Checked again because the file may have grown since fstat.
    if (Bytes.size() > OwnFileLargest) return false;
  }
}

int OwnFileIndexOf(std::string_view Name) {
  for (int i = 0; i < OwnFileCount; ++i) {
    if (Name == OwnFileNames[i]) return i;
  }
  return -1;
}

void AddFileWatcher(FileWatcher* Watcher) {
  if (std::find(Watchers.begin(), Watchers.end(), Watcher) == Watchers.end())
    Watchers.push_back(Watcher);
}

void RemoveFileWatcher(FileWatcher* Watcher) {
  std::erase(Watchers, Watcher);
}

bool FilesWatched() {
  return !Watchers.empty();
}

void WatchOpening(int File) {
  TellAll([&](FileWatcher& W) { W.OnOpening(File); });
}

void WatchOpened(int File, bool Missing) {
  // File indexes the array unchecked, so the -1 of OwnFileIndexOf must not get here.
  ReadTold[File] = false;
  if (Missing) TellAll([&](FileWatcher& W) { W.OnMissing(File); });
}

void WatchRead(int File, int Fd) {
  if (ReadTold[File] || !BytesWanted()) return;
  // Set before reading, so a file that fails or is too large is not tried again during this open.
  ReadTold[File] = true;
  std::string Bytes;
  if (ReadWholeFile(Fd, Bytes)) TellAll([&](FileWatcher& W) { W.OnRead(File, Bytes); });
}

void WatchWritten(int File, int Fd) {
  std::string Bytes;
  if (BytesWanted() && ReadWholeFile(Fd, Bytes))
    TellAll([&](FileWatcher& W) { W.OnWritten(File, Bytes); });
}

void WatchGone(int File) {
  TellAll([&](FileWatcher& W) { W.OnGone(File); });
}

void WatchMode(uint8_t Mode) {
  TellAll([&](FileWatcher& W) { W.OnMode(Mode); });
}
