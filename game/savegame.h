// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// ALT+S and ALT+L: the running game stored in STATE.STV and brought back.
#pragma once

void SaveGame();
void LoadGame();
// At the start: a save of an earlier run cut off while its new file had a name (a moment
// before the rename) left it in the current folder; such leftovers of the player's go.
void RemoveSaveLeftovers();
