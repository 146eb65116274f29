// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// A note for the player drawn beside the picture, in the black bars that the picture's 4:3
// leaves in a fullscreen window, where the window's title, which holds the note otherwise,
// cannot be seen. Never over the picture, so never over the game's cells.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hosts/render.h"

// Lays Text (UTF-8) out in the larger bar that an OutW x OutH output leaves around the
// picture's Area, in the text mode's 8x16 characters scaled to the output, light grey on
// black, broken at spaces into the lines the bar holds, and draws it into Pixels (0xAARRGGBB,
// Box.W a row). The box comes back, empty where no bar holds a line of a few characters.
PixelRect DrawNote(std::string_view Text, int OutW, int OutH, const PixelRect& Area,
                   std::vector<uint32_t>& Pixels);
