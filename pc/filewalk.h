// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The one way from a path to a file: a walk one name at a time from folders held open,
// and the steps that work in the folder a walk ends in.
//
// A name is only ever looked up relative to a folder the walk holds, never again by its
// whole path, so a name swapped on the way after a step was checked cannot send a later
// step elsewhere. Each link met is read from the link itself and followed by the walk.
// A walk for a change follows a link only where the kernel's rule for links in shared
// folders would: the link belongs to the player running the game, or to the owner of the
// folder it stands in. That holds at every link, whether it leads to a folder on the way
// or to the last name.
//
// Every step below takes a held folder and a plain name in it (no "/"), never follows a
// link under that name and gives 0 or the system's error number. Nothing else in the
// virtual PC or the hosts names a file by its path: tools/check_layers holds them to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

// A folder held open by a walk; copies share it, and the last one lets it go. The count
// is the folder's own, let go by a plain call: in the page, a shared_ptr's indirect one
// would make every holder of a folder one that may wait in the browser, and each such
// function is built again to be able to.
class Folder {
public:
  Folder() = default;
  Folder(const Folder& Other);
  Folder(Folder&& Other) noexcept;
  Folder& operator=(const Folder& Other);
  Folder& operator=(Folder&& Other) noexcept;
  ~Folder();
  bool Held() const { return H != nullptr; }
  // The folder's path as the walk went, links resolved, ending in "/" (empty for the
  // current folder, or a path relative to it): for messages, and for SplitPath.
  const std::string& Path() const;
  // The folder's own status as it was when the walk entered it.
  const struct stat& Status() const;
  // Whether A and B hold one and the same folder.
  friend bool SameFolder(const Folder& A, const Folder& B);

  struct Hold;

private:
  const Hold* H = nullptr;
  explicit Folder(const Hold* Held) : H(Held) {}
  friend struct Walker;
  friend int HandleOf(const Folder& F);
};

enum class Follow {
  Not,      // the last name as it is (a link there is the link itself), to look at it
  NotHere,  // the same, to change that name: links on the way under the owner rule
  ToRead,   // links followed wherever they lead
  ToChange, // links followed only where the owner rule allows, at every hop
};

enum class WalkFault : uint8_t {
  None,
  NotAName,      // the path ends in no file name ("", "/", ".", "..")
  Missing,       // a folder on the way is not there
  LeadsNowhere,  // a link on the way leads to nothing
  StrangersLink, // a link that the owner rule does not let a change follow
  TooManyLinks,  // more links than the kernel itself follows
  NotAFolder,    // something on the way is not a folder
  System         // another failure of the system, in Errno
};

struct Found {
  Folder In;                         // the folder that holds the last name
  std::string Name;                  // the last name, to give the steps below
  bool Exists = false;               // whether anything stands under it
  bool ThroughLink = false;          // whether a link led to the last name
  struct stat Status {};             // what stands there, as the walk found it (no follow)
  WalkFault Fault = WalkFault::None; // why the walk ended early; In and Name then unset
  int Errno = 0;                     // the system's error number for Fault
  std::string Where;                 // the link or folder the fault is at, for messages
  uid_t LinkOwner = 0;               // the owner of a StrangersLink
  explicit operator bool() const { return Fault == WalkFault::None; }
  std::string Path() const { return In.Path() + Name; }
};

// Walks Path (absolute, or relative to the current folder) to its last name.
Found Walk(std::string_view Path, Follow How);
// Walks Path to a folder and holds it; an empty path is the current folder. Fault as for
// Walk, with NotAFolder where the path leads to something else.
Found WalkToFolder(std::string_view Path, Follow How);
// Whether a change may follow a link with status Link standing in a folder with status
// Dir: the owner rule.
bool MayFollowForChange(const struct stat& Link, const struct stat& Dir);

// ---- Steps in a held folder ----------------------------------------------------------
int StatIn(const Folder& In, std::string_view Name, struct stat& Status);
// Opens Name with Flags (O_NOFOLLOW and O_CLOEXEC added) into Fd.
int OpenIn(const Folder& In, std::string_view Name, int Flags, mode_t Mode, int& Fd);
// A new file without a name in the folder (O_TMPFILE), open with Flags; EOPNOTSUPP
// where the system has none.
int OpenUnnamedIn(const Folder& In, int Flags, mode_t Mode, int& Fd);
// Gives the unnamed open file Fd the name Name; EEXIST where it is taken.
int NameUnnamedIn(int Fd, const Folder& In, std::string_view Name);
enum class Renaming { Replace, Exchange, NoReplace };
// Renames From to To, both in the folder In. Exchange swaps the two in one step and
// NoReplace fails with EEXIST where To is taken; both give EINVAL where the file system
// cannot, and the caller falls back.
int RenameIn(const Folder& In, std::string_view From, std::string_view To,
             Renaming How = Renaming::Replace);
int UnlinkIn(const Folder& In, std::string_view Name);
// A second name To for the file From (a hard link).
int LinkIn(const Folder& In, std::string_view From, std::string_view To);
int ReadLinkIn(const Folder& In, std::string_view Name, std::string& Text);
// Sets the modification time of Name (a link itself, not what it leads to) to now.
int TouchIn(const Folder& In, std::string_view Name);
int MakeFolderIn(const Folder& In, std::string_view Name, mode_t Mode);
// The names in the folder but "." and "..", in the file system's order.
std::vector<std::string> NamesIn(const Folder& In);
// Opens the folder itself for reading, into Fd.
int OpenFolder(const Folder& In, int& Fd);
// Makes the folder's entries durable on the disk.
int SyncFolder(const Folder& In);
// Whether the player may create and remove names in the folder: its permission bits
// (root's too), a read-only file system aside.
bool FolderWritable(const Folder& In);
// Makes In the current folder.
int EnterFolder(const Folder& In);
// Opens the file at Path for reading, following links: for a file the player names to a
// host (a script, a recording to replay). -1 with errno when it cannot be.
int OpenForReading(std::string_view Path);

// The program file's own path, from the system; empty where it cannot tell.
std::string ProgramFilePath();

// ---- Words ---------------------------------------------------------------------------
// The cause of a failed file step in the words every report of the program uses: one
// wording for one cause ("disk full", "file too large", "disk error", ...).
std::string CauseOf(int Errno);
// The name of the user Uid, or "user N" where the system knows no name.
std::string UserName(uid_t Uid);
// Whether the player may write the file with status St, by the bits that apply to the
// player (the owner's for root, as DOS's read-only mark is the owner's write bit).
bool WritableFor(const struct stat& St);
// Where a file standing in the folder Dir cannot be replaced by the player: the words
// that say so ("STAVREK.HSC belongs to alice, and this folder lets only its owner replace
// it"), or "" where it can.
std::string WhyNotReplaceable(const std::string& Shown, const struct stat& File,
                              const struct stat& Dir);
// Ten letters and digits no one can foresee, for a passing name.
std::string UnforeseeableWord();
