// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The screen's picture encoded as a PNG file by libpng, in memory: the file itself is
// written as every host's own file is (ownfile.h), never by libpng, which would open a
// name and follow a link there.
#include "hosts/libpng_png.h"

#include <cstring>
#include <png.h>

#include "hosts/render.h"

bool EncodePngByLibpng(std::vector<uint8_t>& Png, std::string& Error) {
  int W = 0, H = 0;
  std::vector<uint8_t> Rgb = StillPictureRgb(W, H);
  png_image Image;
  std::memset(&Image, 0, sizeof Image);
  Image.version = PNG_IMAGE_VERSION;
  Image.width = static_cast<png_uint_32>(W);
  Image.height = static_cast<png_uint_32>(H);
  Image.format = PNG_FORMAT_RGB;
  png_alloc_size_t Size = 0;
  // The first call measures, the second writes.
  if (png_image_write_to_memory(&Image, nullptr, &Size, 0, Rgb.data(), W * 3, nullptr)) {
    Png.resize(Size);
    if (png_image_write_to_memory(&Image, Png.data(), &Size, 0, Rgb.data(), W * 3, nullptr)) {
      Png.resize(Size);
      return true;
    }
  }
  Error = Image.message[0] ? Image.message : "cannot encode the picture";
  png_image_free(&Image);
  return false;
}
