// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzzes the game's files as whole folders: the input decides, for each of the names the
// game uses, in upper, mixed and lower case, whether it is absent, a file of fuzzed bytes
// (raw, or shaped as a current table, an older table or a saved game so that the deep
// paths are reached), a symbolic link to a file outside the folder, a link to a file
// inside it, a link that leads nowhere, a hard link to a file outside, a folder or a
// named pipe, and whether it is read-only. More entries may then take the passing names
// and their stand-ins too (STAVREK.TM1 to STAVREK.TM9, STATE.$$1 to STATE.$$9), in the
// folder or beside the files outside, with links between the two. When the fuzzer
// runs as root, each symbolic link belongs to the game's user, to another user or to a
// third, and the folder may belong to the other user, with the sticky bit and open to
// anyone, as a shared games folder or /tmp is; as an ordinary user those choices are
// skipped. Then one run of the program goes through start-up, a ranked result, a load, a
// save and a second load, in-process, and the folders are compared with what they held
// before. The input may then add a second program folder beside the first, whose table is
// a link to the first's, to the file that one leads to, or to another of the first
// folder's names (or is not there), with a few entries and owners of its own: a second run
// goes through start-up and a ranked result there (a copy installed twice, a synced
// folder), and is checked the same way against the folders as the first left them, so
// that both results must stand wherever both tables lead. Last, the input may add ways to
// the files outside: a link to their folder (the game's user's, another user's or a
// third's) that names of the folder then lead through, and another user's folder beside
// them that names of the folder lead into. The bytes up to the first folder's entries mean
// what they meant before the later choices were added: every input that ends there is one
// private folder, as it was.
//
// The folder of a run is both the program's folder and the current one. Beside the
// folders lies "victims/", the files outside that links lead to.
//
// What must hold, from how the files are handled (each rule for the folder of the run,
// the others being "beside" it):
// - The run ends only where the game means to: start-up may end with a run-time error
//   report for a table that is not a file (a folder, a pipe, a link that leads nowhere or
//   that the kernel will not follow), for a damaged table or leftover with no slot of ours
//   left to be kept in, and for a write it must make (a conversion, the default table)
//   that cannot be made: through another user's link, onto a read-only file the game may
//   not clear, or with all ten passing names taken by what is not the game's to remove;
//   likewise for setting aside a damaged table that is itself another user's link. The
//   ranked write may end for the same reasons, as the folder stands after start-up. A
//   load or a save never ends the program. A hang is libFuzzer's -timeout.
// - The table is the first present of STAVREK.HSC, Stavrek.Hsc, stavrek.hsc, and the
//   leftover conversion the first present spelling of STAVREK.$$$; likewise the saved
//   game and the slots STAVREK.BAD to STAVREK.BA9. New files only ever take the exact
//   upper-case names. A spelling not chosen is never changed, renamed or removed.
// - Results are never lost: a current table (280 bytes or more, not a multiple of 250)
//   keeps its bytes when nothing ranks; else a leftover conversion of 250 bytes or more
//   is finished, else an older table (a multiple of 250) is converted, else the default
//   table is written. The ranked result then goes in at its place and only the tenth
//   entry may fall off; bytes past 280 of a current table stay. In a second folder whose
//   table leads to the first's file, that file then holds both results.
// - A damaged table (short, not older) is kept, byte for byte, under one of the slots,
//   unless a leftover conversion is finished over it (it is then the cut-off new file), or
//   it is another user's link; so is a damaged leftover conversion, which a damaged table
//   kept after it never pushes out while another slot is ours (the game marks when it kept
//   each). A slot of ours is replaced only when all ten are taken, and
//   only one kept no later than every other slot of ours that stays; one the player made
//   read-only is kept.
// - Beside the folder nothing changes, except the file that the chosen table or saved
//   game leads to through links that may be followed for a change, which is the player's
//   choice and is written through: it is replaced by a new file with its permission bits.
//   A link may be followed for a change only when it belongs to the game's user or to the
//   owner of the folder it stands in, at every hop; another user's link is still read
//   through, but nothing it leads to changes. The game clears a read-only mark only on a
//   plain file with no other name (the table, a leftover conversion): a link's target and
//   a file with other names (hard links) keep their permission bits, and every write
//   replaces the name, not the file. No name is created through a link that leads
//   nowhere, and no temporary file is left, inside the folder or out.
// - A passing name of earlier releases (STAVREK.TMP for the table, STATE.$$$ for the save,
//   and the stand-ins of each) holds a leftover of the game's only where it is the
//   player's file or link: one may go (a link never with what it leads to), and every
//   start removes those of the table's in its folder and in the folder the table's links
//   lead to. What is not the game's to remove stays as it is: another user's, a folder, a
//   pipe, a name that another link in its folder leads to or through, hop by hop, and
//   whatever is on the way of the file being replaced (the file itself, or a link it
//   leads through, in whatever folder). No write needs those names: its new file has
//   none while it is written. A link that start-up removes so leads nowhere after: a
//   STAVREK.$$$ that only such a link led to is a leftover conversion of the game's. The
//   one new name the game makes beside the folder is its lock file, STAVREK.LCK.
// - A save succeeds whenever the saved game is missing or a writable file (or a link to
//   one that may be followed for a change, at every link on the way), and a load
//   then gives back the game saved; otherwise the old file stays as it was. A load takes a
//   record exactly when it could have come from a game.
//
// Faults of the game found here, each mended, with an input in corpus/folder: the table
// or a leftover conversion that was a link could clear or change the permission bits of
// the file it led to; a table that was a dangling link could come to lead to a leftover
// set aside and have the default table written there; a table or saved game leading to,
// or through, a temporary name was taken for the temporary file by the other file's write
// or by start-up, which removed it, set it aside or put the new file in the link's place;
// a leftover STAVREK.TMP that was only a link, whose chain came to end where the damaged
// table set aside a moment before leads, was taken for the player's file and stopped the
// start (a link is the player's only when another link leads to it or through it, hop by
// hop); a read-only table that the game may not clear (a link's target, a file with other
// names) stopped every start, opened for writing though nothing is written through it; a
// read-only leftover conversion with other names stopped every start, its erase refused
// once its mark was no longer cleared (only its name goes now); a kept damaged table made
// read-only stopped every start once all ten slots were taken (it is kept now, and the
// next oldest gives way); and a table that was a file named STAVREK.TMP in another folder
// was removed at the start as a leftover, a link so named that the table or the saved game
// led through there was removed and the chain broken, the save then written in its place
// (nothing on the way to the file replaced is a leftover now). The rules here were wrong
// three times: a STAVREK.$$$ that another link in the folder leads to is the player's, and
// the game rightly leaves it alone; what a link leads to is written through only when it
// is a file (a pipe there, in the first folder for the second's table, stops the start);
// and a read-only slot, which always stays, tells nothing of which slot was kept first.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/settings.h"
#include "game/board.h"
#include "game/savegame.h"
#include "pc/dosfiles.h"
#include "scores/highscores.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

