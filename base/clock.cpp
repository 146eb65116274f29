// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The game clock.
#include "base/clock.h"

#include <cmath>
#include <cstdlib>

#include "pc/pc.h"

int32_t GameStartTicks;
int32_t CarriedTicks;

int32_t PlayedTicks() {
  return WrapTicks(int64_t(Ticks()) + CarriedTicks - GameStartTicks);
}

int32_t SecondsOfTicks(int32_t Difference) {
  return static_cast<int32_t>(
      std::lround(std::abs(static_cast<double>(Difference)) / TicksPerSecond));
}
