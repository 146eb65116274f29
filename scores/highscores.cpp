// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The high-score file STAVREK.HSC: reading it at start-up, creating the default table,
// converting the older 250-byte format, and writing the table after a ranked game.
//
// Whatever state a crash, a power cut, a stray copy or a hand-made folder leaves these
// files in, the program must still start and no table that can still be read may be
// thrown away: an unreadable file is set aside as STAVREK.BAD (or the next free of
// STAVREK.BA1 to STAVREK.BA9) instead of stopping every start, and every rewrite of the
// table goes to a new file that replaces the old one in one step, so that the file on
// the disk is always the old table or the new one, whole.
#include "scores/highscores.h"

#include "pc/little_endian.h"
#include "pc/pc.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

HighScoreTable HighScores;
FileRef HighScoreFile;

namespace {

constexpr uint16_t TableSize = 280; // ten entries of 28 bytes
constexpr uint16_t EntrySize = 28;
constexpr uint16_t OldTableSize = 250; // ten entries of 25 bytes, the older format
constexpr uint16_t OldEntrySize = 25;
constexpr uint8_t ArchiveOnly = 32;

constexpr const char* CurrentName = "STAVREK.HSC";
// The older table while a conversion of the earlier releases ran: a leftover of one
// that was cut off is finished at the next start.
constexpr const char* ConvertingName = "STAVREK.$$$";
// Every new table is written here first, beside the file it then replaces.
constexpr const char* WritingName = "STAVREK.TMP";
// Damaged tables are kept under the first free of these names, else in place of the
// oldest.
constexpr const char* DamagedNames[] = {"STAVREK.BAD", "STAVREK.BA1", "STAVREK.BA2", "STAVREK.BA3",
                                        "STAVREK.BA4", "STAVREK.BA5", "STAVREK.BA6", "STAVREK.BA7",
                                        "STAVREK.BA8", "STAVREK.BA9"};

// The spelling of STAVREK.HSC that this run reads and writes. Mended: chosen once, so
// that a file of another spelling beside it is never written, converted or removed.
std::string TableName;

// A name field: the length byte, then the 20 characters. A length byte above 20 can
// only come from a damaged file; the name is cut to the field rather than run on into
// the bytes that follow it.
void GetName(const uint8_t* P, HighScoreEntry& E) {
  E.NameLength = std::min(P[0], NameCapacity);
  std::memcpy(E.Name, P + 1, NameCapacity);
}

void DecodeTable(const uint8_t* Bytes, HighScoreTable& Table) {
  for (int i = 0; i < 10; ++i) {
    const uint8_t* P = Bytes + EntrySize * i;
    HighScoreEntry& E = Table[i];
    E.Score = GetInt32LE(P);
    GetName(P + 4, E);
    E.Level = P[25];
    E.Time = GetUint16LE(P + 26);
  }
}

void DecodeOldTable(const uint8_t* Bytes, HighScoreTable& Table) {
  for (int i = 0; i < 10; ++i) {
    const uint8_t* P = Bytes + OldEntrySize * i;
    HighScoreEntry& E = Table[i];
    E.Score = GetInt32LE(P);
    GetName(P + 4, E);
    E.Level = 0;
    E.Time = 0;
  }
}

// The characters past a name's length are written as zeros, so the same table always
// gives the same file.
void EncodeTable(const HighScoreTable& Table, uint8_t* Bytes) {
  std::memset(Bytes, 0, TableSize);
  for (int i = 0; i < 10; ++i) {
    uint8_t* P = Bytes + EntrySize * i;
    const HighScoreEntry& E = Table[i];
    uint8_t Length = std::min(E.NameLength, NameCapacity);
    PutInt32LE(P, E.Score);
    P[4] = Length;
    std::memcpy(P + 5, E.Name, Length);
    P[25] = E.Level;
    PutUint16LE(P + 26, E.Time);
  }
}

void SetDefaultTable(HighScoreTable& Table) {
  for (HighScoreEntry& E : Table) {
    E.Score = 0;
    E.NameLength = NameCapacity;
    std::memcpy(E.Name, "The Unknown Champion", NameCapacity);
    E.Level = 1;
    E.Time = 0;
  }
}

// Mended: only a file that is not there may be taken for a missing table. Any other failure to
// open one ends the program with the report before the menu, and leaves the table as it
// is on the disk: writing the default table over it would lose every score in it.
bool TakeMissing(const FileRef& F) {
  uint8_t Code = TakeIoError();
  if (Code == ErrFileNotFound || Code == ErrPathNotFound) return true;
  if (Code != 0) RunError(Code, F.Name);
  return false;
}

// Opens the bound F read only, clears its read-only, hidden and system attributes and
// gives its size in bytes; false when there is no such file. F is closed afterwards.
bool SizeOfFile(FileRef& F, uint64_t& Size) {
  FileOpenMode = 0;
  OpenFile(F, 1, Tested);
  FileOpenMode = 2;
  if (TakeMissing(F)) return false;
  SetFileAttributes(F, ArchiveOnly);
  Size = FileSizeInRecords(F);
  CloseFile(F);
  return true;
}

// A size that a table of the current format can have: 280 bytes or more, and not a
// multiple of 250, which marks the older format.
bool IsCurrentSize(uint64_t Size) {
  return Size >= TableSize && Size % OldTableSize != 0;
}

// A strict failure of a tested step: the file written so far goes, the old one stays, and
// the report names the file the player knows, Shown.
void CheckWrite(FileRef& Temp, const std::string& Shown) {
  uint8_t Code = TakeIoError();
  if (Code == 0) return;
  if (Temp.Open) CloseFile(Temp, Tested);
  EraseFile(Temp, Tested);
  TakeIoError();
  RunError(Code, Shown);
}

// A change that the file Name must not take: the report, after a note that says why where
// the report's error alone would not.
[[noreturn]] void RefuseChange(uint8_t Code, const std::string& Name) {
  if (Code == ErrAccessDenied) Notify(Name + " is another user's link, and is not followed");
  RunError(Code, Name);
}

// Replaces the file Name with Head followed by RestBytes bytes of the open From: a new
// file beside the one it replaces (through a link, in the folder it leads to), written
// and flushed whole before it takes the old one's place in one step. The new file stays
// open in Kept, when given: later steps use the very file that was checked to stand there.
void WriteWholeFile(const std::string& Name, const uint8_t* Head, uint32_t HeadSize, FileRef* From,
                    uint64_t RestBytes, FileRef* Kept = nullptr) {
  uint8_t Refused = 0;
  std::string Target = WriteTargetOf(Name, &Refused);
  if (Target.empty()) RefuseChange(Refused, Name);
  FileRef Temp{};
  BindFile(Temp, SplitPath(Target) + WritingName);
  CreateNewFile(Temp, 1, Tested, Name);
  // Not made: no name of ours could be had there.
  if (uint8_t Code = TakeIoError(); Code != 0) RunError(Code, Name);
  if (HeadSize != 0) WriteBlock(Temp, Head, HeadSize, Tested);
  CheckWrite(Temp, Name);
  std::vector<uint8_t> Chunk(static_cast<size_t>(std::min<uint64_t>(RestBytes, 1 << 16)));
  while (RestBytes != 0) {
    uint32_t N = static_cast<uint32_t>(std::min<uint64_t>(RestBytes, Chunk.size()));
    ReadBlock(*From, Chunk.data(), N, Tested);
    CheckWrite(Temp, From->Name);
    WriteBlock(Temp, Chunk.data(), N, Tested);
    CheckWrite(Temp, Name);
    RestBytes -= N;
  }
  FlushFile(Temp, Tested);
  CheckWrite(Temp, Name);
  ReplaceFile(Temp, Name, Tested);
  CheckWrite(Temp, Name);
  if (Kept) {
    KeepOpenAs(Temp, *Kept, TableSize);
  } else {
    CloseFile(Temp, Tested);
    // Already in place: a failing close loses nothing that the flush did not keep.
    TakeIoError();
  }
}

// Writes a whole table as the file Name; KeepTail carries over the bytes past 280 of a
// longer file, which the earlier releases never touched.
void WriteTableFile(const std::string& Name, const uint8_t* Bytes, bool KeepTail,
                    FileRef* Kept = nullptr) {
  FileRef Old{};
  uint64_t Tail = 0;
  if (KeepTail && IsRegularFile(Name)) {
    BindFile(Old, Name);
    FileOpenMode = 0;
    OpenFile(Old, 1);
    FileOpenMode = 2;
    uint64_t Size = FileSizeInRecords(Old);
    if (Size > TableSize) {
      uint8_t Skipped[TableSize];
      ReadBlock(Old, Skipped, TableSize);
      Tail = Size - TableSize;
    }
  }
  WriteWholeFile(Name, Bytes, TableSize, &Old, Tail, Kept);
  if (Old.Open) CloseFile(Old);
}

// Sets the closed F aside under the first free name for a damaged table, or in place of
// the one kept longest ago, and says so. A folder, a link or a read-only file under one of
// those names is not ours to replace and stays.
void KeepAsDamaged(FileRef& F) {
  // Setting a link aside changes it: not another user's.
  if (!LinkIsFollowable(F.Name)) RefuseChange(ErrAccessDenied, F.Name);
  std::string Dir = ProgramDir();
  std::string Slots[std::size(DamagedNames)];
  for (size_t i = 0; i < std::size(DamagedNames); ++i)
    Slots[i] = ResolveName(Dir + DamagedNames[i]);
  // Mended: a damaged file that a slot already names (a hard link of a kept table) is kept
  // there already, and only its own name goes; setting it aside under another slot pushed
  // a kept table out for a second name of one kept before.
  if (IsPlainFile(F.Name)) {
    for (const std::string& Slot : Slots) {
      if (Slot != F.Name && IsPlainFile(Slot) && SameFile(Slot, F.Name) &&
          RemoveSecondName(F.Name)) {
        // Kept now, so that a table set aside after it takes another slot first.
        MarkKept(Slot);
        Notify("the damaged high-score table " + F.Name + " is kept as " + Slot);
        return;
      }
    }
  }
  // Mended: a slot whose file another slot also names, as a hard link, is replaced before
  // any other, as replacing it loses no kept table; dating the file as kept marks both
  // names alike. A symbolic link is no second name: it would lead to the new file.
  auto NamedTwice = [&](const std::string& Slot) {
    for (const std::string& Other : Slots) {
      if (Other != Slot && IsPlainFile(Other) && SameFile(Other, Slot)) return true;
    }
    return false;
  };
  std::string Free, Oldest;
  int64_t OldestTime = 0;
  bool OldestNamedTwice = false;
  for (const std::string& Slot : Slots) {
    if (!FileExists(Slot)) {
      Free = Slot;
      break;
    }
    // Mended: a kept table the player made read-only is kept, as a read-only saved game is;
    // the rename over it was refused and stopped every start.
    // Nor is the damaged table's own file, which a link of it may lead to: replacing it
    // would lose the very table being kept.
    if (!IsPlainFile(Slot) || IsReadOnlyFile(Slot) || SameFile(Slot, F.Name)) continue;
    // Mended: by when the game kept it, not by the kept file's own date, which may be any.
    int64_t Time = FileKeptAt(Slot);
    bool Twice = NamedTwice(Slot);
    if (Oldest.empty() || (Twice && !OldestNamedTwice) ||
        (Twice == OldestNamedTwice && Time < OldestTime)) {
      Oldest = Slot;
      OldestTime = Time;
      OldestNamedTwice = Twice;
    }
  }
  std::string Shown = F.Name;
  if (!Free.empty()) {
    RenameFile(F, Free);
  } else {
    // Mended: a link whose file a slot already names has its table kept there already:
    // with no free name, the link alone goes, where it pushed out another kept table, or,
    // with none to push out, stopped every start.
    // Mended: it goes even where another link leads to it, as a rename into a slot takes
    // the name as well; that rename pushed out a table kept a moment before.
    for (const std::string& Slot : Slots) {
      if (IsPlainFile(Slot) && SameFile(Slot, F.Name) && RemoveSecondName(F.Name)) {
        MarkKept(Slot);
        Notify("the damaged high-score table " + Shown + " is kept as " + Slot);
        return;
      }
    }
    if (Oldest.empty()) RunError(ErrAccessDenied, Dir + DamagedNames[0]);
    ReplaceFile(F, Oldest);
  }
  MarkKept(F.Name);
  Notify("the damaged high-score table " + Shown + " is kept as " + F.Name);
}

// Converts the older table in the closed file Old into a table of the current format
// at TableName, which may be Old itself.
void ConvertFrom(FileRef& Old) {
  FileOpenMode = 0;
  OpenFile(Old, OldTableSize);
  FileOpenMode = 2;
  uint8_t OldBytes[OldTableSize];
  ReadRecord(Old, OldBytes);
  CloseFile(Old);
  HighScoreTable Converted;
  DecodeOldTable(OldBytes, Converted);
  uint8_t Bytes[TableSize];
  EncodeTable(Converted, Bytes);
  WriteTableFile(TableName, Bytes, false);
}

// Removes the name of the closed leftover conversion Old once its table is safe. Mended:
// only the name goes, so that one with other names (a hard link), whose read-only mark the
// game may not clear, no longer stops every start with the erase of a read-only file.
void RemoveConverted(FileRef& Old) {
  if (!RemoveLeftover(Old.Name)) RunError(ErrAccessDenied, Old.Name);
}

// Mended: an installed copy whose own folder cannot be written keeps its results in the
// data folder; a table that stands beside the program is copied there at the first
// start, and the original stays as it is.
void AdoptInstalledTable() {
  std::string Beside = ReadOnlyProgramDir();
  if (Beside.empty() || FileExists(ResolveName(ProgramDir() + CurrentName))) return;
  FileRef Original{};
  BindFile(Original, ResolveName(Beside + CurrentName));
  if (!FileExists(Original.Name)) return;
  FileOpenMode = 0;
  OpenFile(Original, 1, Tested);
  FileOpenMode = 2;
  // Mended: the original is only copied, so one the player cannot read stops nothing; the
  // game starts from the default table, and says why.
  if (uint8_t Code = TakeIoError(); Code != 0) {
    if (Code != ErrFileNotFound && Code != ErrPathNotFound) {
      Notify("the high-score table " + Original.Name +
             " cannot be read; the game starts from the default table");
    }
    return;
  }
  uint64_t Size = FileSizeInRecords(Original);
  WriteWholeFile(ProgramDir() + CurrentName, nullptr, 0, &Original, Size);
  CloseFile(Original);
}

// Reads the table on the disk into HighScores when it is a whole one of the current
// format; another copy of the game may have written it since this one started.
void RereadTable() {
  FileRef Now{};
  BindFile(Now, HighScoreFile.Name);
  FileOpenMode = 0;
  OpenFile(Now, 1, Tested);
  FileOpenMode = 2;
  if (TakeIoError() != 0) return;
  uint64_t Size = FileSizeInRecords(Now, Tested);
  bool Read = TakeIoError() == 0 && IsCurrentSize(Size);
  uint8_t Bytes[TableSize];
  if (Read) {
    ReadBlock(Now, Bytes, TableSize, Tested);
    Read = TakeIoError() == 0;
  }
  CloseFile(Now, Tested);
  TakeIoError();
  if (Read) DecodeTable(Bytes, HighScores);
}

// The folders where the table's files are written: the program's, and the one its link
// leads to.
std::vector<std::string> TableFolders() {
  std::string Dir = ProgramDir();
  std::vector<std::string> Folders = {Dir};
  std::string Target = WriteTargetOf(ResolveName(Dir + CurrentName));
  if (!Target.empty() && SplitPath(Target) != Dir) Folders.push_back(SplitPath(Target));
  return Folders;
}

// Mended: locked where the table is written, after links are resolved, so copies in two
// folders whose tables lead to one file wait for each other too. Gives the folders.
std::vector<std::string> LockTableFolders() {
  std::vector<std::string> Folders = TableFolders();
  LockFolders({Folders.front(), Folders.back()}, CurrentName);
  return Folders;
}

// The passing name and its nine stand-ins, but for those on the way of Table. Mended: the
// table's own file, or a link it leads through, in another folder where no link beside it
// leads there, was removed as a leftover: the table lost, or its chain broken.
void RemoveLeftovers(const std::string& Name, const std::string& Table) {
  for (int i = 0; i < 10; ++i) {
    std::string Each = i == 0 ? Name : Name.substr(0, Name.size() - 1) + char('0' + i);
    if (!IsOnTheWay(Each, Table)) RemoveLeftover(Each);
  }
}

} // namespace