[[noreturn]] void Failed(const char* Condition, int Line);
#define CHECK(Condition)                                                                           \
  do {                                                                                             \
    if (!(Condition)) Failed(#Condition, __LINE__);                                                \
  } while (0)

// The game's names, and each in the spellings the folder may hold.
enum Group { Table, Leftover, Writing, Slot0, Saved = Slot0 + 10, Saving, Groups };
const char* const Spellings[Groups][3] = {
    {"STAVREK.HSC", "Stavrek.Hsc", "stavrek.hsc"}, {"STAVREK.$$$", "Stavrek.$$$", "stavrek.$$$"},
    {"STAVREK.TMP", "Stavrek.Tmp", "stavrek.tmp"}, {"STAVREK.BAD", "Stavrek.Bad", "stavrek.bad"},
    {"STAVREK.BA1", "Stavrek.Ba1", "stavrek.ba1"}, {"STAVREK.BA2", "Stavrek.Ba2", "stavrek.ba2"},
    {"STAVREK.BA3", "Stavrek.Ba3", "stavrek.ba3"}, {"STAVREK.BA4", "Stavrek.Ba4", "stavrek.ba4"},
    {"STAVREK.BA5", "Stavrek.Ba5", "stavrek.ba5"}, {"STAVREK.BA6", "Stavrek.Ba6", "stavrek.ba6"},
    {"STAVREK.BA7", "Stavrek.Ba7", "stavrek.ba7"}, {"STAVREK.BA8", "Stavrek.Ba8", "stavrek.ba8"},
    {"STAVREK.BA9", "Stavrek.Ba9", "stavrek.ba9"}, {"STATE.STV", "State.Stv", "state.stv"},
    {"STATE.$$$", "State.$$$", "state.$$$"}};
constexpr int Victims = 4;
constexpr int MostEntries = 12;
// The owners a link may have: the user running the game, another user (who owns the
// folder when it is a shared one), and a third.
constexpr uid_t OtherUser = 65534, ThirdUser = 65533;

// The folder of the run, the second program folder beside it and the files outside both
// that links lead to; each with "/".
std::string Play, Second, Outside;
// Another user's folder beside the files outside, where an input makes one.
const std::string OthersFolder = "others";
bool AsRoot; // only root can give a link or a folder to another user

std::string DirOf(const std::string& Path) {
  return Path.substr(0, Path.rfind('/') + 1);
}

std::string BaseOf(const std::string& Path) {
  return Path.substr(Path.rfind('/') + 1);
}

// A passing name with its last character I (0 for the name itself).
std::string StandIn(const std::string& First, int I) {
  return I == 0 ? First : First.substr(0, First.size() - 1) + char('0' + I);
}

// STAVREK.TMP, STATE.$$$ and their stand-ins, in upper case only: the names the game
// writes its new files under.
// The lock file that copies of the game share in each folder they write in: the one new
// name beside the folder.
const std::string LockName = "STAVREK.LCK";

bool IsPassing(const std::string& N) {
  for (int i = 0; i < 10; ++i) {
    if (N == StandIn(Spellings[Writing][0], i) || N == StandIn(Spellings[Saving][0], i))
      return true;
  }
  return false;
}

struct Input {
  const uint8_t* Data;
  size_t Size;
  size_t At = 0;
  uint8_t Byte() { return At < Size ? Data[At++] : 0; }
  bool Done() const { return At >= Size; }
  std::string Bytes(size_t N) {
    std::string S;
    for (size_t i = 0; i < N; ++i) S += static_cast<char>(Byte());
    return S;
  }
};

uint32_t Le32(const std::string& S, size_t At) {
  uint32_t V = 0;
  for (int i = 0; i < 4; ++i) V |= uint32_t(uint8_t(S[At + i])) << (8 * i);
  return V;
}

void Put32(std::string& S, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) S[At + i] = static_cast<char>(V >> (8 * i));
}

// The bytes of a file of fuzzed contents, in one of four shapes.
std::string Contents(Input& In, int Shape) {
  switch (Shape) {
  case 0: {
    size_t N = In.Byte();
    N |= size_t(In.Byte() & 1) << 8;
    return In.Bytes(N);
  }
  case 1: return In.Bytes(280 + In.Byte() % 8);
  case 2: {
    std::string Older = In.Bytes(250);
    return Older + std::string(250 * (In.Byte() % 3), '\0');
  }
  default: {
    std::string S(226, ' ');
    for (int r = 1; r < 11; ++r) {
      for (int c = 1; c < 17; ++c) S[18 * r + c] = " abcde"[In.Byte() % 6];
    }
    S.replace(216, 4, In.Bytes(4));
    S[220] = static_cast<char>(1 + In.Byte() % 6);
    S.replace(221, 4, In.Bytes(4));
    S[224] = static_cast<char>(S[224] & 0x7f);
    S[225] = static_cast<char>(In.Byte());
    return S;
  }
  }
}

// The files of an input are dated a second apart in the order they are written, long
// before any run: which of them is older never depends on the clock's resolution.
int Written;

void Write(const std::string& Path, const std::string& Bytes, bool ReadOnly, bool Private) {
  int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  CHECK(Fd >= 0);
  CHECK(write(Fd, Bytes.data(), Bytes.size()) == ssize_t(Bytes.size()));
  const timespec Date[2] = {{978307200 + Written, 0}, {978307200 + Written, 0}};
  ++Written;
  CHECK(futimens(Fd, Date) == 0);
  close(Fd);
  if (ReadOnly || Private) chmod(Path.c_str(), (ReadOnly ? 0444 : 0644) & (Private ? 0700 : 0777));
}

bool Exists(const std::string& Path) {
  struct stat St;
  return lstat(Path.c_str(), &St) == 0;
}

// The bytes of a regular file, through links; nothing for any other kind, which is
// never opened (a pipe would wait), nor for a link the kernel refuses to follow.
std::optional<std::string> ReadThrough(const std::string& Path) {
  struct stat St;
  if (stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return std::nullopt;
  int Fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) return std::nullopt;
  std::string S;
  char Buffer[4096];
  for (ssize_t N; (N = read(Fd, Buffer, sizeof Buffer)) > 0;) S.append(Buffer, size_t(N));
  close(Fd);
  return S;
}

struct Entry {
  mode_t Mode = 0; // lstat's, kind and permission bits
  uid_t Owner = 0;
  std::string Link;
  std::string Bytes; // of a regular file itself
  ino_t Inode = 0;
  nlink_t Names = 0;   // not compared: another name of the file may go
  int64_t Changed = 0; // the modification time in nanoseconds, not compared
  bool operator==(const Entry& O) const {
    return Mode == O.Mode && Owner == O.Owner && Link == O.Link && Bytes == O.Bytes &&
           Inode == O.Inode;
  }
};
// By name in the folder of a run, by path for the folders beside it.
using Snapshot = std::map<std::string, Entry>;

// The folders before and after a run, shown when a check fails.
const char* Stage = "";
const Snapshot* Shown[4];

