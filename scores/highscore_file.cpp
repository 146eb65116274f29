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

#include "pc/keptfiles.h"
#include "pc/pc.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

FileRef HighScoreFile;

namespace {

constexpr uint16_t TableSize = HighScoreTableSize; // ten entries of 28 bytes
constexpr uint16_t OldTableSize = OldHighScoreTableSize;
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
// The table's file as this run last read or wrote it (FileStamp).
std::string TableSeen;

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

// Writes a whole table as the file Name; KeepTail carries over the bytes past 280 of a
// longer file, which the earlier releases never touched.
void WriteTableFile(const std::string& Name, const uint8_t* Bytes, bool KeepTail,
                    FileRef* Kept = nullptr) {
  FileRef Old{};
  uint64_t Tail = 0;
  // Mended: the bytes carried over come from the file that the write may replace, never
  // through another user's link, whose target's bytes would go into the new table.
  if (KeepTail && IsRegularFile(Name) && !WriteTargetOf(Name).empty()) {
    BindFile(Old, Name);
    OpenFileToReplace(Old, 1, Tested);
    if (uint8_t Code = TakeIoError(); Code != 0) {
      Notify(Name + " cannot be written: " + IoCause());
      RunError(Code, Name);
    }
    uint64_t Size = FileSizeInRecords(Old);
    if (Size > TableSize) {
      uint8_t Skipped[TableSize];
      ReadBlock(Old, Skipped, TableSize);
      Tail = Size - TableSize;
    }
  }
  WriteWholeFile(Name, WritingName, Bytes, TableSize, &Old, Tail, Kept, TableSize);
  if (Old.Open) CloseFile(Old);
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
  DecodeOldHighScoreTable(OldBytes, Converted);
  uint8_t Bytes[TableSize];
  EncodeHighScoreTable(Converted, Bytes);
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
  WriteWholeFile(ProgramDir() + CurrentName, WritingName, nullptr, 0, &Original, Size);
  CloseFile(Original);
}

// Reads the table on the disk into HighScores when it is a whole one of the current
// format; another copy of the game may have written it since this one started. Mended: a
// table of the older format or a damaged one put there meanwhile is converted or set aside
// first, as at a start, where the ranked write used to replace it unread.
void RereadTable() {
  if (FileStamp(HighScoreFile.Name) != TableSeen) UpgradeHighScoreFile();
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
  if (Read) DecodeHighScoreTable(Bytes, HighScores);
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

// Sets the closed F aside as a damaged table in the slots beside the program.
void KeepAsDamaged(FileRef& F) {
  std::string Slots[std::size(DamagedNames)];
  for (size_t i = 0; i < std::size(DamagedNames); ++i) {
    Slots[i] = ResolveName(ProgramDir() + DamagedNames[i]);
  }
  KeepAsDamaged(F, Slots, TableName, "high-score table");
}

} // namespace

std::string TableFault(const uint8_t* Bytes, size_t Size) {
  if (Size == 0) return "it is empty";
  std::string Sized = std::to_string(Size) + " bytes";
  if (Size > LargestTableFile) return "at " + Sized + " it is larger than any table Stavrek reads";
  bool Older = Size % OldTableSize == 0;
  if (!Older && !IsCurrentSize(Size)) return "at " + Sized + " it is no whole table";
  uint16_t Entry = Older ? OldHighScoreEntrySize : HighScoreEntrySize;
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
    DecodeHighScoreTable(Bytes, HighScores);
  } else {
    SetDefaultHighScoreTable(HighScores);
    EncodeHighScoreTable(HighScores, Bytes);
    WriteTableFile(TableName, Bytes, false);
  }

  // Mended: a read-only table whose mark the game may not clear (a link's target, a file
  // with other names) still starts the game: it is only kept open for reading, as nothing
  // is ever written through this handle, and a ranked write then reports it.
  // Nor is another user's link, which only a change may not follow.
  if (IsReadOnlyFile(TableName) || WriteTargetOf(TableName).empty()) FileOpenMode = 0;
  OpenFile(HighScoreFile, TableSize);
  FileOpenMode = 2;
  TableSeen = FileStamp(TableName);
  UnlockFolder();
  // Mended: a table the player may not replace is said so at the start, before any name is
  // asked for, where every ranked result used to end with a bare "file access denied".
  if (std::string Why = WhyNotReplaceableFile(TableName); !Why.empty()) {
    Notify(Why + ": no result can be entered into it");
  }
}

void WriteHighScores() {
  uint8_t Bytes[TableSize];
  EncodeHighScoreTable(HighScores, Bytes);
  // Mended: written whole beside the table and flushed to the disk before it replaces
  // it, so a failed or cut-off write leaves the old table whole, and a ranked result
  // survives a crash or a power cut right after the game. The file stays open for the
  // rest of the run, now the new one.
  WriteTableFile(HighScoreFile.Name, Bytes, true, &HighScoreFile);
  TableSeen = FileStamp(HighScoreFile.Name);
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
