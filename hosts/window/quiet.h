// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Keeps the terminal to the program's own words: the libraries below the window have
// their own ways of complaining about a missing sound card, display or runtime folder.
#pragma once

#include <string>

// Before SDL starts: silences the sound libraries' own error printing and chooses the
// order in which SDL tries the sound back-ends, by whether the runtime folder that the
// run was given (XDG_RUNTIME_DIR) is there.
void QuietLibraries(const std::string& RuntimeDir);