void Show(const char* Title, const Snapshot* S) {
  if (!S) return;
  std::fprintf(stderr, "%s:\n", Title);
  for (const auto& [Name, E] : *S) {
    std::fprintf(stderr, "  %-12s %06o uid %u inode %lu %s%s%zu bytes\n", Name.c_str(),
                 unsigned(E.Mode), unsigned(E.Owner), (unsigned long)E.Inode, E.Link.c_str(),
                 E.Link.empty() ? "" : " ", E.Bytes.size());
  }
}

void Failed(const char* Condition, int Line) {
  dup2(RealStderr(), 2);
  std::fprintf(stderr, "folder_fuzz: line %d: %s (%s)\n", Line, Condition, Stage);
  Show("folder before", Shown[0]);
  Show("beside it before", Shown[1]);
  Show("folder after", Shown[2]);
  Show("beside it after", Shown[3]);
  FuzzFailed();
}

// The entries of the folders Dirs, keyed by their names, or by their full Paths.
Snapshot Take(const std::vector<std::string>& Dirs, bool Paths) {
  Snapshot S;
  for (const std::string& Dir : Dirs) {
    DIR* D = opendir(Dir.c_str());
    CHECK(D);
    while (dirent* E = readdir(D)) {
      std::string Name = E->d_name;
      if (Name == "." || Name == "..") continue;
      std::string Path = Dir + Name;
      struct stat St;
      CHECK(lstat(Path.c_str(), &St) == 0);
      Entry& X = S[Paths ? Path : Name];
      X.Mode = St.st_mode;
      X.Owner = St.st_uid;
      X.Inode = St.st_ino;
      X.Names = St.st_nlink;
      X.Changed = int64_t(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
      if (S_ISLNK(St.st_mode)) {
        char Target[PATH_MAX];
        ssize_t N = readlink(Path.c_str(), Target, sizeof Target);
        X.Link.assign(Target, N > 0 ? size_t(N) : 0);
      } else if (S_ISREG(St.st_mode)) {
        X.Bytes = *ReadThrough(Path);
      }
    }
    closedir(D);
  }
  return S;
}

void Empty(const std::string& Dir) {
  // A shared folder of the last input is the run's own again.
  if (AsRoot) CHECK(chown(Dir.c_str(), 0, 0) == 0);
  CHECK(chmod(Dir.c_str(), 0755) == 0);
  DIR* D = opendir(Dir.c_str());
  CHECK(D);
  std::vector<std::string> Names;
  while (dirent* E = readdir(D)) {
    std::string Name = E->d_name;
    if (Name != "." && Name != "..") Names.push_back(Dir + Name);
  }
  closedir(D);
  for (const std::string& Path : Names) {
    struct stat St;
    if (lstat(Path.c_str(), &St) != 0) continue;
    // Another user's folder beside the files outside holds files of its own.
    if (S_ISDIR(St.st_mode) && BaseOf(Path) == OthersFolder) Empty(Path + "/");
    if (S_ISDIR(St.st_mode)) {
      CHECK(rmdir(Path.c_str()) == 0);
    } else {
      CHECK(unlink(Path.c_str()) == 0);
    }
  }
}

// ---- Building the folders -----------------------------------------------------------

std::string GroupName(unsigned K) {
  return Spellings[K % Groups][K / Groups % 3];
}

std::string StandInName(unsigned K) {
  return StandIn(Spellings[K % 2 ? Saving : Writing][0], 1 + int(K / 2 % 9));
}

// Last of an input (nothing when it ends before): ways to the files outside that pass
// through a link to their folder (the game's user's, another user's or a third's) or end
// in another user's folder beside them, and names of the folder that become links by
// those ways. Gives the folders beside the run's that the checks must look at too.
std::vector<std::string> Ways(Input& In, const std::string& Dir) {
  std::vector<std::string> Extra;
  uint8_t Bits = In.Byte();
  const std::string Through = Outside + "through", Others = Outside + OthersFolder + "/";
  if (Bits & 1) {
    CHECK(symlink(Outside.c_str(), Through.c_str()) == 0);
    uint8_t Who = (Bits >> 1) % 3;
    if (AsRoot && Who != 0) {
      CHECK(lchown(Through.c_str(), Who == 1 ? OtherUser : ThirdUser, gid_t(-1)) == 0);
    }
  }
  if (Bits & 8) {
    CHECK(mkdir(Others.c_str(), 0755) == 0);
    Extra.push_back(Others);
  }
  for (int i = 0, Count = (Bits >> 4) % 4; i < Count; ++i) {
    std::string Path = Dir + GroupName(In.Byte());
    uint8_t To = In.Byte();
    std::string Victim = "v" + std::to_string(To % Victims);
    std::string Real = (Bits & 8) && (To & 4) ? Others + Victim : Outside + Victim;
    std::string Target =
        (Bits & 1) && (To & 8) && Real.starts_with(Outside + "v") ? Through + "/" + Victim : Real;
    if (Exists(Path)) continue;
    if (!Exists(Real)) Write(Real, Contents(In, To >> 4 & 3), To & 0x40, false);
    CHECK(symlink(Target.c_str(), Path.c_str()) == 0);
    uint8_t Who = (To >> 7) + (In.Byte() & 1);
    if (AsRoot && Who != 0) {
      CHECK(lchown(Path.c_str(), Who == 1 ? OtherUser : ThirdUser, gid_t(-1)) == 0);
    }
  }
  if (AsRoot && (Bits & 8)) CHECK(chown(Others.c_str(), OtherUser, gid_t(-1)) == 0);
  return Extra;
}

// Up to Most entries in Dir. Wide entries may also take the passing names and their
// stand-ins, both as their names and as what their links lead to, and may put the first
// ones beside the files outside, where a write through a link makes its new file.
void Build(Input& In, const std::string& Dir, int Most, bool Wide) {
  auto Victim = [&](int Shape, bool ReadOnly, bool Private) {
    int V = In.Byte() % Victims;
    std::string Path = Outside + "v" + std::to_string(V);
    if (!Exists(Path)) Write(Path, Contents(In, Shape), ReadOnly, Private);
    return Path;
  };
  for (int i = 0; i < Most && !In.Done(); ++i) {
    uint8_t Which = In.Byte();
    uint8_t How = In.Byte();
    std::string Where = Dir, Base;
    if (!Wide) {
      Base = GroupName(Which);
    } else if (!(Which & 1)) {
      Base = GroupName(Which >> 1);
    } else {
      unsigned K = Which >> 1;
      if (K & 1) Where = Outside;
      Base = StandIn(Spellings[K & 2 ? Saving : Writing][0], int((K >> 2) % 10));
    }
    std::string Path = Where + Base;
    int Shape = How >> 3 & 3;
    bool ReadOnly = How & 0x80;
    bool Private = How & 0x40;
    if (Exists(Path)) continue;
    switch (How & 7) {
    case 0: break;
    case 1: Write(Path, Contents(In, Shape), ReadOnly, Private); break;
    case 2: CHECK(symlink(Victim(Shape, ReadOnly, Private).c_str(), Path.c_str()) == 0); break;
    case 3: {
      // Another of the game's names in the folder, or a file of no concern to the game.
      // Wide, also a stand-in beside it, or a passing name on the other side: beside the
      // files outside for a name in the folder, in the folder for one outside.
      uint8_t To = In.Byte();
      std::string Target = "keep.dat";
      if (Wide && To % 4 == 3) {
        Target = (Where == Dir ? Outside : Dir) +
                 StandIn(Spellings[To & 4 ? Saving : Writing][0], int((To >> 3) % 10));
      } else if (To % 4 != 0) {
        Target = !Wide         ? GroupName(To / 4)
                 : To % 4 == 2 ? StandInName(To >> 2)
                               : GroupName(To >> 2);
      } else if (!Exists(Where + Target)) {
        Write(Where + Target, Contents(In, Shape), ReadOnly, Private);
      }
      CHECK(symlink(Target.c_str(), Path.c_str()) == 0);
      break;
    }
    case 4: {
      const char* Nowhere[] = {"../victims/gone", "gone.dat", "victims/gone"};
      std::string Target = Nowhere[In.Byte() % 3];
      if (Target == "victims/gone") Target = Outside + "gone";
      CHECK(symlink(Target.c_str(), Path.c_str()) == 0);
      break;
    }
    case 5: CHECK(link(Victim(Shape, ReadOnly, Private).c_str(), Path.c_str()) == 0); break;
    case 6: CHECK(mkdir(Path.c_str(), ReadOnly ? 0555 : 0755) == 0); break;
    case 7: CHECK(mkfifo(Path.c_str(), ReadOnly ? 0444 : 0644) == 0); break;
    }
  }
}

// The owner of each symbolic link in Dir, in the order of their names: the game's user,
// another user or a third.
void Owners(Input& In, const std::string& Dir) {
  for (const auto& [Name, E] : Take({Dir}, false)) {
    if (!S_ISLNK(E.Mode)) continue;
    uint8_t Who = In.Byte() % 3;
    if (AsRoot && Who != 0) {
      CHECK(lchown((Dir + Name).c_str(), Who == 1 ? OtherUser : ThirdUser, gid_t(-1)) == 0);
    }
  }
}

// Bit 0: Dir belongs to another user; bit 1: anyone may write in it, and the sticky bit is
// set, as on a shared games folder or /tmp.
void Share(const std::string& Dir, uint8_t Bits) {
  if (AsRoot && (Bits & 1)) CHECK(chown(Dir.c_str(), OtherUser, gid_t(-1)) == 0);
  if (Bits & 2) CHECK(chmod(Dir.c_str(), 01777) == 0);
}

struct Result {
  int32_t Score;
  std::string Name; // the characters that count
  uint8_t Level;
  uint16_t Time;
  bool operator==(const Result&) const = default;
};
using Results = std::vector<Result>;

struct Ranked {
  int32_t Score;
  uint8_t Level;
  int32_t Time;
  std::string Name;
};

Ranked ReadRanked(Input& In) {
  Ranked R;
  uint32_t Bits = 0;
  for (int i = 0; i < 4; ++i) Bits |= uint32_t(In.Byte()) << (8 * i);
  R.Score = int32_t(Bits);
  R.Level = In.Byte();
  R.Time = In.Byte();
  R.Time |= In.Byte() << 8;
  R.Time |= (In.Byte() & 1) << 16;
  R.Name = In.Bytes(In.Byte() % 24);
  return R;
}

// ---- The tables -------------------------------------------------------------------

Results Decode(const std::string& S, size_t EntrySize, bool Older) {
  Results R;
  for (size_t i = 0; i < 10; ++i) {
    size_t P = EntrySize * i;
    size_t Length = std::min<size_t>(uint8_t(S[P + 4]), 20);
    R.push_back({int32_t(Le32(S, P)), S.substr(P + 5, Length),
                 Older ? uint8_t(0) : uint8_t(S[P + 25]),
                 Older ? uint16_t(0) : uint16_t(uint8_t(S[P + 26]) | uint8_t(S[P + 27]) << 8)});
  }
  return R;
}

std::string Encode(const Results& R) {
  std::string S(280, '\0');
  for (size_t i = 0; i < 10; ++i) {
    size_t P = 28 * i;
    Put32(S, P, uint32_t(R[i].Score));
    S[P + 4] = static_cast<char>(R[i].Name.size());
    S.replace(P + 5, R[i].Name.size(), R[i].Name);
    S[P + 25] = static_cast<char>(R[i].Level);
    S[P + 26] = static_cast<char>(R[i].Time);
    S[P + 27] = static_cast<char>(R[i].Time >> 8);
  }
  return S;
}

bool IsCurrent(size_t Size) {
  return Size >= 280 && Size % 250 != 0;
}

bool RecordMakesSense(const std::string& R) {
  if (R.size() < 226 || R[220] < 1 || R[220] > 6 || int32_t(Le32(R, 221)) < 0) return false;
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 18; ++c) {
      char Cell = R[size_t(18 * r + c)];
      bool Border = r == 0 || r == 11 || c == 0 || c == 17;
      if (!(Cell == ' ' || (Cell >= 'a' && Cell <= 'e')) || (Border && Cell != ' ')) return false;
    }
  }
  return true;
}