std::string TableFault(const uint8_t* Bytes, size_t Size) {
  if (Size == 0) return "it is empty";
  std::string Sized = std::to_string(Size) + " bytes";
  if (Size > LargestTableFile) return "at " + Sized + " it is larger than any table Stavrek reads";
  bool Older = Size % OldTableSize == 0;
  if (!Older && !IsCurrentSize(Size)) return "at " + Sized + " it is no whole table";
  uint16_t Entry = Older ? OldEntrySize : EntrySize;
  for (int i = 0; i < 10; ++i) {
    const uint8_t* P = Bytes + Entry * i;
    if (P[4] > NameCapacity || (!Older && P[25] > 6)) {
      return "its entry " + std::to_string(i + 1) + " is damaged";
    }
  }
  return "";
}

std::string ProgramDir() {
  return SplitPath(ProgramPath());
}

void UpgradeHighScoreFile() {
  std::string Dir = ProgramDir();
  TableName = ResolveName(Dir + CurrentName);
  // A table that is a link leading nowhere ends the start at once: nothing may be set aside
  // or written first, since a file set aside could come to stand where the link leads.
  // Another user's link is still read; only a change of it is refused.
  uint8_t Refused = 0;
  if (WriteTargetOf(TableName, &Refused).empty() && Refused == ErrPathNotFound)
    RunError(ErrPathNotFound, TableName);
  FileRef Current{};
  BindFile(Current, TableName);
  uint64_t Size = 0;
  bool Present = SizeOfFile(Current, Size);
  bool OlderFormat = Present && Size != 0 && Size % OldTableSize == 0;

  // A STAVREK.$$$ is the older table of a conversion that did not finish. Anything but a
  // file under that name (a link, a folder) is not ours, and stays; so does a file that
  // a link in the folder leads to, the table's included.
  std::string Leftover = ResolveName(Dir + ConvertingName);
  if (IsPlainFile(Leftover) && !SameFile(Leftover, TableName) && !IsLinkedTo(Leftover)) {
    FileRef Old{};
    BindFile(Old, Leftover);
    uint64_t OldSize = 0;
    bool OldReadable = SizeOfFile(Old, OldSize) && OldSize >= OldTableSize;
    if (Present && Size >= TableSize && !OlderFormat) {
      // The new table was written: only the erase was missing.
      RemoveConverted(Old);
      return;
    }
    if (OldReadable && !OlderFormat) {
      ConvertFrom(Old);
      // The old table may only go once the new one cannot be lost.
      RemoveConverted(Old);
      return;
    }
    // Either nothing can be read from it, or STAVREK.HSC is itself an older table that
    // is converted below; in both cases it must not block the conversion's name.
    KeepAsDamaged(Old);
  }

  if (!Present) return;
  // An empty file is left for OpenHighScoreFile, which takes it for a missing one.
  if (Size == 0) return;
  if (Size < TableSize && !OlderFormat) {
    KeepAsDamaged(Current);
    return;
  }
  if (!OlderFormat) return;
  // Mended: converted in place in one step, so that another copy starting meanwhile
  // never finds the table missing.
  ConvertFrom(Current);
}

