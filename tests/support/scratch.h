// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// A scratch folder for one test: fresh and empty under the build's scratch folder, and
// gone at the end with everything in it, read-only entries included. A test that enters
// it has it as the current folder for its lifetime and gets the one before back at the
// end, so that no test leaves the next one in a folder that is gone.
#pragma once

#include <string>

// A build under AddressSanitizer, whose runs of the program take several times as long: the
// longest tests take fewer rounds there, as the plain build runs them whole, and the
// sanitizers look for faults of memory, which the first rounds reach as well as the last.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UnderSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool UnderSanitizers = true;
#else
inline constexpr bool UnderSanitizers = false;
#endif
#else
inline constexpr bool UnderSanitizers = false;
#endif

class ScratchFolder {
public:
  static constexpr bool Enter = true;
  // Where another user, whom a test run as root acts as, can reach the folder: where the
  // build's own scratch folder lies beneath one that others cannot pass (a checkout in
  // root's home), a folder of root's own under /tmp instead.
  enum class Reach { Owner, Everyone };

  explicit ScratchFolder(bool EnterIt = false, Reach For = Reach::Owner);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Dir() const { return Path; } // no "/" at the end
  std::string File(const std::string& Name) const { return Path + "/" + Name; }

private:
  std::string Path;
  std::string Home; // the current folder before, when entered
};

// The whole of the file at Path; empty when it cannot be read.
std::string ReadWholeFile(const std::string& Path);

// While one lives, no file of this process grows past Room bytes, as on a disk that is
// full: a write past it fails (SIGXFSZ is ignored) rather than ending the process.
class FullDisk {
public:
  explicit FullDisk(unsigned long Room);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

private:
  unsigned long SavedLimit;
};
