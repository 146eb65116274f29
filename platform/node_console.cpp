// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// What the scripted console needs under node besides itself: there is no window to fall
// back on, and the png dump is encoded by node (web/node_library.js) rather than libpng.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/hosts.h"
#include "platform/render.h"
#include "platform/screen_png.h"

extern "C" int stavrek_write_png(const char* Path, const uint8_t* Rgb, int Width, int Height);

Host* MakeWindowHost() {
  std::fprintf(stderr,
               "stavrek: under node only the scripted console runs: set STAVREK_SCRIPT=FILE\n");
  std::exit(1);
}

bool WriteScreenPng(const std::string& Path, std::string& Error) {
  int W = 0, H = 0;
  std::vector<uint8_t> Rgb = StillPictureRgb(W, H);
  if (stavrek_write_png(Path.c_str(), Rgb.data(), W, H)) return true;
  Error = "cannot write the picture";
  return false;
}
