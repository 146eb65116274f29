// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The end of a game: the result, the place it earns, the name and the table.
#pragma once

#include <cstdint>
#include <string>

extern int32_t EndTicks;       // Ticks + CarriedTicks when the game ended
extern int32_t GameSeconds;    // the game's length in whole seconds
extern std::string PlayerName; // the player's name at the end of a game (at most 255 characters)

// The second half of PlayGame, right after the end sound.
void FinishGame();
