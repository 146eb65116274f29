// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Putting a block down: committing it, emptying the runs of equal tiles and scoring.
#pragma once

#include <cstdint>

// Commits WorkBoard into Board, empties every run long enough for the Level, scores each
// through AddScore, and leaves WorkBoard equal to Board.
void FindMatches();
// Adds the points of one run of Units and sounds the scoring beep when SoundOn.
void AddScore(uint8_t Units);
