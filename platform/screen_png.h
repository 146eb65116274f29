// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The screen as a PNG file, for the scripted console's png command and the window's
// screenshot key. Apart from the renderer, so that a build without libpng can leave it out.
#pragma once

#include <string>

// The screen as a player sees it: text mode 720x400, graphics mode 640x400. False, with
// Error set, when it cannot be written.
bool WriteScreenPng(const std::string& Path, std::string& Error);