void OpenHighScoreFile() {
  // Mended: a passing file left by a copy that was cut off is removed at the next start,
  // however large; only a copy that holds the lock writes one.
  std::string Table = ResolveName(ProgramDir() + CurrentName);
  for (const std::string& Dir : LockTableFolders()) RemoveLeftovers(Dir + WritingName, Table);
  AdoptInstalledTable();
  UpgradeHighScoreFile();

  FileOpenMode = 0;
  BindFile(HighScoreFile, TableName);
  SetFileAttributes(HighScoreFile, ArchiveOnly);
  OpenFile(HighScoreFile, TableSize, Tested);
  FileOpenMode = 2;

  // The upgrade has set aside every short file but an empty one, which holds no table.
  bool Readable = !TakeMissing(HighScoreFile) && FileSizeInRecords(HighScoreFile) > 0;
  uint8_t Bytes[TableSize];
  if (Readable) {
    ReadRecord(HighScoreFile, Bytes);
    DecodeTable(Bytes, HighScores);
  } else {
    SetDefaultTable(HighScores);
    EncodeTable(HighScores, Bytes);
    WriteTableFile(TableName, Bytes, false);
  }

  // Mended: a read-only table whose mark the game may not clear (a link's target, a file
  // with other names) still starts the game: it is only kept open for reading, as nothing
  // is ever written through this handle, and a ranked write then reports it.
  if (IsReadOnlyFile(TableName)) FileOpenMode = 0;
  OpenFile(HighScoreFile, TableSize);
  FileOpenMode = 2;
  UnlockFolder();
}

