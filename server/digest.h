// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// SHA-256, base64 and deflate, from Nettle and zlib.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// SHA-256 of Bytes in lowercase hexadecimal.
std::string Sha256Hex(std::string_view Bytes);
// The bytes of base64 text (RFC 4648, padded); nothing for text that is not base64.
std::optional<std::string> FromBase64(std::string_view Text);
// Bytes as raw deflate (no zlib header), in base64url without padding: the page's
// #replay= form.
std::string DeflateBase64Url(std::string_view Bytes);
