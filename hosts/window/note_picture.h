// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// A note for the player drawn in a fullscreen window, where the window's title, which
// holds the note otherwise, cannot be seen: in the black bars that the picture's 4:3
// leaves, or, on a 4:3 screen that has none, over the picture where the game shows
// nothing. Never over the game's cells.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hosts/render.h"

// Lays Text (UTF-8) out for an OutW x OutH output whose picture fills Area, in the text
// mode's 8x16 characters scaled to the output, broken at spaces into the lines that its
// place holds, and draws it into Pixels (0xAARRGGBB, Box.W a row). Its place is the larger
// bar around the picture, light grey on black; where no bar holds a line of a few
// characters, the lowest run of rows of Screen's text that show nothing, in their colour
// (the cursor's row left out), or on the play screen the signature at the foot of its
// status line, which no game cell lies under. A note cut short ends in "...". The box
// comes back, empty where there is no place for a line.
PixelRect DrawNote(std::string_view Text, int OutW, int OutH, const PixelRect& Area,
                   const ScreenView& Screen, std::vector<uint32_t>& Pixels);
