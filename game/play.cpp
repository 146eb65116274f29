// The play loop (not built yet: the first menu item returns at once).
#include "game/play.h"

#include <cmath>
#include <cstdlib>

int32_t GameStartTicks;
int32_t CarriedTicks;

int32_t SecondsOfTicks(int32_t Difference) {
  return static_cast<int32_t>(
      std::lround(std::abs(static_cast<double>(Difference)) / TicksPerSecond));
}

void PlayGame() {}
