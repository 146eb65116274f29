// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The play screen: the off-screen frame, changed-cell drawing and the mode switches.
#pragma once

#include <cstdint>

extern uint8_t* BackBuffer;     // the 320x200 off-screen frame, allocated at start-up
extern uint16_t RowOffset[200]; // y x 320 for each pixel row y
// What was last drawn in each cell of a 12 by 18 board (see game/board.h), so that only
// the cells that changed are drawn again.
extern uint8_t ShownBoard[12][18];

// Graphics mode, the frame's row offsets and a fresh random seed, for a new game's screen.
void StartPlayScreen();
void FastMove(const void* Source, void* Dest, uint16_t Count);
void DrawTile(uint8_t Image, int16_t X, int16_t Y);
// Draws the play cells of Shown that differ from ShownBoard into the frame.
void DrawChangedTiles(const uint8_t Shown[12][18]);
void ShowFrame();
void LeaveGraphicsMode();
