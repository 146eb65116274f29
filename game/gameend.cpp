// The end of a game (not built yet).
#include "game/gameend.h"

#include "display/renderer.h"

int32_t EndTicks;
int32_t GameSeconds;
std::string PlayerName;

void FinishGame() {
  LeaveGraphicsMode();
}
