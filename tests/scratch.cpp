// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "tests/scratch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<int> Counter;

// Folders a test made read-only or unlistable get their owner's rights back, so that
// everything under them can go.
void Unlock(const fs::path& Dir) {
  std::error_code Ignored;
  fs::permissions(Dir, fs::perms::owner_all, fs::perm_options::add, Ignored);
  for (const auto& E : fs::directory_iterator(Dir, Ignored)) {
    if (E.is_directory(Ignored) && !E.is_symlink(Ignored)) Unlock(E.path());
  }
}

} // namespace

ScratchFolder::ScratchFolder(bool EnterIt) {
  Path = std::string(STAVREK_TEST_SCRATCH) + "/test-" + std::to_string(getpid()) + "-" +
         std::to_string(Counter++);
  if (fs::exists(Path)) Unlock(Path);
  fs::remove_all(Path);
  fs::create_directories(Path);
  if (EnterIt) {
    Home = fs::current_path().string();
    fs::current_path(Path);
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code Ignored;
  if (!Home.empty() && chdir(Home.c_str()) != 0) {
    std::perror(("cannot go back to " + Home).c_str());
    std::abort();
  }
  Unlock(Path);
  fs::remove_all(Path, Ignored);
}
