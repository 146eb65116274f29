// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The screen as a PNG file, for the scripted console's png command and the window's
// screenshot key. Apart from the renderer, and the encoder apart from both: each build
// has its own (libpng natively, node's under node, none in the page), which its program
// names at the start (hosts/host_list.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/ownfile.h"

// The screen as a player sees it, as the bytes of a PNG file: text mode 720x400, graphics
// mode 640x400. False, with Error set, when it cannot be encoded.
using PngEncoder = bool (*)(std::vector<uint8_t>& Png, std::string& Error);
// The encoder that pictures are made with from now on; nullptr for none.
void UsePngEncoder(PngEncoder Encoder);
// The screen's picture through the encoder in use.
bool EncodeScreenPng(std::vector<uint8_t>& Png, std::string& Error);

// The picture as a new file of our own (see ownfile.h), put in place as How and Flushed
// say. False, with Error set, when it cannot be written; Taken tells a name taken
// meanwhile.
inline bool WriteScreenPng(const std::string& Path, std::string& Error,
                           NewFile::Placing How = NewFile::Placing::Replace, bool Flushed = true,
                           bool* Taken = nullptr) {
  std::vector<uint8_t> Png;
  if (!EncodeScreenPng(Png, Error)) return false;
  NewFile F;
  if (F.Create(Path) && F.Write(Png.data(), Png.size()) && F.Place(How, Flushed) && F.Close()) {
    return true;
  }
  Error = F.Error();
  if (Taken) *Taken = F.Taken();
  return false;
}
