// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzzes the game's files as a whole folder: the input decides, for each of the names the
// game uses, in upper, mixed and lower case, whether it is absent, a file of fuzzed bytes
// (raw, or shaped as a current table, an older table or a saved game so that the deep
// paths are reached), a symbolic link to a file outside the folder, a link to a file
// inside it, a link that leads nowhere, a hard link to a file outside, a folder or a
// named pipe, and whether it is read-only. Then one run of the program goes through
// start-up, a ranked result, a load, a save and a second load, in-process, and the
// folders are compared with what they held before.
//
// The folder of the run is both the program's folder and the current one. Beside it
// lies "victims/", the files outside that links lead to.
//
// What must hold, from how the files are handled:
// - The run ends only where the game means to: start-up and the ranked write may end
//   with a run-time error report (a folder, pipe or dangling link as the table, every
//   slot for a damaged table taken by something not ours, a folder as STAVREK.TMP); a
//   load or a save never ends the program. A hang is libFuzzer's -timeout.
// - The table is the first present of STAVREK.HSC, Stavrek.Hsc, stavrek.hsc, and the
//   leftover conversion the first present spelling of STAVREK.$$$; likewise the saved
//   game and the slots STAVREK.BAD to STAVREK.BA9. New files only ever take the exact
//   upper-case names. A spelling not chosen is never changed, renamed or removed.
// - Results are never lost: a current table (280 bytes or more, not a multiple of 250)
//   keeps its bytes when nothing ranks; else a leftover conversion of 250 bytes or more
//   is finished, else an older table (a multiple of 250) is converted, else the default
//   table is written. The ranked result then goes in at its place and only the tenth
//   entry may fall off; bytes past 280 of a current table stay.
// - A damaged table (short, not older) is kept, byte for byte, under one of the slots,
//   unless a leftover conversion is finished over it (it is then the cut-off new file).
// - Outside the folder nothing changes, except the file that a symbolic link named as
//   the chosen table or saved game leads to, which is the player's choice and is
//   written through; it may also lose its read-only mark, as the game's own file does.
//   A hard link under the table's, the leftover's or a slot's name is the game's own
//   file, whose read-only mark may go the same way, but whose bytes stay: every write
//   replaces the name, not the file. Links under the temporary names STAVREK.TMP and
//   STATE.$$$ never change what they lead to, and no name is ever created through a link
//   that leads nowhere. No temporary file is left, inside the folder or out.
// - A save succeeds whenever the saved game is missing or a writable file (or a link to
//   one), and a load then gives back the game saved; otherwise the old file stays as it
//   was. A load takes a record exactly when it could have come from a game.
//
// Faults of the game found here, each mended, with an input in corpus/folder: the table
// or a leftover conversion that was a link could clear or change the permission bits of
// the file it led to; a table that was a dangling link could come to lead to a leftover
// set aside and have the default table written there; and a table or saved game leading
// to, or through, a temporary name was taken for the temporary file by the other file's
// write or by start-up, which removed it, set it aside or put the new file in the link's
// place (now a passing name that a link in its folder leads to is the player's, and the
// write that wanted it fails instead); and a leftover STAVREK.TMP that was only a link, whose
// chain came to end where the damaged table set aside a moment before leads, was taken for
// the player's file and stopped the start (a link is the player's only when another link
// leads to it or through it, hop by hop). The rule for a leftover conversion was wrong here
// once: a STAVREK.$$$ that another link in the folder leads to is the player's, and the
// game rightly leaves it alone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/board.h"
#include "game/savegame.h"
#include "platform/dosfiles.h"
#include "scores/highscores.h"
#include "shell/settings.h"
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

std::string Play, Outside; // the folder of the run and the one beside it, with "/"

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

void Write(const std::string& Path, const std::string& Bytes, bool ReadOnly, bool Private) {
  int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  CHECK(Fd >= 0);
  CHECK(write(Fd, Bytes.data(), Bytes.size()) == ssize_t(Bytes.size()));
  close(Fd);
  if (ReadOnly || Private) chmod(Path.c_str(), (ReadOnly ? 0444 : 0644) & (Private ? 0700 : 0777));
}

bool Exists(const std::string& Path) {
  struct stat St;
  return lstat(Path.c_str(), &St) == 0;
}

// The bytes of a regular file, through links; nothing for any other kind, which is
// never opened (a pipe would wait).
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
  std::string Link;
  std::string Bytes; // of a regular file itself
  ino_t Inode = 0;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

// The folders before and after the run, shown when a check fails.
const Snapshot* Shown[4];

