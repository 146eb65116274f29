// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzzes the scripted console's reading of scripts: any bytes as a script, read the way
// the program reads keys. Nothing may crash or hang; a bad line ends with status 2.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "hosts/console/script_host.h"
#include "hosts/environment.h"
#include "pc/dosfiles.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

struct Ended {
  uint8_t Status;
};

[[noreturn]] void Throw(uint8_t Status) {
  throw Ended{Status};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Script(reinterpret_cast<const char*>(Data), Size);
  // Dumps name files: keep them to plain names in this process's own folder.
  if (Script.find('/') != std::string::npos) return -1;
  // A picture costs the run a hundred times what a key does, and the reader takes its
  // command as it takes the other dumps: leave it to the tests of the pictures.
  for (char& C : Script) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  if (Script.find("png") != std::string::npos) return -1;
  Script.assign(reinterpret_cast<const char*>(Data), Size);
  InFolder Here(WorkerFolder());
  QuietStderr Quiet;
  const char* Path = "script.txt";
  if (FILE* F = std::fopen(Path, "wb")) {
    std::fwrite(Script.data(), 1, Script.size(), F);
    std::fclose(F);
  }
  SetEndHandler(Throw);
  // A script's head lays the table out beside the program: here, in this folder.
  SetProgramPathForTests(WorkerFolder() + "/stavrek");
  Host* H = nullptr;
  uint8_t Status = 0;
  try {
    H = MakeScriptHost(Path, Environment{});
    StartPlatform(H);
    for (int i = 0; i < 4096; ++i) {
      if (i % 3 == 0) {
        KeyWaiting();
      } else {
        ReadKeyCode();
      }
    }
  } catch (const Ended& E) {
    Status = E.Status;
  }
  // A script ends the program only as a break, at its end, or on a bad line.
  if (Status != 0 && Status != 2 && Status != 255) FuzzFailed();
  delete H;
  // The dumps go, or millions of runs would fill the folder with them.
  std::error_code Ignored;
  for (const auto& E : std::filesystem::directory_iterator(".", Ignored)) {
    if (E.path().filename() != Path) std::filesystem::remove_all(E.path(), Ignored);
  }
  return 0;
}