void WriteHighScores() {
  uint8_t Bytes[TableSize];
  EncodeTable(HighScores, Bytes);
  // Mended: written whole beside the table and flushed to the disk before it replaces
  // it, so a failed or cut-off write leaves the old table whole, and a ranked result
  // survives a crash or a power cut right after the game. The file stays open for the
  // rest of the run, now the new one.
  WriteTableFile(HighScoreFile.Name, Bytes, true, &HighScoreFile);
}

int PlaceOfScore(int32_t Score) {
  int Place = 11;
  for (int i = 10; i >= 1; --i) {
    if (HighScores[i - 1].Score < Score) Place = i;
  }
  return Place;
}

void EnterHighScore(int32_t Score, std::string_view Name, uint8_t Level, int32_t Time) {
  // Mended: another copy of the game may have ranked a result since this one read the
  // table; the entry goes into the table as it stands on the disk now, so both stay.
  LockTableFolders();
  int PlaceGiven = PlaceOfScore(Score);
  RereadTable();
  int Place = PlaceOfScore(Score);
  // Mended: a result that another copy's better ones pushed out is no longer dropped
  // without a word.
  if (Place > 10 && PlaceGiven <= 10) {
    Notify("the result of " + std::to_string(Score) +
           " points no longer ranks: another copy of Stavrek entered better ones meanwhile");
  }
  if (Place <= 10) {
    for (int i = 9; i >= Place; --i) HighScores[i] = HighScores[i - 1];
    HighScoreEntry& Entry = HighScores[Place - 1];
    Entry.Score = Score;
    Entry.NameLength = static_cast<uint8_t>(std::min<size_t>(Name.size(), NameCapacity));
    std::memset(Entry.Name, 0, sizeof Entry.Name);
    std::memcpy(Entry.Name, Name.data(), Entry.NameLength);
    Entry.Level = Level;
    Entry.Time = static_cast<uint16_t>(Time);
    WriteHighScores();
  }
  UnlockFolder();
}