void Show(const char* Title, const Snapshot* S) {
  if (!S) return;
  std::fprintf(stderr, "%s:\n", Title);
  for (const auto& [Name, E] : *S) {
    std::fprintf(stderr, "  %-12s %06o inode %lu %s%s%zu bytes\n", Name.c_str(), unsigned(E.Mode),
                 (unsigned long)E.Inode, E.Link.c_str(), E.Link.empty() ? "" : " ", E.Bytes.size());
  }
}

void Failed(const char* Condition, int Line) {
  dup2(RealStderr(), 2);
  std::fprintf(stderr, "folder_fuzz: line %d: %s\n", Line, Condition);
  Show("folder before", Shown[0]);
  Show("outside before", Shown[1]);
  Show("folder after", Shown[2]);
  Show("outside after", Shown[3]);
  FuzzFailed();
}

Snapshot Take(const std::string& Dir) {
  Snapshot S;
  DIR* D = opendir(Dir.c_str());
  CHECK(D);
  while (dirent* E = readdir(D)) {
    std::string Name = E->d_name;
    if (Name == "." || Name == "..") continue;
    std::string Path = Dir + Name;
    struct stat St;
    CHECK(lstat(Path.c_str(), &St) == 0);
    Entry& X = S[Name];
    X.Mode = St.st_mode;
    X.Inode = St.st_ino;
    if (S_ISLNK(St.st_mode)) {
      char Target[PATH_MAX];
      ssize_t N = readlink(Path.c_str(), Target, sizeof Target);
      X.Link.assign(Target, N > 0 ? size_t(N) : 0);
    } else if (S_ISREG(St.st_mode)) {
      X.Bytes = *ReadThrough(Path);
    }
  }
  closedir(D);
  return S;
}

void Empty(const std::string& Dir) {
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
    if (S_ISDIR(St.st_mode)) {
      CHECK(rmdir(Path.c_str()) == 0);
    } else {
      CHECK(unlink(Path.c_str()) == 0);
    }
  }
}

// ---- Building the folder ------------------------------------------------------------

