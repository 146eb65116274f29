// The PC keyboard's scan codes that extended keys deliver as their second code, shared by
// every host that feeds the key queue.
#pragma once

#include <cstdint>

// The letter keys A to Z, which ALT with a letter gives.
inline constexpr uint8_t LetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

inline constexpr uint8_t ScanUp = 72, ScanDown = 80, ScanLeft = 75, ScanRight = 77, ScanHome = 71,
                         ScanEnd = 79, ScanPgUp = 73, ScanPgDn = 81, ScanIns = 82, ScanDel = 83,
                         ScanF1 = 59, ScanBackTab = 15;
