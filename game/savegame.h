// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// ALT+S and ALT+L: the running game stored in STATE.STV and brought back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

void SaveGame();
void LoadGame();
// At the start: a save of an earlier run cut off while its new file had a name (a moment
// before the rename) left it in the current folder; such leftovers of the player's go.
void RemoveSaveLeftovers();

// The size of a saved game, the only size a file brought in as one may have.
inline constexpr size_t SavedGameFileSize = 226;
// Why the Size bytes at Bytes are no saved game the game would load (ALT+L refuses what
// no game could have saved): empty when they are one.
std::string SavedGameFault(const uint8_t* Bytes, size_t Size);
