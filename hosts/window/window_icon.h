// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The window's icon: the program's icon picture, drawn at build time from the tile
// pictures by tools/draw_icon.cpp, so that the window shows the same icon as the menus.
#pragma once

#include <cstdint>

inline constexpr int WindowIconSize = 64;
// 0xAARRGGBB pixels, row by row, not premultiplied.
extern const uint32_t WindowIcon[WindowIconSize * WindowIconSize];
