// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The game's model: the committed board, the board with the block laid over it, and the
// block of three tiles. The board as last drawn is the renderer's (display/renderer.h).
#pragma once

#include <cstdint>

// A cell's TileCode: a space for an empty cell, "a" to "e" for the five tile kinds.
inline constexpr uint8_t EmptyCell = ' ';

// 12 rows by 18 columns, row by row; rows 1..10 and columns 1..16 are the play area.
extern uint8_t Board[12][18];     // the committed tiles
extern uint8_t WorkBoard[12][18]; // Board with the moving block laid over it
extern uint8_t PieceGrid[3][3];   // the block: grid cell (r, c), from 1, at [r - 1][c - 1]
extern uint8_t PieceX;            // board column under grid column 1
extern uint8_t PieceY;            // board row under grid row 1
extern bool PieceVertical;        // tiles in grid column 1 when true, else in grid row 1
extern int32_t Score;             // points of the running game
extern bool GameOver;             // set by a blocked overlay or a timed-out block

uint8_t RandomTile();
void NewPiece(bool& Vertical);
