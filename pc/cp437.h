// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Code page 437 and UTF-8: for text dumps, typed text and the window's text input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

extern const char32_t Cp437ToUnicode[256];

// The code page 437 code of U, or -1 when the code page has no such character.
int UnicodeToCp437(char32_t U);

void AppendUtf8(std::string& Out, char32_t U);

// Decodes the UTF-8 character at S[I] and advances I past it; U+FFFD for a bad byte.
char32_t NextUtf8(std::string_view S, size_t& I);
