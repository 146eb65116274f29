// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The page's entry: the machine started in the page, which records every run, then the
// program. And what the page asks of the game itself, in the game's own terms: what the
// play screen shows, for a player who hears it, and whether a file brought in is one the
// game would read.
#include <algorithm>
#include <cstdint>
#include <string>

#include "display/status.h"
#include "game/board.h"
#include "game/savegame.h"
#include "hosts/host_list.h"
#include "hosts/web/web_host.h"
#include "scores/highscores.h"
#include "shell/shell.h"

namespace {

// Room for a file brought in, as large as the largest of either kind that the game reads.
uint8_t Imported[std::max(LargestTableFile, SavedGameFileSize)];

} // namespace

int main(int argc, char** argv) {
  StartMachine(argc, argv, {nullptr, MakePageHost, PageEncodesNoPng, StavrekRecordingPath});
  MainRoutine();
}

extern "C" {

// The play screen as the game holds it, a field a line: the status line's score, clock
// and countdown as written there (the countdown empty while the timer is off); the
// block's column and row (of its first tile), 1 while it stands, 0 while it lies, and its
// three tiles in order; then the play area's ten rows of sixteen cells with the block on
// them, and without it, row by row, each cell its tile code (a space for an empty cell).
const char* stavrek_play_facts() {
  static std::string Facts;
  const StatusTexts& Status = ShownStatus();
  Facts = Status.Score + '\n' + Status.Clock + '\n' + Status.Countdown + '\n' +
          std::to_string(PieceX) + '\n' + std::to_string(PieceY) + '\n' +
          (PieceVertical ? "1" : "0") + '\n';
  for (int I = 0; I < 3; ++I) {
    Facts += static_cast<char>(PieceVertical ? PieceGrid[I][0] : PieceGrid[0][I]);
  }
  for (const auto* Cells : {WorkBoard, Board}) {
    Facts += '\n';
    for (int Row = 1; Row <= 10; ++Row) {
      for (int Column = 1; Column <= 16; ++Column) Facts += static_cast<char>(Cells[Row][Column]);
    }
  }
  return Facts.c_str();
}

// The page's imports, a high-score table (Kind 0) or a saved game (1): where the page puts
// the file, the largest of the kind that the game reads (a larger one is never read), and
// why the game would not take the Size bytes put there (empty when it would).
uint8_t* stavrek_import_room() {
  return Imported;
}

int stavrek_import_largest(int Kind) {
  return static_cast<int>(Kind == 0 ? LargestTableFile : SavedGameFileSize);
}

const char* stavrek_import_fault(int Kind, int Size) {
  static std::string Fault;
  size_t Bytes = static_cast<size_t>(std::max(Size, 0));
  if (Bytes > static_cast<size_t>(stavrek_import_largest(Kind))) {
    Fault = "it is larger than any Stavrek reads";
  } else {
    Fault = Kind == 0 ? TableFault(Imported, Bytes) : SavedGameFault(Imported, Bytes);
  }
  return Fault.c_str();
}

} // extern "C"
