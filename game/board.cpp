// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Board and block: the model every other part of the game works on, and the dealing.
#include "game/board.h"

#include <cstring>

#include "base/settings.h"
#include "pc/pc.h"

uint8_t Board[12][18];
uint8_t WorkBoard[12][18];
uint8_t PieceGrid[3][3];
uint8_t PieceX;
uint8_t PieceY;
bool PieceVertical;
int32_t Score;
bool GameOver;

uint8_t RandomTile() {
  // Levels repeat the kinds every three (1 and 4 deal three, 2 and 5 four, 3 and 6
  // five). Level is always 1 to 6 here; should any other byte reach it, the same rule
  // taken modulo 3 still deals three to five kinds, so no letter past "e" is dealt.
  uint16_t Kinds = static_cast<uint16_t>(3 + (Level + 2) % 3);
  return static_cast<uint8_t>('a' + RandomBelow(Kinds));
}

void NewPiece(bool& Vertical) {
  std::memset(PieceGrid, EmptyCell, sizeof PieceGrid);
  if (RandomBelow(2) == 0) {
    for (int c = 0; c < 3; ++c) PieceGrid[0][c] = RandomTile();
    Vertical = false;
  } else {
    for (int r = 0; r < 3; ++r) PieceGrid[r][0] = RandomTile();
    Vertical = true;
  }
}
