// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// ALT+S and ALT+L: the running game kept in STATE.STV in the current directory.
//
// The file is the 226-byte record of the earlier DOS releases, so that a player's old
// saved games still load: the board at byte 0 (216 bytes, border included), Score at
// 216, Level at 220, the ticks of play at 221 and the timer option at 225. Numbers are
// little-endian and unaligned, so the record is built and taken apart byte by byte.
//
// Neither key may end the program or lose the game in hand: a save that fails leaves
// the previous file as it was and only tells the player, and a file that cannot be
// read or makes no sense is treated as no file at all.
#include "game/savegame.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/settings.h"
#include "game/board.h"
#include "pc/dosfiles.h"
#include "pc/little_endian.h"
#include "pc/pc.h"

namespace {

constexpr const char* SavedGameName = "STATE.STV";
// Mended: the record is written here first and renamed over STATE.STV only once it is
// whole on the disk, so that a full disk or a crash mid-write never costs the previous save.
constexpr const char* SavingName = "STATE.$$$";

constexpr uint32_t SavedGameSize = SavedGameFileSize;
constexpr int BoardAt = 0;
constexpr int ScoreAt = 216;
constexpr int LevelAt = 220;
constexpr int ElapsedTicksAt = 221;
constexpr int TimerOnAt = 225;

// Low and long enough not to be taken for any other sound of the game.
constexpr uint16_t SaveFailedHz = 110;
constexpr uint16_t SaveFailedMs = 500;

// |Ticks + CarriedTicks - GameStartTicks| in 32 bits that wrap, as the game clock takes it.
// Mended: the one count whose size has no 32-bit form, 2^31, is saved as the largest
// there is, since a negative count is refused at the next load and the save would be lost.
int32_t ElapsedTicksNow() {
  int64_t Difference = PlayedTicks();
  return static_cast<int32_t>(
      std::min<int64_t>(Difference < 0 ? -Difference : Difference, INT32_MAX));
}

bool IsTileCode(uint8_t Cell) {
  return Cell == EmptyCell || (Cell >= 'a' && Cell <= 'e');
}

// Whether the record could have come from a game. Mended: a record that could not is
// refused like a missing file, as it would put tiles where the board's scans never look,
// or a level that deals no tiles.
bool RecordMakesSense(const uint8_t* Record) {
  uint8_t SavedLevel = Record[LevelAt];
  if (SavedLevel < 1 || SavedLevel > 6) return false;
  if (GetInt32LE(Record + ElapsedTicksAt) < 0) return false;
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 18; ++c) {
      uint8_t Cell = Record[BoardAt + 18 * r + c];
      bool Border = r == 0 || r == 11 || c == 0 || c == 17;
      if (!IsTileCode(Cell) || (Border && Cell != EmptyCell)) return false;
    }
  }
  return true;
}

// Mended: what a failed file operation of a save means to the player is its true cause,
// in the words every report of the program uses, never a bare DOS error number.
std::string Reason() {
  return IoCause();
}

// Mended: a failed save ends no game, so the game in hand is never lost to a full disk;
// the player hears a low tone instead, and reads why. The temporary file is ours to remove
// only once we have created it.
void AbandonSave(FileRef& Saving, bool Created, const std::string& Why) {
  if (Saving.Open) CloseFile(Saving, Tested);
  if (Created && FileExists(Saving.Name)) EraseFile(Saving, Tested);
  TakeIoError();
  UnlockFolder();
  Notify(std::string("save failed: ") + SavedGameName + ": " + Why);
  StartTone(SaveFailedHz);
  Pause(SaveFailedMs);
  StopTone();
}

} // namespace

std::string SavedGameFault(const uint8_t* Bytes, size_t Size) {
  std::string Sized = std::to_string(Size) + " bytes";
  if (Size < SavedGameSize) return "at " + Sized + " it is too short for a saved game";
  if (Size > SavedGameSize) return "at " + Sized + " it is larger than a saved game";
  return RecordMakesSense(Bytes) ? "" : "it holds no game Stavrek could have saved";
}

void SaveGame() {
  StartTone(500);
  Pause(250);
  StopTone();

  // The spelling of STATE.STV that a load reads is the one a save replaces; through a
  // link the player made, the new file goes where the link leads.
  std::string Target = ResolveName(SavedGameName);
  uint8_t Refused = 0;
  std::string Real = WriteTargetOf(Target, &Refused);
  FileRef Saving{};
  // Mended: a link that leads nowhere is never created through, nor another user's link
  // followed.
  if (Real.empty()) return AbandonSave(Saving, false, Reason());
  if (FileExists(Real) && !IsRegularFile(Real)) return AbandonSave(Saving, false, "not a file");
  // Mended: copies saving into one folder take turns, so that none removes another's
  // passing file and a reader only ever finds a whole saved game.
  LockFolders({SplitPath(Real)}, Target);
  BindFile(Saving, SplitPath(Real) + SavingName);
  CreateNewFile(Saving, 1, Tested, Target);
  if (TakeIoError() != 0) {
    return AbandonSave(Saving, false, Reason());
  }

  uint8_t Record[SavedGameSize];
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 18; ++c) Record[BoardAt + 18 * r + c] = Board[r][c];
  }
  PutInt32LE(Record + ScoreAt, Score);
  Record[LevelAt] = Level;
  PutInt32LE(Record + ElapsedTicksAt, ElapsedTicksNow());
  Record[TimerOnAt] = TimerOn ? 1 : 0;

  WriteBlock(Saving, Record, SavedGameSize, Tested);
  if (TakeIoError() != 0) return AbandonSave(Saving, true, Reason());
  FlushFile(Saving, Tested);
  if (TakeIoError() != 0) return AbandonSave(Saving, true, Reason());
  // Refused when STATE.STV is read-only: the player chose to keep that one.
  ReplaceFile(Saving, Target, Tested);
  if (TakeIoError() != 0) return AbandonSave(Saving, true, Reason());
  // In place and flushed: a failing close loses nothing.
  CloseFile(Saving, Tested);
  TakeIoError();
  UnlockFolder();
}

// Mended: a save killed at the wrong moment left its passing file for good. The folder is
// locked only where there is something to remove, so a start leaves no lock file behind.
void RemoveSaveLeftovers() {
  if (!HasLeftovers(SavingName)) return;
  LockFolders({""}, SavedGameName);
  RemoveLeftovers(SavingName, ResolveName(SavedGameName));
  UnlockFolder();
}

void LoadGame() {
  StartTone(1750);
  Pause(200);
  StopTone();

  FileRef Saved{};
  BindFile(Saved, ResolveName(SavedGameName));
  // Mended: reading only, so that a saved game the player made read-only still loads.
  FileOpenMode = 0;
  OpenFile(Saved, 1, Tested);
  FileOpenMode = 2;
  if (TakeIoError() == 0) {
    uint8_t Record[SavedGameSize];
    ReadBlock(Saved, Record, SavedGameSize, Tested);
    bool Whole = TakeIoError() == 0;
    // Nothing was written, so a failing close loses nothing.
    CloseFile(Saved, Tested);
    TakeIoError();
    if (Whole && RecordMakesSense(Record)) {
      for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 18; ++c) Board[r][c] = Record[BoardAt + 18 * r + c];
      }
      Score = GetInt32LE(Record + ScoreAt);
      Level = Record[LevelAt];
      GameStartTicks = Ticks();
      CarriedTicks = GetInt32LE(Record + ElapsedTicksAt);
      TimerOn = Record[TimerOnAt] != 0;
    }
  }
  PieceX = 1;
  PieceY = 1;
}
