// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The playfield renderer: the off-screen frame, changed-cell drawing and the mode switches.
#include "display/renderer.h"

#include <cstring>

#include "display/tiles.h"
#include "pc/pc.h"

uint8_t* BackBuffer;
uint16_t RowOffset[200];
uint8_t ShownBoard[12][18];

void StartPlayScreen() {
  SetVideoMode(GraphicsMode320x200);
  for (int y = 0; y < 200; ++y) RowOffset[y] = static_cast<uint16_t>(y * 320);
  SeedRandom();
}

void FastMove(const void* Source, void* Dest, uint16_t Count) {
  const uint8_t* From = static_cast<const uint8_t*>(Source);
  uint8_t* To = static_cast<uint8_t*>(Dest);
  if (Count & 1) {
    *To++ = *From++;
  }
  if ((Count / 2) & 1) {
    std::memcpy(To, From, 2);
    To += 2;
    From += 2;
  }
  for (int n = Count / 4; n > 0; --n) {
    std::memcpy(To, From, 4);
    To += 4;
    From += 4;
  }
}

void DrawTile(uint8_t Image, int16_t X, int16_t Y) {
  const uint8_t* Rows = TileImages[Image - 1];
  for (int k = 0; k < 20; ++k) FastMove(Rows + 20 * k, BackBuffer + RowOffset[Y + k] + X, 20);
}

void DrawChangedTiles(const uint8_t Shown[12][18]) {
  for (int r = 1; r <= 10; ++r) {
    for (int c = 1; c <= 16; ++c) {
      uint8_t v = Shown[r][c];
      if (ShownBoard[r][c] == v) continue;
      // A byte that is no TileCode shows as an empty cell.
      uint8_t i =
          v >= 'a' && v <= 'e' ? static_cast<uint8_t>(v - 'a' + FirstTileImage) : EmptyImage;
      DrawTile(i, static_cast<int16_t>((c - 1) * 20), static_cast<int16_t>((r - 1) * 20));
      ShownBoard[r][c] = v;
    }
  }
}

void ShowFrame() {
  // Rows 192 to 199 of the screen are the status line and stay as they are.
  std::memcpy(ScreenPixels, BackBuffer, 192 * 320);
}

void LeaveGraphicsMode() {
  SetVideoMode(TextMode80x25);
}
