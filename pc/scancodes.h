// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The codes the PC keyboard gives the program, named once for every host that feeds the
// key queue and for the code that reads it: the character codes of the keys that type
// no letter, and the scan codes that extended keys deliver as their second code.
#pragma once

#include <cstdint>

// The first code of an extended key; its scan code follows.
inline constexpr uint8_t KeyExtended = 0;

inline constexpr uint8_t KeyBackspace = 8, KeyTab = 9, KeyEnter = 13, KeyEsc = 27, KeySpace = 32;

// The letter keys A to Z, which ALT with a letter gives.
inline constexpr uint8_t LetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

inline constexpr uint8_t ScanUp = 72, ScanDown = 80, ScanLeft = 75, ScanRight = 77, ScanHome = 71,
                         ScanEnd = 79, ScanPgUp = 73, ScanPgDn = 81, ScanIns = 82, ScanDel = 83,
                         ScanF1 = 59, ScanBackTab = 15;

// The play loop's save and load keys.
inline constexpr uint8_t ScanAltS = LetterScan['S' - 'A'], ScanAltL = LetterScan['L' - 'A'];
