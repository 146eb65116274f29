// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The player's data folder for the game.
#include "pc/datafolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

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
  std::vector<std::pair<const char*, std::string>> Relative;
  for (const char* Name : PathVariables) {
    // An empty value is as good as none, and stays so.
    if (const char* Path = std::getenv(Name); Path && *Path && Path[0] != '/') {
      Relative.emplace_back(Name, Path);
    }
  }
  if (!Relative.empty()) {
    // Not realpath: a recording or a tone log need not exist yet, and a link in the path
    // is followed when the file is opened, as it would have been from here.
    std::vector<char> Here(4096);
    while (!getcwd(Here.data(), Here.size())) {
      if (errno != ERANGE) {
        return std::string("cannot tell the current folder, which ") + Relative[0].first +
               " names its file from: " + std::strerror(errno);
      }
      Here.resize(Here.size() * 2);
    }
    std::string Base = Here.data();
    if (Base != "/") Base += '/';
    for (const auto& [Name, Path] : Relative) setenv(Name, (Base + Path).c_str(), 1);
  }
  std::string Folder = DataFolder();
  if (chdir(Folder.c_str()) != 0) return Folder + ": " + std::strerror(errno);
  return {};
}
