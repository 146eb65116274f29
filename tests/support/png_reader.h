// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// A png file read back as RGB pixels, with libpng's simplified reader, for the tests of
// the pictures the hosts write.
#pragma once

#include <cstdint>
#include <cstring>
#include <png.h>
#include <string>
#include <vector>

struct Png {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  uint32_t At(int X, int Y) const {
    const uint8_t* P = &Rgb[3 * (static_cast<size_t>(Y) * Width + X)];
    return uint32_t(P[0]) << 16 | uint32_t(P[1]) << 8 | P[2];
  }
};

inline bool ReadPng(const std::string& Path, Png& Out) {
  png_image Image;
  std::memset(&Image, 0, sizeof Image);
  Image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&Image, Path.c_str())) return false;
  Image.format = PNG_FORMAT_RGB;
  Out.Width = static_cast<int>(Image.width);
  Out.Height = static_cast<int>(Image.height);
  Out.Rgb.resize(PNG_IMAGE_SIZE(Image));
  return png_image_finish_read(&Image, nullptr, Out.Rgb.data(), 0, nullptr) != 0;
}
