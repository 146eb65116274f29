// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Base64 (RFC 4648, the standard alphabet, with padding), in which a recording and the
// event log carry the bytes of the program's files on a line of text.
#pragma once

#include <string>
#include <string_view>

std::string EncodeBase64(std::string_view Bytes);
// False for anything but the one encoding of some bytes: a character outside the
// alphabet, a length that is not a multiple of 4, padding anywhere but at the end, or
// bits left over that are not zero.
bool DecodeBase64(std::string_view Text, std::string& Bytes);
