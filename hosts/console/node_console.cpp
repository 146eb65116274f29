// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The png dump under node: encoded by node, and the file written as on every host
// (ownfile.h).
#include "hosts/console/node_console.h"

#include "hosts/render.h"

// The picture encoded by node: its size, then its bytes, copied out of node's buffer.
extern "C" int stavrek_encode_png(const uint8_t* Rgb, int Width, int Height, int Channels);
extern "C" void stavrek_take_png(uint8_t* Into);

bool EncodePngByNode(std::vector<uint8_t>& Png, std::string& Error) {
  int W = 0, H = 0;
  std::vector<uint8_t> Rgb = StillPictureRgb(W, H);
  int Size = stavrek_encode_png(Rgb.data(), W, H, 3);
  if (Size <= 0) {
    Error = "cannot encode the picture";
    return false;
  }
  Png.resize(static_cast<size_t>(Size));
  stavrek_take_png(Png.data());
  return true;
}
