// The tile pictures (not built yet).
#include "display/tiles.h"

uint8_t TileImages[6][400];

void BuildTileImages() {}
