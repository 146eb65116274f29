// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The player's data folder for the game.
#include "pc/datafolder.h"

#include "pc/filewalk.h"

#include <cerrno>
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
    std::string Step = Folder.substr(0, i);
    Found W = Walk(Step, Follow::ToRead);
    if (!W) return Step + ": " + CauseOf(W.Errno != 0 ? W.Errno : ENOENT);
    if (W.Exists) continue;
    if (int E = MakeFolderIn(W.In, W.Name, 0700); E != 0 && E != EEXIST) {
      return Step + ": " + CauseOf(E);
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
               " names its file from: " + CauseOf(errno);
      }
      Here.resize(Here.size() * 2);
    }
    std::string Base = Here.data();
    if (Base != "/") Base += '/';
    for (const KeptPath& Kept : Relative) *Kept.Path = Base + *Kept.Path;
  }
  std::string Folder = DataFolder();
  Found D = WalkToFolder(Folder, Follow::ToRead);
  if (!D) return Folder + ": " + CauseOf(D.Errno != 0 ? D.Errno : ENOTDIR);
  if (int E = EnterFolder(D.In); E != 0) return Folder + ": " + CauseOf(E);
  return {};
}
