// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The program with a seam for tests only: STAVREK_FAULT_AT=N makes the Nth file operation
// fail with the DOS error STAVREK_FAULT_CODE (101 when unset). At the end the program
// writes how many file operations it made, as "file operations: N", on standard error.
#include <cstdio>
#include <cstdlib>

#include "hosts/console/script_host.h"
#include "hosts/host_list.h"
#include "hosts/libpng_png.h"
#include "hosts/window/window_host.h"
#include "pc/dosfiles.h"
#include "shell/shell.h"

namespace {
void Count() {
  std::fprintf(stderr, "file operations: %u\n", FileOperationCount);
}
} // namespace

int main(int argc, char** argv) {
  StartMachine(argc, argv, {MakeScriptHost, MakeWindowHost, EncodePngByLibpng});
  std::atexit(Count);
  const char* At = std::getenv("STAVREK_FAULT_AT");
  const char* Code = std::getenv("STAVREK_FAULT_CODE");
  if (At && *At) {
    InjectFileFault(static_cast<uint32_t>(std::strtoul(At, nullptr, 10)),
                    static_cast<uint8_t>(Code && *Code ? std::strtoul(Code, nullptr, 10) : 101));
  }
  MainRoutine();
}
