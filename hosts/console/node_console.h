// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// What the scripted console has under node: the png dump encoded by node
// (hosts/web/node_library.js) rather than libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool EncodePngByNode(std::vector<uint8_t>& Png, std::string& Error);
