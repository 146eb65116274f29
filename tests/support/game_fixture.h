// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// An in-process game on the test machine: the program-wide state as start-up leaves it,
// and helpers to lay out boards and to read the play screen.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "display/renderer.h"
#include "display/tiles.h"
#include "game/board.h"
#include "game/play.h"
#include "tests/support/fixture.h"

// Board and WorkBoard from ten rows of sixteen characters (a space or "a" to "e").
inline void LayBoard(const std::vector<std::string>& Rows) {
  std::memset(Board, EmptyCell, sizeof Board);
  for (size_t r = 0; r < Rows.size(); ++r) {
    for (size_t c = 0; c < Rows[r].size(); ++c) {
      Board[r + 1][c + 1] = static_cast<uint8_t>(Rows[r][c]);
    }
  }
  std::memcpy(WorkBoard, Board, sizeof WorkBoard);
}

// The play area of a board as ten rows of sixteen characters.
inline std::vector<std::string> Rows(const uint8_t B[12][18]) {
  std::vector<std::string> Out;
  for (int r = 1; r <= 10; ++r) Out.emplace_back(reinterpret_cast<const char*>(&B[r][1]), 16);
  return Out;
}

class GameTest : public MachineTest {
protected:
  static inline uint8_t Frame[64000];

  void SetUp() override {
    MachineTest::SetUp();
    BuildTileImages();
    BackBuffer = Frame;
    std::memset(Frame, 0, sizeof Frame);
    // As the program starts: nothing drawn yet, the options at their start values.
    std::memset(ShownBoard, 0, sizeof ShownBoard);
    Level = 1;
    SoundOn = true;
    TimerOn = false;
    Key = 0;
  }

  // Runs a game to its end. The game end that follows the play loop may wait for a key
  // the test never gives; that is where the test stops.
  static void PlayToTheEnd() {
    try {
      PlayGame();
    } catch (const NoMoreKeys&) {
    }
  }
};

// Whether text cell (Row, Column) of Pixels shows Ch in Colour on the fields' plain 129.
inline bool CellShows(const uint8_t* Pixels, int Row, int Column, uint8_t Ch, uint8_t Colour) {
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      uint8_t Want = (Charset8x8[Ch][i] & (0x80 >> j)) ? Colour : 129;
      if (Pixels[(8 * Row + i) * 320 + 8 * Column + j] != Want) return false;
    }
  }
  return true;
}

inline bool FieldShows(const uint8_t* Pixels, int Column, const std::string& Text, uint8_t Colour) {
  for (size_t n = 0; n < Text.size(); ++n) {
    if (!CellShows(Pixels, 24, Column + static_cast<int>(n), static_cast<uint8_t>(Text[n]), Colour))
      return false;
  }
  return true;
}
