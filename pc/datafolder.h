// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The player's own folder for the game, for a copy that was installed where the player
// cannot write: $XDG_DATA_HOME/stavrek/, by default ~/.local/share/stavrek/.
#pragma once

#include <span>
#include <string>

// Where the folder lies: the values of XDG_DATA_HOME and HOME that the run was given,
// empty for none. The host reads them at the start, before anything asks for the folder;
// until then there is none.
void SetDataHomes(std::string DataHome, std::string Home);

// The folder's path with its trailing "/"; empty when neither value names a place.
std::string DataFolder();

// Makes the data folder (and the folders above it) where missing. Empty on success, else
// what went wrong.
std::string MakeDataFolder();

// A path the run was given that names a file the program opens only after it has changed
// folder, with the name of the variable it came from, for the message.
struct KeptPath {
  const char* Name;
  std::string* Path;
};

// Makes the data folder (and the folders above it) where missing, and the current
// folder, so that the files kept in the current folder go there; each relative one of
// Paths is first made absolute from the folder the program was started in, so that it
// still names the same file (an empty one is as good as none, and stays so). Empty on
// success, else what went wrong, for one line on standard error; the current folder then
// stays as it was.
std::string EnterDataFolder(std::span<const KeptPath> Paths);
