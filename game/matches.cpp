// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Match finding and scoring.
#include "game/matches.h"

#include <cstring>

#include "base/settings.h"
#include "game/board.h"
#include "pc/pc.h"

namespace {

// The four directions in the order they are measured, each with the units a run of
// length L earns: diagonals earn one more than straight runs of the same length.
struct Direction {
  int RowStep;
  int ColumnStep;
  int ExtraUnits; // units = L - 1 + ExtraUnits
};

constexpr Direction Directions[4] = {
    {0, 1, 0},  // horizontal, to the right
    {1, 0, 0},  // vertical, downwards
    {1, 1, 1},  // diagonal down and right
    {-1, 1, 1}, // diagonal up and right
};

bool InPlayArea(int r, int c) {
  return r >= 1 && r <= 10 && c >= 1 && c <= 16;
}

} // namespace

void AddScore(uint8_t Units) {
  // Mended: a loaded game may bring a score near the top of the range; the sum wraps in
  // 32 bits as the PC's does, where ours would overflow.
  Score = static_cast<int32_t>(static_cast<uint32_t>(Score) + Units * (TimerOn ? 125u : 100u));
  if (SoundOn) {
    StartTone(500);
    Pause(50);
    StartTone(250);
    Pause(25);
    StopTone();
  }
}

void FindMatches() {
  std::memcpy(Board, WorkBoard, sizeof Board);
  int Shortest = Level >= 1 && Level <= 3 ? 3 : 4;
  // Every comparison reads the snapshot in WorkBoard and every emptying writes Board,
  // so a run that is emptied still counts for the runs that cross or contain it.
  for (int r = 1; r <= 10; ++r) {
    for (int c = 1; c <= 16; ++c) {
      uint8_t Tile = WorkBoard[r][c];
      if (Tile == EmptyCell) continue;
      for (const Direction& D : Directions) {
        int Length = 1;
        while (InPlayArea(r + Length * D.RowStep, c + Length * D.ColumnStep) &&
               WorkBoard[r + Length * D.RowStep][c + Length * D.ColumnStep] == Tile) {
          ++Length;
        }
        if (Length < Shortest) continue;
        for (int k = 0; k < Length; ++k) {
          Board[r + k * D.RowStep][c + k * D.ColumnStep] = EmptyCell;
        }
        AddScore(static_cast<uint8_t>(Length - 1 + D.ExtraUnits));
      }
    }
  }
  std::memcpy(WorkBoard, Board, sizeof WorkBoard);
}
