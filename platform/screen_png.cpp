// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The screen's picture written as a PNG file.
#include "platform/screen_png.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <unistd.h>
#include <vector>

#include "platform/render.h"

bool WriteScreenPng(const std::string& Path, std::string& Error) {
  int W = 0, H = 0;
  std::vector<uint8_t> Rgb = StillPictureRgb(W, H);
  png_image Image;
  std::memset(&Image, 0, sizeof Image);
  Image.version = PNG_IMAGE_VERSION;
  Image.width = static_cast<png_uint_32>(W);
  Image.height = static_cast<png_uint_32>(H);
  Image.format = PNG_FORMAT_RGB;
  // Written whole under a passing name, so that a reader never sees half a picture.
  std::string Temp = Path + ".tmp" + std::to_string(getpid());
  if (!png_image_write_to_file(&Image, Temp.c_str(), 0, Rgb.data(), W * 3, nullptr)) {
    Error = Image.message[0] ? Image.message : "cannot write the picture";
    std::remove(Temp.c_str());
    return false;
  }
  if (std::rename(Temp.c_str(), Path.c_str()) != 0) {
    Error = std::strerror(errno);
    std::remove(Temp.c_str());
    return false;
  }
  return true;
}
