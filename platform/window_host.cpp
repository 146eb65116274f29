// The window host. Until it exists, the game runs only on the scripted console.
#include <cstdio>
#include <cstdlib>

#include "platform/hosts.h"

Host* MakeWindowHost() {
  std::fprintf(stderr, "stavrek: the window is not built yet; run with STAVREK_SCRIPT=FILE to "
                       "play on the scripted console\n");
  std::exit(1);
}
