// The saved game (not built yet).
#include "game/savegame.h"

void SaveGame() {}
void LoadGame() {}
