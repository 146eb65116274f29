// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzzes loading a saved game: any bytes as STATE.STV. Loading must never end the
// program, must take a record only when it could have come from a game, and must send
// the block to the top-left either way; a game saved after it must load back the same.
//
// STATE.STV lies in the current folder: each run goes to this process's own folder.
#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/settings.h"
#include "game/board.h"
#include "game/savegame.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

bool BoardIsPlayable() {
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 18; ++c) {
      uint8_t Cell = Board[r][c];
      bool Border = r == 0 || r == 11 || c == 0 || c == 17;
      if (Border ? Cell != ' ' : !(Cell == ' ' || (Cell >= 'a' && Cell <= 'e'))) return false;
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  InFolder Here(WorkerFolder());
  QuietStderr Quiet;
  if (FILE* F = std::fopen("STATE.STV", "wb")) {
    std::fwrite(Data, 1, Size, F);
    std::fclose(F);
  }
  StartFuzzMachine();
  std::memset(Board, ' ', sizeof Board);
  Level = 2;
  TimerOn = false;
  Score = 7;
  PieceX = 5;
  PieceY = 4;
  try {
    LoadGame();
    if (PieceX != 1 || PieceY != 1) FuzzFailed();
    if (Level < 1 || Level > 6 || !BoardIsPlayable() || CarriedTicks < 0) FuzzFailed();
    uint8_t Loaded[12][18];
    std::memcpy(Loaded, Board, sizeof Board);
    int32_t LoadedScore = Score;
    uint8_t LoadedLevel = Level;
    bool LoadedTimer = TimerOn;
    SaveGame();
    std::memset(Board, ' ', sizeof Board);
    Score = 0;
    LoadGame();
    if (std::memcmp(Loaded, Board, sizeof Board) != 0 || Score != LoadedScore ||
        Level != LoadedLevel || TimerOn != LoadedTimer) {
      FuzzFailed();
    }
  } catch (const ProgramEnded&) {
    FuzzFailed(); // neither key may ever end the program
  }
  return 0;
}
