// The play loop: set-up, the passes, the keys and the block timer.
#pragma once

#include <cstdint>

inline constexpr double TicksPerSecond = 18.2;

extern int32_t GameStartTicks; // Ticks when the game started, or when a game was loaded
extern int32_t CarriedTicks;   // ticks of play carried in from a loaded game; 0 for a new one

// Whole seconds of a tick difference: |Difference| / 18.2, rounded.
int32_t SecondsOfTicks(int32_t Difference);

// A sum of tick values as the PC's 32-bit arithmetic gives it, wrapping round: a loaded
// game may carry in any count, and the sum must never overflow.
inline int32_t WrapTicks(int64_t Sum) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Sum)));
}

// Ticks + CarriedTicks - GameStartTicks: the game clock's count, signed.
int32_t PlayedTicks();

// The block's actions, each on the current pass's WorkBoard: a move goes ahead only
// when the bound allows it and every cell it newly covers is empty.
void OverlayBlock(); // lays the block over WorkBoard; an occupied cell sets GameOver
void MoveUp();
void MoveDown();
void MoveLeft();
void MoveRight();
void CycleBlock();   // the last tile comes to the front, the others move one on
void PutDownBlock(); // commits the block, clears the runs, deals a new block at (1, 1)

void PlayGame();
