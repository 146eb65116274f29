// The high-score file STAVREK.HSC: reading it at start-up, creating the default table,
// converting the older 250-byte format, and writing the table after a ranked game.
//
// Whatever state a crash, a power cut or a stray copy leaves these files in, the
// program must still start and no table that can still be read may be thrown away:
// an unreadable file is set aside as STAVREK.BAD instead of stopping every start.
#include "scores/highscores.h"

#include "platform/pc.h"
#include "platform/records.h"

#include <algorithm>
#include <cstring>

HighScoreTable HighScores;
FileRef HighScoreFile;

namespace {

constexpr uint16_t TableSize = 280; // ten entries of 28 bytes
constexpr uint16_t EntrySize = 28;
constexpr uint16_t OldTableSize = 250; // ten entries of 25 bytes, the older format
constexpr uint16_t OldEntrySize = 25;
constexpr uint8_t NameCapacity = 20;
constexpr uint8_t ArchiveOnly = 32;

constexpr const char* CurrentName = "STAVREK.HSC";
constexpr const char* ConvertingName = "STAVREK.$$$";
constexpr const char* DamagedName = "STAVREK.BAD";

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

// Only a file that is not there may be taken for a missing table. Any other failure to
// open one ends the program with the report before the menu, and leaves the table as it
// is on the disk: writing the default table over it would lose every score in it.
bool TakeMissing() {
  uint8_t Code = TakeIoError();
  if (Code == ErrFileNotFound || Code == ErrPathNotFound) return true;
  if (Code != 0) RunError(Code);
  return false;
}

// Opens the bound F read only, clears its read-only, hidden and system attributes and
// gives its size in bytes; false when there is no such file. F is closed afterwards.
bool SizeOfFile(FileRef& F, uint32_t& Size) {
  FileOpenMode = 0;
  OpenFile(F, 1, Tested);
  FileOpenMode = 2;
  if (TakeMissing()) return false;
  SetFileAttributes(F, ArchiveOnly);
  Size = FileSizeInRecords(F);
  CloseFile(F);
  return true;
}

// Sets the closed F aside under the name STAVREK.BAD, in place of an older one.
void KeepAsDamaged(FileRef& F) {
  FileRef Damaged{};
  BindFile(Damaged, ProgramDir() + DamagedName);
  SetFileAttributes(Damaged, ArchiveOnly);
  ReplaceFile(F, ProgramDir() + DamagedName);
}

// Converts the older table in the closed file Old, which is STAVREK.$$$, into a new
// STAVREK.HSC and erases Old once the new table is on the disk.
void ConvertFrom(FileRef& Old) {
  FileOpenMode = 0;
  // Not checked here on purpose: a failure is reported by the create below, once the
  // new file exists, so that the next start finds the interrupted conversion.
  OpenFile(Old, OldTableSize, Tested);
  FileOpenMode = 2;
  BindFile(HighScoreFile, ProgramDir() + CurrentName);
  SetFileAttributes(HighScoreFile, ArchiveOnly);
  CreateFile(HighScoreFile, TableSize);
  uint8_t OldBytes[OldTableSize];
  ReadRecord(Old, OldBytes);
  HighScoreTable Converted;
  DecodeOldTable(OldBytes, Converted);
  uint8_t Bytes[TableSize];
  EncodeTable(Converted, Bytes);
  WriteRecord(HighScoreFile, Bytes);
  // The old table may only go once the new one cannot be lost.
  FlushFile(HighScoreFile);
  CloseFile(Old);
  EraseFile(Old);
  CloseFile(HighScoreFile);
}

} // namespace

std::string ProgramDir() {
  return SplitPath(ProgramPath());
}

void UpgradeHighScoreFile() {
  FileRef Current{};
  BindFile(Current, ProgramDir() + CurrentName);
  uint32_t Size = 0;
  bool Present = SizeOfFile(Current, Size);
  bool OlderFormat = Present && Size != 0 && Size % OldTableSize == 0;

  // A STAVREK.$$$ is the older table of a conversion that did not finish.
  if (FileExists(ProgramDir() + ConvertingName)) {
    FileRef Old{};
    BindFile(Old, ProgramDir() + ConvertingName);
    uint32_t OldSize = 0;
    bool OldReadable = SizeOfFile(Old, OldSize) && OldSize >= OldTableSize;
    if (Present && Size >= TableSize && !OlderFormat) {
      // The new table was written: only the erase was missing.
      EraseFile(Old);
      return;
    }
    if (OldReadable && !OlderFormat) {
      ConvertFrom(Old);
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

  FileOpenMode = 0;
  FileRef Old{};
  BindFile(Old, ProgramDir() + CurrentName);
  RenameFile(Old, ProgramDir() + ConvertingName);
  ConvertFrom(Old);
}

void OpenHighScoreFile() {
  UpgradeHighScoreFile();

  FileOpenMode = 0;
  BindFile(HighScoreFile, ProgramDir() + CurrentName);
  SetFileAttributes(HighScoreFile, ArchiveOnly);
  OpenFile(HighScoreFile, TableSize, Tested);
  FileOpenMode = 2;

  // The upgrade has set aside every short file but an empty one, which holds no table.
  bool Readable = !TakeMissing() && FileSizeInRecords(HighScoreFile) > 0;
  uint8_t Bytes[TableSize];
  if (Readable) {
    ReadRecord(HighScoreFile, Bytes);
    DecodeTable(Bytes, HighScores);
  } else {
    CreateFile(HighScoreFile, TableSize);
    SetDefaultTable(HighScores);
    EncodeTable(HighScores, Bytes);
    WriteRecord(HighScoreFile, Bytes);
  }

  OpenFile(HighScoreFile, TableSize);
}

void WriteHighScores() {
  OpenFile(HighScoreFile, TableSize);
  uint8_t Bytes[TableSize];
  EncodeTable(HighScores, Bytes);
  WriteRecord(HighScoreFile, Bytes);
  // A ranked result must survive a crash or a power cut right after the game.
  FlushFile(HighScoreFile);
}
