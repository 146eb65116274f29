// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "tests/support/scratch.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The process id keeps apart test programs running at once, and this number keeps apart the
// folders of one process; being atomic, it gives two threads different numbers.
std::atomic<int> Counter;

// Folders a test made read-only or unlistable get their owner's rights back, so that
// everything under them can go.
void Unlock(const fs::path& Dir) {
  std::error_code Ignored;
  // The rights come first, since a folder its owner may not read cannot be listed below.
  fs::permissions(Dir, fs::perms::owner_all, fs::perm_options::add, Ignored);
  for (const auto& E : fs::directory_iterator(Dir, Ignored)) {
    // is_directory follows links, so links are skipped: otherwise rights would change outside the
    // scratch folder.
    if (E.is_directory(Ignored) && !E.is_symlink(Ignored)) Unlock(E.path());
  }
}

// Whether every user may pass through each folder on the way to Path.
bool PassableByAll(const fs::path& Path) {
  for (fs::path P = fs::absolute(Path); P != P.root_path(); P = P.parent_path()) {
    struct stat St;
    if (stat(P.c_str(), &St) != 0 || !(St.st_mode & S_IXOTH)) return false;
  }
  return true;
}

// The root of the scratch folders that every user can reach.
std::string ScratchRootFor(ScratchFolder::Reach For) {
  std::string Build = STAVREK_TEST_SCRATCH;
  if (For == ScratchFolder::Reach::Owner) return Build;
  fs::create_directories(Build);
  if (PassableByAll(Build)) return Build;
  std::string Shared = "/tmp/stavrek-tests-" + std::to_string(geteuid());
  mkdir(Shared.c_str(), 0755);
  struct stat St;
  // Never a folder or link that someone else made under the name.
  if (lstat(Shared.c_str(), &St) != 0 || !S_ISDIR(St.st_mode) || St.st_uid != geteuid()) {
    std::fprintf(stderr, "%s is not a folder of this user's own\n", Shared.c_str());
    std::abort();
  }
  chmod(Shared.c_str(), 0755);
  return Shared;
}

} // namespace

ScratchFolder::ScratchFolder(bool EnterIt, Reach For) {
  Path =
      ScratchRootFor(For) + "/test-" + std::to_string(getpid()) + "-" + std::to_string(Counter++);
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
  // The process leaves the folder before it is deleted. Home is empty unless the constructor
  // entered it.
  if (!Home.empty() && chdir(Home.c_str()) != 0) {
    std::perror(("cannot go back to " + Home).c_str());
    std::abort();
  }
  Unlock(Path);
  fs::remove_all(Path, Ignored);
}

std::string ReadWholeFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

FullDisk::FullDisk(unsigned long Room) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit Limit;
  getrlimit(RLIMIT_FSIZE, &Limit);
  SavedLimit = Limit.rlim_cur;
  // Only the soft limit moves; the hard one stays, so the destructor may raise it again without
  // privileges.
  Limit.rlim_cur = Room;
  setrlimit(RLIMIT_FSIZE, &Limit);
}

FullDisk::~FullDisk() {
  rlimit Limit;
  getrlimit(RLIMIT_FSIZE, &Limit);
  Limit.rlim_cur = SavedLimit;
  setrlimit(RLIMIT_FSIZE, &Limit);
}
