// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The game clock: the ticks a game has been played, carried across a save and a load,
// and their whole seconds.
#pragma once

#include <cstdint>

inline constexpr double TicksPerSecond = 18.2;

extern int32_t GameStartTicks; // Ticks when the game started, or when a game was loaded
extern int32_t CarriedTicks;   // ticks of play carried in from a loaded game; 0 for a new one

// Whole seconds of a tick difference: |Difference| / 18.2, rounded.
int32_t SecondsOfTicks(int32_t Difference);

// A sum of tick values as the PC's 32-bit arithmetic gives it, wrapping round.
// Mended: a loaded game may carry in any count, and every sum of ticks goes through here
// so that it wraps as the PC's does instead of overflowing.
inline int32_t WrapTicks(int64_t Sum) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Sum)));
}

// Ticks + CarriedTicks - GameStartTicks: the game clock's count, signed.
int32_t PlayedTicks();
