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

// Makes the data folder (and the folders above it) where missing, and the current
// folder, so that the files kept in the current folder go there. Empty on success, else
// what went wrong, for one line on standard error.
std::string EnterDataFolder();
