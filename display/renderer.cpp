// The playfield renderer (not built yet).
#include "display/renderer.h"

#include "platform/pc.h"

uint8_t* BackBuffer;
uint16_t RowOffset[200];

void StartGameScreen() {}
void FastMove(const void*, void*, uint16_t) {}
void DrawTile(uint8_t, int16_t, int16_t) {}
void DrawChangedTiles(const uint8_t[12][18]) {}
void ShowFrame() {}
void LeaveGraphicsMode() {
  SetVideoMode(TextMode80x25);
}
