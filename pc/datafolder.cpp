// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The player's data folder for the game.
#include "pc/datafolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
std::string GivenDataHome, GivenHome;
} // namespace

void SetDataHomes(std::string DataHome, std::string Home) {
  GivenDataHome = std::move(DataHome);
  GivenHome = std::move(Home);
}

std::string DataFolder() {
  // A relative XDG_DATA_HOME is not to be used, as the base directory rules say.
  if (GivenDataHome.starts_with('/')) return GivenDataHome + "/stavrek/";
  if (!GivenHome.empty()) return GivenHome + "/.local/share/stavrek/";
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

std::string EnterDataFolder(std::span<const KeptPath> Paths) {
  if (std::string Error = MakeDataFolder(); !Error.empty()) return Error;
  std::vector<KeptPath> Relative;
  for (const KeptPath& Kept : Paths) {
    if (!Kept.Path->empty() && (*Kept.Path)[0] != '/') Relative.push_back(Kept);
  }
  if (!Relative.empty()) {
    // Not realpath: a recording or a tone log need not exist yet, and a link in the path
    // is followed when the file is opened, as it would have been from here.
    std::vector<char> Here(4096);
    while (!getcwd(Here.data(), Here.size())) {
      if (errno != ERANGE) {
        return std::string("cannot tell the current folder, which ") + Relative[0].Name +
               " names its file from: " + std::strerror(errno);
      }
      Here.resize(Here.size() * 2);
    }
    std::string Base = Here.data();
    if (Base != "/") Base += '/';
    for (const KeptPath& Kept : Relative) *Kept.Path = Base + *Kept.Path;
  }
  std::string Folder = DataFolder();
  if (chdir(Folder.c_str()) != 0) return Folder + ": " + std::strerror(errno);
  return {};
}
