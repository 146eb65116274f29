// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The six 20x20 pictures of the board's cells.
#pragma once

#include <cstdint>

// Image n (1..6) is TileImages[n - 1]: 20 rows of 20 palette indices, row by row.
// Image 1 is the empty cell, images 2 to 6 the tiles "a" to "e".
extern uint8_t TileImages[6][400];
inline constexpr uint8_t EmptyImage = 1;     // the picture of an empty cell
inline constexpr uint8_t FirstTileImage = 2; // the picture of tile "a"; "b" to "e" follow

void BuildTileImages();