std::string BoardBytes() {
  return std::string(reinterpret_cast<const char*>(Board), sizeof Board);
}

// The name that the game uses for a group: the first present spelling, else upper case.
// The temporary names are never looked up: they are always made new.
std::string Chosen(int G, const Snapshot& Folder) {
  if (G != Writing && G != Saving) {
    for (const char* S : Spellings[G]) {
      if (Folder.count(S)) return S;
    }
  }
  return Spellings[G][0];
}

// What a symbolic link says; empty for anything else.
std::string LinkText(const std::string& Path) {
  char Target[PATH_MAX];
  ssize_t N = readlink(Path.c_str(), Target, sizeof Target);
  return N > 0 ? std::string(Target, size_t(N)) : std::string();
}

// Where one hop of a link lands: its folder made real, its last name as it is.
std::string Landing(const std::string& Path) {
  std::string::size_type Slash = Path.rfind('/');
  std::string Base = Path.substr(Slash + 1);
  char* Real = realpath(Path.substr(0, Slash + 1).c_str(), nullptr);
  if (!Real || Base.empty() || Base == "." || Base == "..") {
    std::free(Real);
    return {};
  }
  std::string L = std::string(Real) + "/" + Base;
  std::free(Real);
  return L;
}

// The way from a name to the file that a change of it changes. A change follows a
// symbolic link only when the link is the game's user's or belongs to the owner of the
// folder it stands in (the kernel's rule for shared folders, which the game keeps itself
// since it resolves its links itself), at every hop.
struct Way {
  bool Link = false;        // the name is a symbolic link
  bool Followable = true;   // no hop on the way is another user's link
  bool FirstHopOurs = true; // the name itself is not another user's link (it may be moved)
  std::string Target;       // the name, or the real path at the end; empty when refused or
                            // when the way leads nowhere
};

