// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The text mode's 8x16 character set: code page 437 as GNU Unifont draws it, built
// into the program at build time. Row i of code c is Font8x16[c][i], bit 7 leftmost.
#pragma once

#include <cstdint>

extern const uint8_t Font8x16[256][16];
