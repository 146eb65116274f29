// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// A scratch folder for one test: fresh and empty under the build's scratch folder, and
// gone at the end with everything in it, read-only entries included. A test that enters
// it has it as the current folder for its lifetime and gets the one before back at the
// end, so that no test leaves the next one in a folder that is gone.
#pragma once

#include <string>

class ScratchFolder {
public:
  static constexpr bool Enter = true;

  explicit ScratchFolder(bool EnterIt = false);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Dir() const { return Path; } // no "/" at the end
  std::string File(const std::string& Name) const { return Path + "/" + Name; }

private:
  std::string Path;
  std::string Home; // the current folder before, when entered
};
