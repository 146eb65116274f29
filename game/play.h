// The play loop: set-up, the passes, the keys and the block timer.
#pragma once

#include <cstdint>

inline constexpr double TicksPerSecond = 18.2;

extern int32_t GameStartTicks; // Ticks when the game started, or when a game was loaded
extern int32_t CarriedTicks;   // ticks of play carried in from a loaded game; 0 for a new one

// Whole seconds of a tick difference: |Difference| / 18.2, rounded.
int32_t SecondsOfTicks(int32_t Difference);

void PlayGame();
