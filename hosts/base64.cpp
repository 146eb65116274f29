// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/base64.h"

#include <cstdint>

namespace {

// Encoding turns three bytes into four characters through a 24-bit group, and decoding reverses
// it. A character's index here is its six-bit value, so ValueOf must stay the exact inverse.
constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(char C) {
  if (C >= 'A' && C <= 'Z') return C - 'A';
  if (C >= 'a' && C <= 'z') return C - 'a' + 26;
  if (C >= '0' && C <= '9') return C - '0' + 52;
  if (C == '+') return 62;
  if (C == '/') return 63;
  return -1;
}

} // namespace

std::string EncodeBase64(std::string_view Bytes) {
  std::string Out;
  Out.reserve((Bytes.size() + 2) / 3 * 4);
  for (size_t I = 0; I < Bytes.size(); I += 3) {
    size_t N = Bytes.size() - I < 3 ? Bytes.size() - I : 3;
    uint32_t Group = 0;
    // The cast keeps a byte from 0x80 up from sign-extending over the group's earlier bytes.
    for (size_t K = 0; K < 3; ++K)
      Group = Group << 8 | (K < N ? static_cast<uint8_t>(Bytes[I + K]) : 0u);
    // N bytes fill N + 1 characters: the single byte 0x4D gives the group 0x4D0000, indexes 19 and
    // 16, so "TQ==".
    for (size_t K = 0; K < 4; ++K) Out += K <= N ? Alphabet[(Group >> (18 - 6 * K)) & 63] : '=';
  }
  return Out;
}

bool DecodeBase64(std::string_view Text, std::string& Bytes) {
  // Cleared before Text is read, so Text must not view Bytes; a refusal further on can leave
  // earlier groups in it.
  Bytes.clear();
  if (Text.size() % 4 != 0) return false;
  Bytes.reserve(Text.size() / 4 * 3);
  for (size_t I = 0; I < Text.size(); I += 4) {
    bool Last = I + 4 == Text.size();
    size_t Pad = 0;
    // Elsewhere '=' reaches ValueOf and is refused.
    if (Last) Pad = Text[I + 3] == '=' ? (Text[I + 2] == '=' ? 2 : 1) : 0;
    uint32_t Group = 0;
    for (size_t K = 0; K < 4; ++K) {
      int V = K < 4 - Pad ? ValueOf(Text[I + K]) : 0;
      if (V < 0) return false;
      Group = Group << 6 | static_cast<uint32_t>(V);
    }
    // The bits that padding leaves over must be zero, so each text has one meaning.
    if ((Pad == 1 && (Group & 0xFF) != 0) || (Pad == 2 && (Group & 0xFFFF) != 0)) return false;
    for (size_t K = 0; K < 3 - Pad; ++K) Bytes += static_cast<char>((Group >> (16 - 8 * K)) & 0xFF);
  }
  return true;
}
