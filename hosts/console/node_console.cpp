// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// What the scripted console needs under node besides itself: there is no window to fall
// back on, and the png dump is encoded by node (hosts/web/node_library.js) rather than libpng;
// the file is written as on every host (ownfile.h).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/host_list.h"
#include "hosts/render.h"
#include "hosts/screen_png.h"

// The picture encoded by node: its size, then its bytes, copied out of node's buffer.
extern "C" int stavrek_encode_png(const uint8_t* Rgb, int Width, int Height, int Channels);
extern "C" void stavrek_take_png(uint8_t* Into);

Host* MakeWindowHost(const Environment&) {
  std::fprintf(stderr,
               "stavrek: under node only the scripted console runs: set STAVREK_SCRIPT=FILE\n");
  std::exit(1);
}

bool EncodeScreenPng(std::vector<uint8_t>& Png, std::string& Error) {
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
