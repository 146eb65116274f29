// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/screen_png.h"

namespace {

// While this is null, as it is at the start, EncodeScreenPng returns false with Error set and
// leaves Png untouched.
PngEncoder Encoder = nullptr;

} // namespace

void UsePngEncoder(PngEncoder E) {
  Encoder = E;
}

bool EncodeScreenPng(std::vector<uint8_t>& Png, std::string& Error) {
  if (Encoder) return Encoder(Png, Error);
  Error = "this build encodes no pictures";
  return false;
}
