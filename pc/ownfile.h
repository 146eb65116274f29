// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The hosts' own files: the scripted console's dumps, the window's pictures, the recording
// and the tone log. Each is made as a new file of the program's own under a passing name
// beside its name, never through a link, and put in place whole by a rename: an existing
// file is replaced, never emptied or written through, and a reader sees the old file or
// the new one. Only a missing name or a regular file is replaced; a link, a folder, a named
// pipe, a device or a socket under the name stays as it is and is never opened, so that a
// pipe cannot hang the program. (The game's own files have their rules in dosfiles.h.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "pc/filewalk.h"

// S with each byte outside 32 to 126 as \xNN, for a message: a
// name or a line from outside is shown on a terminal, never obeyed by it.
std::string Printable(std::string_view S);

// "not a regular file" when something other than a regular file stands under Path (a link
// of any kind included); empty when the name is free or holds a regular file.
std::string NotARegularFile(const std::string& Path);

class NewFile {
public:
  NewFile() = default;
  ~NewFile() { Discard(); }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Makes the new file for Path in its folder (found once, by a walk, and held), without a
  // name where the system can (O_TMPFILE), else under a passing name beside it that no one
  // can foresee (O_CREAT, O_EXCL, O_NOFOLLOW: a name already taken, by a link too, is never
  // opened). False, with Error set, when Path
  // holds something other than a regular file or no new file can be made.
  bool Create(const std::string& Path);
  // All of Data, or false with Error set: a short write (a full disk, a file size limit)
  // is a failure. The file stays open either way.
  bool Write(const void* Data, size_t Size);
  // Flushes the file to the disk and puts it under its name: Replace renames it over
  // whatever regular file is there; Keep never replaces anything, and fails with
  // Taken() when the name was taken meanwhile. False, with Error set, when any step
  // fails; the passing name is gone either way. What becomes of the name afterwards is
  // another's doing: nothing is done by name once the file is in place.
  // Flushed says whether it waits for the disk first: a file the player keeps does,
  // a dump that a test reads at once need not (the wait is some milliseconds a file).
  enum class Placing { Replace, Keep };
  bool Place(Placing How = Placing::Replace, bool Flushed = true);
  // Closes and removes an unplaced file; a placed one stays.
  void Discard();
  // Closes a placed file.
  bool Close();

  bool IsOpen() const { return Fd >= 0; }
  bool IsPlaced() const { return Placed; }
  bool Taken() const { return NameTaken; }
  int Handle() const { return Fd; }
  const std::string& Error() const { return Why; }

private:
  std::string Path, Temp, Why;
  Folder In;        // the folder Path stands in, held from Create on
  std::string Leaf; // Path's last name there
  int Fd = -1;
  pid_t Owner = 0; // a forked child never removes its parent's passing name
  bool Placed = false;
  bool NameTaken = false;
  bool Unnamed = false; // made without a name, which it gets when placed
  bool Fail(int Errno);
  bool Fail(const std::string& Reason);
  template <typename MakeFn> int NewName(MakeFn Make, bool Opens);
  int LinkAs(const std::string& Name) const;
};

// Data as the whole new content of Path, by way of a NewFile, flushed to the disk when
// Flushed; false, with Error set, when it cannot be.
bool WriteNewFile(const std::string& Path, const void* Data, size_t Size, std::string& Error,
                  bool Flushed = true);

// A log written a line at a time (the recording, the tone log): each line goes to the
// disk's cache as it is written, so a crash keeps every line but the one it cut. The log is
// a NewFile, put in place over an older file of its name with its first line (or at the
// end, when no line came): until the new log has something to keep, the old one stays
// whole. A line that cannot be written whole stops the log, cut back to its last whole
// line, with Error set.
class LineLog {
public:
  // False, with Error set, when the log cannot be made.
  bool Start(const std::string& Path);
  // Appends Text and a line feed; false once the log has stopped (never started, failed,
  // finished).
  bool Line(std::string_view Text);
  // Puts an unplaced log in place, flushed to the disk, and closes it. False, with Error
  // set, when that fails.
  bool Finish();
  bool Active() const { return File.IsOpen(); }
  const std::string& Name() const { return Path; }
  const std::string& Error() const { return Why; }

private:
  NewFile File;
  std::string Path, Why;
  off_t Kept = 0; // the size up to the last whole line
  bool Stop(const std::string& Reason);
};