Way Follow(const std::string& Path) {
  Way W;
  // A name at a time from the root, each link met (to a folder on the way too) followed
  // only under the rule; Cur is the real folder reached so far.
  std::vector<std::string> Todo;
  auto Push = [&](const std::string& Text) {
    std::vector<std::string> Names;
    for (size_t At = 0; At <= Text.size();) {
      size_t Slash = std::min(Text.find('/', At), Text.size());
      if (Slash > At) Names.push_back(Text.substr(At, Slash - At));
      At = Slash + 1;
    }
    Todo.insert(Todo.end(), Names.rbegin(), Names.rend());
  };
  Push(Path);
  std::string Cur = "/";
  bool Linked = false;
  for (int Links = 0; !Todo.empty();) {
    std::string Name = Todo.back();
    Todo.pop_back();
    bool Last = Todo.empty();
    if (Name == ".") continue;
    if (Name == "..") {
      if (Cur != "/") Cur = Cur.substr(0, Cur.rfind('/', Cur.size() - 2) + 1);
      continue;
    }
    std::string Here = Cur + Name;
    struct stat St;
    if (lstat(Here.c_str(), &St) != 0) {
      // A name that is not there is where a new file goes, but not at the end of a link.
      if (Last && !Linked) W.Target = Here;
      return W;
    }
    if (S_ISLNK(St.st_mode)) {
      if (!Linked && Last) W.Link = true;
      struct stat Folder;
      bool Ours =
          St.st_uid == geteuid() || (stat(Cur.c_str(), &Folder) == 0 && Folder.st_uid == St.st_uid);
      if (!Ours) {
        W.Followable = false;
        W.FirstHopOurs = Linked;
        return W;
      }
      std::string To = LinkText(Here);
      if (To.empty() || ++Links > 40) return W;
      if (To[0] == '/') Cur = "/";
      Linked = Linked || Last;
      Push(To);
      continue;
    }
    if (Last) {
      W.Target = Here;
      return W;
    }
    if (!S_ISDIR(St.st_mode)) return W;
    Cur = Here + "/";
  }
  return W;
}

