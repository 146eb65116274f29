// Picks the host that presents the virtual PC.
#include "platform/hosts.h"

#include <cstdlib>

#include "platform/host.h"

void StartMachine() {
  const char* Script = std::getenv("STAVREK_SCRIPT");
  StartPlatform(Script && *Script ? MakeScriptHost(Script) : MakeWindowHost());
}