void Build(Input& In) {
  bool VictimMade[Victims] = {};
  auto Victim = [&](int Shape, bool ReadOnly, bool Private) {
    int V = In.Byte() % Victims;
    std::string Path = Outside + "v" + std::to_string(V);
    if (!VictimMade[V]) Write(Path, Contents(In, Shape), ReadOnly, Private);
    VictimMade[V] = true;
    return Path;
  };
  for (int i = 0; i < MostEntries && !In.Done(); ++i) {
    uint8_t Which = In.Byte();
    uint8_t How = In.Byte();
    std::string Path = Play + Spellings[Which % Groups][Which / Groups % 3];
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
      uint8_t To = In.Byte();
      std::string Target = "keep.dat";
      if (To % 4 != 0) {
        Target = Spellings[To / 4 % Groups][To / 4 / Groups % 3];
      } else if (!Exists(Play + Target)) {
        Write(Play + Target, Contents(In, Shape), ReadOnly, Private);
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

// ---- The tables -------------------------------------------------------------------

struct Result {
  int32_t Score;
  std::string Name; // the characters that count
  uint8_t Level;
  uint16_t Time;
  bool operator==(const Result&) const = default;
};
using Results = std::vector<Result>;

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

// What a symbolic link in the folder says; empty for anything else.
std::string LinkText(const std::string& Name) {
  char Target[PATH_MAX];
  ssize_t N = readlink((Play + Name).c_str(), Target, sizeof Target);
  return N > 0 ? std::string(Target, size_t(N)) : std::string();
}

// Where a symbolic link in the folder leads, as a path; empty for anything else.
std::string LinkTarget(const std::string& Name) {
  struct stat St;
  if (lstat((Play + Name).c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) return {};
  char* Real = realpath((Play + Name).c_str(), nullptr);
  if (!Real) return {};
  std::string Target = Real;
  std::free(Real);
  return Target;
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

// Whether Dir + Base is there and another symbolic link in Dir leads to it or through it,
// hop by hop: then it is the player's, and the game makes no passing file of its own under
// that name. A link under Base that only ends where another link ends is not: removing it
// costs the player nothing.
bool LinkedFromFolder(const std::string& Dir, const std::string& Base) {
  struct stat St;
  if (lstat((Dir + Base).c_str(), &St) != 0) return false;
  const std::string Own = Landing(Dir + Base);
  bool Linked = false;
  if (DIR* D = opendir(Dir.c_str())) {
    while (dirent* E = readdir(D)) {
      if (Base == E->d_name) continue;
      std::string Hop = Dir + E->d_name;
      for (int i = 0; i < 40 && !Linked; ++i) {
        if (lstat(Hop.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) break;
        char Text[PATH_MAX];
        ssize_t N = readlink(Hop.c_str(), Text, sizeof Text);
        if (N <= 0) break;
        std::string To(Text, size_t(N));
        if (To[0] != '/') To = Hop.substr(0, Hop.rfind('/') + 1) + To;
        Hop = Landing(To);
        Linked = !Hop.empty() && Hop == Own;
      }
    }
    closedir(D);
  }
  return Linked;
}

bool OnlyLostReadOnly(mode_t Before, mode_t After) {
  return After == Before || After == (Before | S_IWUSR);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Play = WorkerFolder() + "play/";
  Outside = WorkerFolder() + "victims/";
  mkdir(Play.c_str(), 0755);
  mkdir(Outside.c_str(), 0755);
  SetProgramPathForTests(Play + "stavrek");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  InFolder Here(Play);
  QuietStderr Quiet;
  Empty(Play);
  Empty(Outside);
  Input In{Data, Size};
  // The ranked result, then the folder's entries.
  uint32_t Bits = 0;
  for (int i = 0; i < 4; ++i) Bits |= uint32_t(In.Byte()) << (8 * i);
  int32_t RankedScore = int32_t(Bits);
  uint8_t RankedLevel = In.Byte();
  int32_t RankedTime = In.Byte();
  RankedTime |= In.Byte() << 8;
  RankedTime |= (In.Byte() & 1) << 16;
  std::string RankedName = In.Bytes(In.Byte() % 24);
  Build(In);

  // ---- What the folder holds, and what the game must make of it.
  const Snapshot PlayBefore = Take(Play), OutsideBefore = Take(Outside);
  Shown[0] = &PlayBefore;
  Shown[1] = &OutsideBefore;
  Shown[2] = Shown[3] = nullptr;
  std::string Name[Groups];
  for (int G = 0; G < Groups; ++G) Name[G] = Chosen(G, PlayBefore);
  struct stat St;
  bool TableIsFile = stat((Play + Name[Table]).c_str(), &St) == 0 && S_ISREG(St.st_mode);
  bool TableThere = PlayBefore.count(Name[Table]) != 0;
  std::optional<std::string> TableBytes = ReadThrough(Play + Name[Table]);
  // A leftover conversion is ours only as a file of its own: not a link, nor the table's
  // own file under a second name, nor a file that another link in the folder leads to (a
  // slot or the saved game, say), which is the player's whatever its name says.
  std::optional<std::string> LeftoverBytes;
  struct stat TableSt, LeftoverSt;
  if (lstat((Play + Name[Leftover]).c_str(), &LeftoverSt) == 0 && S_ISREG(LeftoverSt.st_mode) &&
      !(stat((Play + Name[Table]).c_str(), &TableSt) == 0 && TableSt.st_ino == LeftoverSt.st_ino) &&
      !LinkedFromFolder(Play, Name[Leftover])) {
    LeftoverBytes = ReadThrough(Play + Name[Leftover]);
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
  // A slot takes a damaged table when it is free or a plain file of ours.
  int FreeSlots = 0;
  for (int G = Slot0; G < Slot0 + 10; ++G) {
    struct stat S;
    if (lstat((Play + Name[G]).c_str(), &S) != 0 || S_ISREG(S.st_mode)) ++FreeSlots;
  }
  bool SlotsRunOut = FreeSlots < int(Damaged) + int(LeftoverKept);
  bool TableNotOurs = TableThere && !TableIsFile;
  bool WritingBlocked =
      lstat((Play + Spellings[Writing][0]).c_str(), &St) == 0 && S_ISDIR(St.st_mode);
  const std::string TableThrough = LinkTarget(Name[Table]);
  // A passing name that a link of the player's leads to blocks the new table too.
  const std::string TableBeside =
      TableThrough.empty() ? Play : TableThrough.substr(0, TableThrough.rfind('/') + 1);
  // (A damaged table that is a link is set aside, and the new one then goes to the folder.)
  WritingBlocked = WritingBlocked || LinkedFromFolder(TableBeside, Spellings[Writing][0]) ||
                   LinkedFromFolder(Play, Spellings[Writing][0]);
  const std::string SavedThrough = LinkTarget(Name[Saved]);
  const std::string LeftoverThrough = LinkTarget(Name[Leftover]);
  // The files whose read-only mark the game clears: the table's, a leftover conversion's
  // and a slot's that it takes, whatever other names (hard links) they have.
  std::vector<ino_t> Clearable;
  auto Clears = [&](const std::string& N, bool Follow) {
    struct stat S;
    bool Got = Follow ? stat((Play + N).c_str(), &S) == 0 : lstat((Play + N).c_str(), &S) == 0;
    if (Got && S_ISREG(S.st_mode)) Clearable.push_back(S.st_ino);
  };
  Clears(Name[Table], true);
  if (LeftoverBytes) Clears(Name[Leftover], false);
  for (int G = Slot0; G < Slot0 + 10; ++G) Clears(Name[G], false);
  // A table that leads to the very name every new table is written under ends the start
  // at once, like one that leads nowhere.
  const std::string TemporaryAtEnd = std::string("/") + Spellings[Writing][0];
  bool TableIsTemporary = TableThrough.size() > TemporaryAtEnd.size() &&
                          TableThrough.compare(TableThrough.size() - TemporaryAtEnd.size(),
                                               TemporaryAtEnd.size(), TemporaryAtEnd) == 0;
  TableNotOurs = TableNotOurs || TableIsTemporary;

  // ---- One run of the program.
  StartFuzzMachine();
  enum Stage { Starting, Ranking, Playing, Over } Reached = Starting;
  int Place = 11;
  for (int i = 0; i < 10 && Place == 11; ++i) {
    if (Source[size_t(i)].Score < RankedScore) Place = i + 1;
  }
  std::string SavedRecord;
  std::optional<std::string> TableAfter, SavedBytes;
  bool Kept = false;
  // A damaged table is kept whole under a slot: a file moves there, a link is moved
  // there as it is (what it leads to is left alone).
  auto LookForKept = [&] {
    for (int G = Slot0; G < Slot0 + 10; ++G) {
      for (const char* S : Spellings[G]) {
        if (S_ISLNK(PlayBefore.at(Name[Table]).Mode)) {
          Kept = Kept || LinkText(S) == PlayBefore.at(Name[Table]).Link;
        } else {
          std::optional<std::string> B = ReadThrough(Play + S);
          Kept = Kept || (B && *B == *TableBytes);
        }
      }
    }
  };
  bool SaveWorks = false;
  try {
    OpenHighScoreFile();
    Reached = Ranking;
    EnterHighScore(RankedScore, RankedName, RankedLevel, RankedTime);
    Reached = Playing;
    // The saved game is looked at only now: a link of the table may lead to its file.
    TableAfter = ReadThrough(Play + Name[Table]);
    if (Damaged) LookForKept();
    SavedBytes = ReadThrough(Play + Name[Saved]);
    SaveWorks = !Exists(Play + Name[Saved]) || (stat((Play + Name[Saved]).c_str(), &St) == 0 &&
                                                S_ISREG(St.st_mode) && (St.st_mode & S_IWUSR));
    // Where the link leads now: start-up may have made the file it names.
    const std::string SavingBeside = LinkTarget(Name[Saved]);
    // Nor is a save written through a link to the very name its new file is written under.
    const std::string SavingAtEnd = std::string("/") + Spellings[Saving][0];
    SaveWorks = SaveWorks && !(SavingBeside.size() > SavingAtEnd.size() &&
                               SavingBeside.compare(SavingBeside.size() - SavingAtEnd.size(),
                                                    SavingAtEnd.size(), SavingAtEnd) == 0);
    if (SaveWorks) {
      // Through a link, the temporary file is made beside the file it leads to.
      std::string Beside =
          SavingBeside.empty() ? Play : SavingBeside.substr(0, SavingBeside.rfind('/') + 1);
      SaveWorks =
          !(lstat((Beside + Spellings[Saving][0]).c_str(), &St) == 0 && S_ISDIR(St.st_mode)) &&
          !LinkedFromFolder(Beside, Spellings[Saving][0]);
    }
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
    std::optional<std::string> After = ReadThrough(Play + Name[Saved]);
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
    Reached = Over;
  } catch (const ProgramEnded& E) {
    // The program may end only with a report, and only where a file is not the game's
    // to use.
    CHECK(E.Status != 0 && E.Status != 255);
    CHECK(Reached == Starting || Reached == Ranking);
    if (Reached == Starting) CHECK(TableNotOurs || SlotsRunOut || WritingBlocked);
    if (Reached == Ranking) CHECK(WritingBlocked);
    TableAfter = ReadThrough(Play + Name[Table]);
    if (Damaged) LookForKept();
  }
  CloseFile(HighScoreFile, Tested);
  TakeIoError();
  UnlockFolder();

  const Snapshot PlayAfter = Take(Play), OutsideAfter = Take(Outside);
  Shown[2] = &PlayAfter;
  Shown[3] = &OutsideAfter;

  {
    // ---- The table's results.
    if (Reached != Starting) {
      Results Ranked = Source;
      if (Place <= 10) {
        Ranked.insert(Ranked.begin() + (Place - 1), Result{RankedScore, RankedName.substr(0, 20),
                                                           RankedLevel, uint16_t(RankedTime)});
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
    if (Damaged && !SlotsRunOut && !TableNotOurs) CHECK(Kept);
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

  // ---- Nothing outside the folder changes but what the player linked the table or the
  // saved game to, and no name outside is made or left behind.
  CHECK(OutsideAfter.size() == OutsideBefore.size());
  for (const auto& [Victim, Was] : OutsideBefore) {
    auto It = OutsideAfter.find(Victim);
    CHECK(It != OutsideAfter.end());
    const Entry& Now = It->second;
    std::string Path = Outside + Victim;
    bool Chosen = Path == TableThrough || Path == SavedThrough;
    if (Chosen) {
      CHECK(S_ISREG(Now.Mode) && OnlyLostReadOnly(Was.Mode, Now.Mode));
      continue;
    }
    CHECK(Same(Was, &Now));
  }

  // ---- In the folder: names not chosen stay exactly as they were; the chosen ones
  // change only as the game means to.
  auto Target = [&](const std::string& N) {
    return Play + N == TableThrough || Play + N == SavedThrough;
  };
  auto IsSlot = [&](const std::string& N) {
    for (int G = Slot0; G < Slot0 + 10; ++G) {
      if (N == Name[G]) return true;
    }
    return false;
  };
  for (const auto& [N, Was] : PlayBefore) {
    auto It = PlayAfter.find(N);
    const Entry* Now = It == PlayAfter.end() ? nullptr : &It->second;
    bool Plain = S_ISREG(Was.Mode);
    if (N == Name[Table]) {
      if (Plain || S_ISLNK(Was.Mode)) {
        // Kept aside when damaged, else rewritten; a link stays the same link.
        if (!Damaged) CHECK(Now);
        if (!Damaged && S_ISLNK(Was.Mode)) CHECK(Now->Mode == Was.Mode && Now->Link == Was.Link);
      } else {
        CHECK(Same(Was, Now));
      }
    } else if (Target(N)) {
      // What the player linked the table or the saved game to is written through, when
      // it is a file.
      CHECK(Now && (Plain ? S_ISREG(Now->Mode) && (OnlyLostReadOnly(Was.Mode, Now->Mode))
                          : Same(Was, Now)));
    } else if (N == Name[Leftover]) {
      // Ours to remove or set aside only when it is a file.
      if (!LeftoverBytes) CHECK(Same(Was, Now));
      if (LeftoverBytes && Now) CHECK(Now->Link == Was.Link);
    } else if (N == Spellings[Writing][0] || N == Spellings[Saving][0]) {
      // A leftover temporary file goes when the name is needed, but what a link of that
      // name leads to is never written.
      if (Now) CHECK(Same(Was, Now));
    } else if (N == Name[Saved]) {
      if (SaveWorks && Reached == Over) {
        CHECK(Now);
        if (S_ISLNK(Was.Mode)) CHECK(Now->Mode == Was.Mode && Now->Link == Was.Link);
        if (!S_ISLNK(Was.Mode)) CHECK(Now->Bytes == SavedRecord);
      } else {
        CHECK(S_ISLNK(Was.Mode) ? Now && Now->Mode == Was.Mode && Now->Link == Was.Link
                                : Same(Was, Now));
      }
    } else if (IsSlot(N)) {
      // A slot of ours may take a damaged table in place of the one it held.
      if (!Plain) CHECK(Same(Was, Now));
      CHECK(Now);
    } else {
      CHECK(Same(Was, Now));
    }
  }
  for (const auto& [N, Now] : PlayAfter) {
    if (PlayBefore.count(N)) continue;
    // New names are the game's own, in upper case.
    bool Slot = false;
    for (int G = Slot0; G < Slot0 + 10; ++G) Slot = Slot || N == Spellings[G][0];
    CHECK(N == Spellings[Table][0] || N == Spellings[Saved][0] || Slot);
  }
  return 0;
}
