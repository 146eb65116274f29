// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The play loop: set-up, the passes, the keys and the block timer.
#pragma once

// The block's actions, each on the current pass's WorkBoard: a move goes ahead only
// when the bound allows it and every cell it newly covers is empty.
void OverlayPiece(); // lays the block over WorkBoard; an occupied cell sets GameOver
void MoveUp();
void MoveDown();
void MoveLeft();
void MoveRight();
void CyclePiece();   // the last tile comes to the front, the others move one on
void PutDownPiece(); // commits the block, clears the runs, deals a new block at (1, 1)

// A new game's screen: the board emptied, the score 0, the play screen set up.
void StartGameScreen();
void PlayGame();
