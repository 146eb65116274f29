// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The options that last for the whole run, and the key reader that the menu, the game
// and the screens share.
#pragma once

#include <cstdint>

extern uint8_t Level;   // 1..6: tile kinds and the shortest run that clears
extern bool SoundOn;    // whether the scoring and end-of-game sounds play
extern bool TimerOn;    // whether each block must be put down within ten seconds
extern bool InsertMode; // whether the line editor inserts (else overwrites)
extern uint8_t Key;     // the last key code read by the menu, the game and the editor

// Reads one key into Key; for an extended key, its second code.
void ReadKey();
