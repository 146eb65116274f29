// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Picks the host that presents the virtual PC.
#include "hosts/host_list.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hosts/recorder.h"
#include "pc/host.h"
#include "pc/ownfile.h"
#include "pc/pc.h"

void StartMachine() {
  const char* Script = std::getenv("STAVREK_SCRIPT");
  StartPlatform(Script && *Script ? MakeScriptHost(Script) : MakeWindowHost());
  if (const char* Path = std::getenv("STAVREK_RECORD"); Path && *Path) {
    std::string Error;
    if (!StartRecording(Path, Error)) {
      std::fprintf(stderr, "stavrek: cannot write the recording %s: %s\n", Printable(Path).c_str(),
                   Error.c_str());
      EndProgram(2);
    }
  }
}
