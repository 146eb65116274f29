// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The native build's encoder of the screen's picture (see screen_png.h), by libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool EncodePngByLibpng(std::vector<uint8_t>& Png, std::string& Error);