// Whether Dir + Base is there and another symbolic link in Dir leads to it or through it,
// hop by hop: then it is the player's, and the game makes no passing file of its own under
// that name. A link under Base that only ends where another link ends is not: removing it
// costs the player nothing. The names Gone, which start-up removes, count as not there.
bool LinkedFromFolder(const std::string& Dir, const std::string& Base,
                      const std::set<std::string>& Gone = {}) {
  struct stat St;
  if (Gone.count(Base) || lstat((Dir + Base).c_str(), &St) != 0) return false;
  const std::string Own = Landing(Dir + Base);
  bool Linked = false;
  if (DIR* D = opendir(Dir.c_str())) {
    while (dirent* E = readdir(D)) {
      if (Base == E->d_name || Gone.count(E->d_name)) continue;
      std::string Hop = Dir + E->d_name;
      for (int i = 0; i < 40 && !Linked; ++i) {
        if (lstat(Hop.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) break;
        std::string To = LinkText(Hop);
        if (To.empty()) break;
        if (To[0] != '/') To = DirOf(Hop) + To;
        Hop = Landing(To);
        Linked = !Hop.empty() && Hop == Own;
        if (DirOf(Hop) == Dir && Gone.count(BaseOf(Hop))) break;
      }
    }
    closedir(D);
  }
  return Linked;
}

// Whether the entry at Path is the one that Of names, or one that the links of Of pass
// through or lead to, hop by hop, in whatever folder: the game's own way to the file it
// replaces, where nothing is a leftover.
bool OnTheWay(const std::string& Path, const std::string& Of) {
  struct stat P, H;
  if (Of.empty() || lstat(Path.c_str(), &P) != 0) return false;
  std::string Hop = Of;
  for (int i = 0; i < 40; ++i) {
    if (lstat(Hop.c_str(), &H) != 0) return false;
    if (H.st_dev == P.st_dev && H.st_ino == P.st_ino) return true;
    std::string To = LinkText(Hop);
    if (!S_ISLNK(H.st_mode) || To.empty()) return false;
    Hop = To[0] == '/' ? To : DirOf(Hop) + To;
  }
  return false;
}

// The leftover STAVREK.TMP and STAVREK.TM1 to STAVREK.TM9 that every start removes from
// Dir: files and links that no other link in the folder leads to or through, as the
// folder stands once the others that go are gone, and that are not on the way of the
// Table or of the Saved game. Whatever the order they are looked at in, the same ones go
// in the end.
std::set<std::string> RemovedAtStart(const std::string& Dir, const std::string& Table,
                                     const std::string& Saved) {
  std::set<std::string> Gone;
  for (bool More = true; More;) {
    More = false;
    for (int i = 0; i < 10; ++i) {
      std::string N = StandIn(Spellings[Writing][0], i);
      struct stat St;
      // Another user's file or link under a passing name is theirs, never a leftover.
      if (Gone.count(N) || lstat((Dir + N).c_str(), &St) != 0 ||
          !(S_ISREG(St.st_mode) || S_ISLNK(St.st_mode)) || St.st_uid != geteuid())
        continue;
      if (!LinkedFromFolder(Dir, N, Gone) && !OnTheWay(Dir + N, Table) &&
          !OnTheWay(Dir + N, Saved)) {
        Gone.insert(N);
        More = true;
      }
    }
  }
  return Gone;
}

bool WritableFile(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && (St.st_mode & S_IWUSR);
}

// Whether a write that replaces the file at Path, or at the end of its links, fails where
// it stands now: refused, leading nowhere, or onto something that is not a writable file.
// Whatever the passing names hold, a new file can be had: it is made without a name, or
// under one no one can foresee.
bool WriteFails(const std::string& Path, bool Clears = false) {
  const Way W = Follow(Path);
  if (!W.Followable || W.Target.empty()) return true;
  if (Exists(W.Target) && !WritableFile(W.Target)) {
    struct stat St;
    bool ReadOnlyCleared = Clears && stat(W.Target.c_str(), &St) == 0 && S_ISREG(St.st_mode);
    if (!ReadOnlyCleared) return true;
  }
  return false;
}

bool OnlyLostReadOnly(mode_t Before, mode_t After) {
  return After == Before || After == (Before | S_IWUSR);
}

// ---- One run of the program ---------------------------------------------------------

// One run of the program with its folder Dir (and the current one): start-up and a ranked
// result, then, WithGame, a load, a save and a second load, in-process; the folder and
// the folders Beside it are compared with what they held before.
void RunOnce(const std::string& Dir, const std::vector<std::string>& Beside, const Ranked& R,
             bool WithGame) {
  InFolder Here(Dir);
  SetProgramPathForTests(Dir + "stavrek");
  const Snapshot Before = Take({Dir}, false), BesideBefore = Take(Beside, true);
  Shown[0] = &Before;
  Shown[1] = &BesideBefore;
  Shown[2] = Shown[3] = nullptr;

  // ---- What the folder holds, and what the game must make of it.
  std::string Name[Groups];
  for (int G = 0; G < Groups; ++G) Name[G] = Chosen(G, Before);
  const std::string TablePath = Dir + Name[Table];
  struct stat St;
  bool TableIsFile = stat(TablePath.c_str(), &St) == 0 && S_ISREG(St.st_mode);
  bool TableThere = Before.count(Name[Table]) != 0;
  std::optional<std::string> TableBytes = ReadThrough(TablePath);
  const Way TableWay = Follow(TablePath);
  // Where the table is written: beside it, or beside the file its links lead to. Start-up
  // removes the leftover passing files in both.
  const std::string TableDir =
      TableWay.Followable && !TableWay.Target.empty() ? DirOf(TableWay.Target) : Dir;
  const std::string SavedPath = Dir + Name[Saved];
  const std::set<std::string> Gone = RemovedAtStart(Dir, TablePath, SavedPath);
  const std::set<std::string> GoneThere =
      TableDir == Dir ? Gone : RemovedAtStart(TableDir, TablePath, SavedPath);
  // A leftover conversion is ours only as a file of its own: not a link, nor the table's
  // own file under a second name, nor a file that another link in the folder leads to (a
  // slot or the saved game, say), which is the player's whatever its name says. A passing
  // file that start-up removes does not count.
  std::optional<std::string> LeftoverBytes;
  struct stat TableSt, LeftoverSt;
  if (lstat((Dir + Name[Leftover]).c_str(), &LeftoverSt) == 0 && S_ISREG(LeftoverSt.st_mode) &&
      !(stat(TablePath.c_str(), &TableSt) == 0 && TableSt.st_ino == LeftoverSt.st_ino) &&
      !LinkedFromFolder(Dir, Name[Leftover], Gone)) {
    LeftoverBytes = ReadThrough(Dir + Name[Leftover]);
  }
  size_t TableSize = TableBytes ? TableBytes->size() : 0;
  bool Current = TableBytes && IsCurrent(TableSize);
  bool Older = TableBytes && TableSize != 0 && TableSize % 250 == 0;
  bool Finishes = !Current && !Older && LeftoverBytes && LeftoverBytes->size() >= 250;
  Results Source(10, Result{0, "The Unknown Champion", 1, 0});
  std::string Tail;
  if (Current) {
    Source = Decode(*TableBytes, 28, false);
    Tail = TableBytes->substr(280);
  } else if (Finishes) {
    Source = Decode(*LeftoverBytes, 25, true);
  } else if (Older) {
    Source = Decode(*TableBytes, 25, true);
  }
  bool Damaged = TableBytes && TableSize != 0 && !Current && !Older && !Finishes;
  bool LeftoverKept = LeftoverBytes && !Current && !Finishes;
  // A slot takes a damaged table when it is free or a plain file of ours; one the player
  // made read-only is kept, and so is one that the table leads to, through whoever's links:
  // it is the file the table is read from.
  int FreeSlots = 0;
  std::set<int> Guarded;
  for (int G = Slot0; G < Slot0 + 10; ++G) {
    struct stat S;
    if (lstat((Dir + Name[G]).c_str(), &S) == 0 && OnTheWay(Dir + Name[G], TablePath)) {
      Guarded.insert(G);
    } else if (lstat((Dir + Name[G]).c_str(), &S) != 0 ||
               (S_ISREG(S.st_mode) && (S.st_mode & S_IWUSR))) {
      ++FreeSlots;
    }
  }
  bool SlotsRunOut = FreeSlots < int(Damaged) + int(LeftoverKept);
  // The files whose read-only mark the game clears: the table's and a leftover
  // conversion's, when each is a plain file with no other name. A link's target and a
  // file with other names (hard links) keep their permission bits.
  std::vector<ino_t> Clearable;
  auto Clears = [&](const std::string& N) {
    struct stat S;
    bool Got = lstat((Dir + N).c_str(), &S) == 0 && S_ISREG(S.st_mode) && S.st_nlink == 1;
    if (Got) Clearable.push_back(S.st_ino);
    return Got;
  };
  const bool TableClears = Clears(Name[Table]);
  if (LeftoverBytes) Clears(Name[Leftover]);

  // Where start-up may end with the report: a table that is not a file (a folder, a pipe,
  // a link that leads nowhere or that the kernel will not follow), a damaged table or
  // leftover with no slot to be kept in, or a write it must make that cannot be made: a
  // conversion or the default table through another user's link, onto a read-only file
  // the game may not clear, with no passing name left, or setting aside a damaged table
  // that is another user's link.
  const bool TableNotOurs = TableThere && !TableIsFile;
  const bool ThroughFails = WriteFails(TablePath, TableClears);
  // A new table where there is none, or where a damaged one was set aside.
  const bool FreshFails = false;
  bool StartMayEnd = TableNotOurs || SlotsRunOut;
  if (Finishes) StartMayEnd = StartMayEnd || (TableThere ? ThroughFails : FreshFails);
  if (!Current && !Finishes) {
    if (!TableThere) {
      StartMayEnd = StartMayEnd || FreshFails;
    } else if (TableSize == 0 || Older) {
      StartMayEnd = StartMayEnd || ThroughFails;
    } else if (Damaged) {
      StartMayEnd = StartMayEnd || !TableWay.FirstHopOurs || FreshFails;
    }
  }

  // ---- The run.
  StartFuzzMachine();
  enum { Starting, Ranking, Playing, Over } Reached = Starting;
  int Place = 11;
  for (int i = 0; i < 10 && Place == 11; ++i) {
    if (Source[size_t(i)].Score < R.Score) Place = i + 1;
  }
  std::string SavedRecord;
  std::optional<std::string> TableAfter, SavedBytes;
  // The file that the table's link leads to, before the run.
  ino_t TableFileBefore = 0;
  if (struct stat T; stat(TablePath.c_str(), &T) == 0 && S_ISREG(T.st_mode)) {
    TableFileBefore = T.st_ino;
  }
  bool Kept = false, LeftoverStays = false;
  // A damaged table is kept whole under a slot: a file moves there, a link is moved
  // there as it is (what it leads to is left alone). So is a damaged leftover conversion,
  // which a damaged table set aside after it must not push out while another slot is ours.
  auto LookForKept = [&] {
    for (int G = Slot0; G < Slot0 + 10; ++G) {
      for (const char* S : Spellings[G]) {
        std::optional<std::string> B = ReadThrough(Dir + S);
        if (Damaged && S_ISLNK(Before.at(Name[Table]).Mode)) {
          // The link moved to a slot, or, with none to take it, gone where a slot already
          // names the file it led to.
          struct stat Now;
          Kept = Kept || LinkText(Dir + S) == Before.at(Name[Table]).Link ||
                 (TableFileBefore != 0 && lstat((Dir + S).c_str(), &Now) == 0 &&
                  S_ISREG(Now.st_mode) && Now.st_ino == TableFileBefore);
        } else if (Damaged) {
          Kept = Kept || (B && *B == *TableBytes);
        }
        LeftoverStays = LeftoverStays || (LeftoverBytes && B && *B == *LeftoverBytes);
      }
    }
  };
  bool SaveWorks = false, RankMayEnd = false;
  Way SavedWay;
  SavedWay.Followable = false;
  try {
    OpenHighScoreFile();
    Reached = Ranking;
    // The ranked write may fail only as start-up's writes may, as the folder is now.
    RankMayEnd = Place <= 10 && WriteFails(TablePath);
    EnterHighScore(R.Score, R.Name, R.Level, R.Time);
    Reached = Playing;
    // The saved game is looked at only now: a link of the table may lead to its file.
    TableAfter = ReadThrough(TablePath);
    LookForKept();
    if (WithGame) {
      SavedBytes = ReadThrough(SavedPath);
      SavedWay = Follow(SavedPath);
      // A save succeeds whenever the saved game is missing or a writable file (or a link
      // to one that may be followed for a change), and a passing name is to be had.
      SaveWorks = !WriteFails(SavedPath);
      std::memset(Board, ' ', sizeof Board);
      Level = 2;
      TimerOn = false;
      Score = 7;
      PieceX = 5;
      PieceY = 4;
      LoadGame();
      CHECK(PieceX == 1 && PieceY == 1);
      if (SavedBytes && RecordMakesSense(*SavedBytes)) {
        CHECK(BoardBytes() == SavedBytes->substr(0, 216));
        CHECK(Score == int32_t(Le32(*SavedBytes, 216)) && Level == (*SavedBytes)[220]);
        CHECK(TimerOn == ((*SavedBytes)[225] != 0));
      } else {
        CHECK(BoardBytes() == std::string(216, ' ') && Score == 7 && Level == 2 && !TimerOn);
      }
      std::string Loaded = BoardBytes();
      int32_t LoadedScore = Score;
      uint8_t LoadedLevel = Level;
      bool LoadedTimer = TimerOn;
      SaveGame();
      std::optional<std::string> After = ReadThrough(SavedPath);
      if (SaveWorks) {
        CHECK(After && After->size() == 226 && After->substr(0, 216) == Loaded);
        std::memset(Board, ' ', sizeof Board);
        Score = 0;
        Level = 3;
        LoadGame();
        CHECK(BoardBytes() == Loaded && Score == LoadedScore && Level == LoadedLevel &&
              TimerOn == LoadedTimer);
        SavedRecord = *After;
      } else {
        CHECK(After == SavedBytes);
      }
    }
    Reached = Over;
  } catch (const ProgramEnded& E) {
    // The program may end only with a report, and only where a file is not the game's
    // to use.
    CHECK(E.Status != 0 && E.Status != 255);
    CHECK(Reached == Starting || Reached == Ranking);
    if (Reached == Starting) CHECK(StartMayEnd);
    if (Reached == Ranking) CHECK(RankMayEnd);
    TableAfter = ReadThrough(TablePath);
    LookForKept();
  }
  CloseFile(HighScoreFile, Tested);
  TakeIoError();
  UnlockFolder();

  const Snapshot After = Take({Dir}, false), BesideAfter = Take(Beside, true);
  Shown[2] = &After;
  Shown[3] = &BesideAfter;

  {
    // ---- The table's results.
    if (Reached != Starting) {
      Results Ranked = Source;
      if (Place <= 10) {
        Ranked.insert(Ranked.begin() + (Place - 1),
                      Result{R.Score, R.Name.substr(0, 20), R.Level, uint16_t(R.Time)});
        Ranked.pop_back();
      }
      CHECK(TableAfter);
      std::string StartedWith = Current ? *TableBytes : Encode(Source);
      std::string RankedTo = Encode(Ranked) + Tail;
      if (Reached == Ranking) {
        CHECK(*TableAfter == StartedWith);
      } else if (Place <= 10) {
        CHECK(*TableAfter == RankedTo);
      } else {
        CHECK(*TableAfter == StartedWith);
      }
    } else if (TableBytes && (Current || Older)) {
      // Ended at start-up: the table as it was, or converted whole.
      CHECK(TableAfter && (*TableAfter == *TableBytes || *TableAfter == Encode(Source)));
    }
    if (Damaged && !SlotsRunOut && !TableNotOurs && TableWay.FirstHopOurs) CHECK(Kept);
    if (LeftoverKept && !SlotsRunOut && !TableNotOurs) CHECK(LeftoverStays);
  }
  // Unchanged, but for the read-only mark of a file the game may clear it on.
  auto Same = [&](const Entry& Was, const Entry* Now) {
    if (!Now) return false;
    if (*Now == Was) return true;
    Entry Marked = Was;
    Marked.Mode |= S_IWUSR;
    return *Now == Marked && S_ISREG(Was.Mode) &&
           std::find(Clearable.begin(), Clearable.end(), Was.Inode) != Clearable.end();
  };
  // A file replaced by a new one of the game's: the new one keeps its permission bits, but
  // for a read-only mark the game may have cleared first.
  auto Replaced = [&](const Entry& Was, const Entry* Now) {
    bool Cleared = std::find(Clearable.begin(), Clearable.end(), Was.Inode) != Clearable.end();
    return Now && S_ISREG(Now->Mode) &&
           (Now->Mode == Was.Mode || (Cleared && Now->Mode == (Was.Mode | S_IWUSR)));
  };
  // What a change of the table or the saved game may replace: the file its links lead to.
  const std::string TableTarget = TableWay.Followable ? TableWay.Target : "";
  const std::string SavedTarget =
      SavedWay.Followable && SavedWay.Link ? SavedWay.Target : std::string();

  // ---- Beside the folder nothing changes but what the player linked the table or the
  // saved game to, and no name is made or left behind there. Leftover passing files go
  // where the table or the saved game is written, and every start removes the table's.
  for (const auto& [Path, Now] : BesideAfter) {
    CHECK(BesideBefore.count(Path) || BaseOf(Path) == LockName);
  }
  for (const auto& [Path, Was] : BesideBefore) {
    auto It = BesideAfter.find(Path);
    const Entry* Now = It == BesideAfter.end() ? nullptr : &It->second;
    if (Path == TableTarget || Path == SavedTarget) {
      CHECK(S_ISREG(Was.Mode) ? Replaced(Was, Now) : Same(Was, Now));
    } else if (DirOf(Path) == TableDir && GoneThere.count(BaseOf(Path))) {
      CHECK(!Now);
    } else if ((DirOf(Path) == TableDir || DirOf(Path) == DirOf(SavedTarget)) &&
               IsPassing(BaseOf(Path))) {
      if (Now) CHECK(Same(Was, Now));
    } else {
      CHECK(Same(Was, Now));
    }
  }

  // ---- In the folder: names not chosen stay exactly as they were; the chosen ones
  // change only as the game means to.
  auto Target = [&](const std::string& N) {
    return Dir + N == TableTarget || Dir + N == SavedTarget;
  };
  auto IsSlot = [&](const std::string& N) {
    for (int G = Slot0; G < Slot0 + 10; ++G) {
      if (N == Name[G]) return true;
    }
    return false;
  };
  for (const auto& [N, Was] : Before) {
    auto It = After.find(N);
    const Entry* Now = It == After.end() ? nullptr : &It->second;
    bool Plain = S_ISREG(Was.Mode);
    bool Link = S_ISLNK(Was.Mode);
    if (N == Name[Table]) {
      if (Plain || Link) {
        // Kept aside when damaged, else rewritten, keeping its bits; a link stays the same
        // link, and another user's is never moved.
        if (!TableWay.FirstHopOurs) CHECK(Same(Was, Now));
        if (!Damaged) CHECK(Now);
        if (!Damaged && Link) CHECK(Now->Mode == Was.Mode && Now->Link == Was.Link);
        if (!Damaged && Plain) CHECK(Replaced(Was, Now));
      } else {
        CHECK(Same(Was, Now));
      }
    } else if (Target(N)) {
      // What the player linked the table or the saved game to is written through, when
      // it is a file.
      CHECK(Plain ? Replaced(Was, Now) : Same(Was, Now));
    } else if (N == Name[Leftover]) {
      // Ours to remove or set aside only when it is a file.
      if (!LeftoverBytes) CHECK(Same(Was, Now));
      if (LeftoverBytes && Now) CHECK(Now->Link == Was.Link);
    } else if (Gone.count(N)) {
      // Every start removes a leftover passing file of the table's...
      CHECK(!Now);
    } else if (IsPassing(N)) {
      // ...and one goes when its name is needed, but what a link of that name leads to is
      // never written.
      if (Now) CHECK(Same(Was, Now));
    } else if (N == Name[Saved]) {
      if (SaveWorks && Reached == Over) {
        CHECK(Now);
        if (Link) CHECK(Now->Mode == Was.Mode && Now->Link == Was.Link);
        if (!Link) CHECK(Now->Bytes == SavedRecord && Replaced(Was, Now));
      } else {
        CHECK(Link ? Now && Now->Mode == Was.Mode && Now->Link == Was.Link : Same(Was, Now));
      }
    } else if (IsSlot(N)) {
      // A slot of ours may take a damaged table in place of the one it held.
      if (!Plain || !(Was.Mode & S_IWUSR)) CHECK(Same(Was, Now));
      CHECK(Now);
    } else {
      CHECK(Same(Was, Now));
    }
  }
  for (const auto& [N, Now] : After) {
    if (Before.count(N)) continue;
    // New names are the game's own, in upper case.
    bool Slot = false;
    for (int G = Slot0; G < Slot0 + 10; ++G) Slot = Slot || N == Spellings[G][0];
    CHECK(N == Spellings[Table][0] || N == Spellings[Saved][0] || Slot || N == LockName);
  }
  // A slot is replaced only when the game kept it before every other slot of ours that
  // stays (a read-only one is the player's, and always stays). One whose file another slot
  // still names lost nothing, so it may go first, whenever that file was kept.
  auto StillKept = [&](int Slot, ino_t Inode) {
    for (int G = Slot0; G < Slot0 + 10; ++G) {
      auto Now = After.find(Name[G]);
      if (G != Slot && Now != After.end() && Now->second.Inode == Inode) return true;
    }
    return false;
  };
  int64_t LatestReplaced = INT64_MIN, EarliestStaying = INT64_MAX;
  for (int G = Slot0; G < Slot0 + 10; ++G) {
    auto Was = Before.find(Name[G]), Now = After.find(Name[G]);
    if (Was == Before.end() || !S_ISREG(Was->second.Mode) || !(Was->second.Mode & S_IWUSR) ||
        Now == After.end() || Target(Name[G]) || Guarded.count(G))
      continue;
    // A slot that already held the damaged leftover (a hard link of it) kept it during
    // this start, however long ago it was kept before.
    if (LeftoverBytes && Before.count(Name[Leftover]) &&
        Before.at(Name[Leftover]).Inode == Was->second.Inode &&
        Now->second.Inode == Was->second.Inode)
      continue;
    if (Now->second.Inode != Was->second.Inode) {
      if (StillKept(G, Was->second.Inode)) continue;
      LatestReplaced = std::max(LatestReplaced, Was->second.Changed);
    } else {
      EarliestStaying = std::min(EarliestStaying, Was->second.Changed);
    }
  }
  CHECK(LatestReplaced <= EarliestStaying);
}

std::string RealFolder(const std::string& Dir) {
  mkdir(Dir.c_str(), 0755);
  char* Real = realpath(Dir.c_str(), nullptr);
  if (!Real) __builtin_trap();
  std::string S = std::string(Real) + "/";
  std::free(Real);
  return S;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Play = RealFolder(WorkerFolder() + "play");
  Second = RealFolder(WorkerFolder() + "play2");
  Outside = RealFolder(WorkerFolder() + "victims");
  AsRoot = geteuid() == 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  QuietStderr Quiet;
  Empty(Play);
  Empty(Second);
  Empty(Outside);
  Input In{Data, Size};
  Written = 0;
  // The ranked result, then the folder's entries...
  const Ranked First = ReadRanked(In);
  Build(In, Play, MostEntries, false);
  // ...then (all zeros when the input ends there) more entries, these with the passing
  // names' stand-ins too, the owners of the links, whether the folder is a shared one, and
  // whether there is a second program folder.
  uint8_t More = In.Byte();
  Build(In, Play, (More >> 4) % 11, true);
  Owners(In, Play);
  Share(Play, More & 3);
  bool Two = More & 4;
  Ranked Next{};
  if (Two) {
    // The second folder's table leads to the first's, to the file that leads to, to
    // another of the first folder's names, or is not there yet.
    Next = ReadRanked(In);
    uint8_t How = In.Byte();
    const std::string FirstTable = Play + Chosen(Table, Take({Play}, false));
    std::string To;
    switch (How & 3) {
    case 1: To = "../" + BaseOf(Play.substr(0, Play.size() - 1)) + "/" + BaseOf(FirstTable); break;
    case 2:
      if (char* Real = realpath(FirstTable.c_str(), nullptr)) {
        To = Real;
        std::free(Real);
      } else {
        To = FirstTable;
      }
      break;
    case 3: To = Play + GroupName(In.Byte()); break;
    }
    if (!To.empty()) CHECK(symlink(To.c_str(), (Second + Spellings[Table][0]).c_str()) == 0);
    Build(In, Second, (How >> 4) % 5, false);
    Owners(In, Second);
    Share(Second, How >> 2 & 3);
  }

  std::vector<std::string> Beside = {Outside, Second};
  for (const std::string& Extra : Ways(In, Play)) Beside.push_back(Extra);

  Stage = "the first folder";
  RunOnce(Play, Beside, First, true);
  if (Two) {
    // Start-up and a ranked result from the second folder: what the first entered stays
    // wherever both tables lead.
    Stage = "the second folder";
    Beside[1] = Play;
    RunOnce(Second, Beside, Next, false);
  }
  return 0;
}
