// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Numbers in file records: little-endian and unaligned, as DOS programs wrote them, so
// they are taken apart and put together byte by byte.
#pragma once

#include <cstdint>

inline int32_t GetInt32LE(const uint8_t* P) {
  return static_cast<int32_t>(uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 |
                              uint32_t(P[3]) << 24);
}

inline void PutInt32LE(uint8_t* P, int32_t Value) {
  uint32_t V = static_cast<uint32_t>(Value);
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(V >> (8 * i));
}

inline uint16_t GetUint16LE(const uint8_t* P) {
  return static_cast<uint16_t>(P[0] | P[1] << 8);
}

inline void PutUint16LE(uint8_t* P, uint16_t Value) {
  P[0] = static_cast<uint8_t>(Value);
  P[1] = static_cast<uint8_t>(Value >> 8);
}
