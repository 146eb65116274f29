// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The keys a script's key line names by a word, in one table that the script's reader and
// the tests that write scripts both read, so that a key added here reaches them all.
// F1 to F10 and ALT+A to ALT+Z are named by rule besides.
#pragma once

#include <cstdint>

#include "pc/scancodes.h"

struct ScriptKey {
  const char* Name; // as a key line spells it, in capitals
  uint8_t Code;     // the character code, or 0 for an extended key
  uint8_t Scan;     // the scan code of an extended key
};

inline constexpr ScriptKey ScriptKeys[] = {
    {"ENTER", KeyEnter, 0},         {"ESC", KeyEsc, 0},    {"SPACE", KeySpace, 0},
    {"BACKSPACE", KeyBackspace, 0}, {"TAB", KeyTab, 0},    {"UP", 0, ScanUp},
    {"DOWN", 0, ScanDown},          {"LEFT", 0, ScanLeft}, {"RIGHT", 0, ScanRight},
    {"HOME", 0, ScanHome},          {"END", 0, ScanEnd},   {"PGUP", 0, ScanPgUp},
    {"PGDN", 0, ScanPgDn},          {"INS", 0, ScanIns},   {"DEL", 0, ScanDel},
};
