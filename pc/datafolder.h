// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The player's own folder for the game, for a copy that was installed where the player
// cannot write: $XDG_DATA_HOME/stavrek/, by default ~/.local/share/stavrek/.
#pragma once

#include <string>

// The folder's path with its trailing "/"; empty when neither variable names a place.
std::string DataFolder();

// Makes the data folder (and the folders above it) where missing. Empty on success, else
// what went wrong.
std::string MakeDataFolder();

// The environment's variables that name files: the program opens them only after it has
// changed folder, so a relative path in one is made absolute first.
inline constexpr const char* PathVariables[] = {"STAVREK_SCRIPT", "STAVREK_RECORD",
                                                "STAVREK_REPLAY", "STAVREK_TONES"};

// Makes the data folder (and the folders above it) where missing, and the current
// folder, so that the files kept in the current folder go there; a relative path in one
// of PathVariables is first made absolute from the folder the program was started in, so
// that it still names the same file. Empty on success, else what went wrong, for one line
// on standard error; the current folder then stays as it was.
std::string EnterDataFolder();
