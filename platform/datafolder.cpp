// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The player's data folder for the game.
#include "platform/datafolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

std::string DataFolder() {
  // A relative XDG_DATA_HOME is not to be used, as the base directory rules say.
  if (const char* Xdg = std::getenv("XDG_DATA_HOME"); Xdg && Xdg[0] == '/') {
    return std::string(Xdg) + "/stavrek/";
  }
  if (const char* Home = std::getenv("HOME"); Home && *Home) {
    return std::string(Home) + "/.local/share/stavrek/";
  }
  return {};
}

std::string MakeDataFolder() {
  std::string Folder = DataFolder();
  if (Folder.empty()) return "neither XDG_DATA_HOME nor HOME names the data folder";
  // Folders made here are the player's alone, as the base directory rules want.
  for (std::string::size_type i = Folder.find('/', 1); i != std::string::npos;
       i = Folder.find('/', i + 1)) {
    if (mkdir(Folder.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) {
      return Folder.substr(0, i) + ": " + std::strerror(errno);
    }
  }
  return {};
}

std::string EnterDataFolder() {
  if (std::string Error = MakeDataFolder(); !Error.empty()) return Error;
  std::string Folder = DataFolder();
  if (chdir(Folder.c_str()) != 0) return Folder + ": " + std::strerror(errno);
  return {};
}
