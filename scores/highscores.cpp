// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The high-score table: its bytes in STAVREK.HSC, in the current format and the older
// one, its default, and the place a score earns in it. The file itself is
// highscore_file.cpp's.
#include "scores/highscores.h"

#include "pc/little_endian.h"

#include <algorithm>
#include <cstring>

HighScoreTable HighScores;

namespace {

constexpr uint16_t EntrySize = HighScoreEntrySize;
constexpr uint16_t OldEntrySize = OldHighScoreEntrySize;

// A name field: the length byte, then the 20 characters. A length byte above 20 can
// only come from a damaged file; the name is cut to the field rather than run on into
// the bytes that follow it.
void GetName(const uint8_t* P, HighScoreEntry& E) {
  E.NameLength = std::min(P[0], NameCapacity);
  std::memcpy(E.Name, P + 1, NameCapacity);
}

} // namespace

void DecodeHighScoreTable(const uint8_t* Bytes, HighScoreTable& Table) {
  for (int i = 0; i < 10; ++i) {
    const uint8_t* P = Bytes + EntrySize * i;
    HighScoreEntry& E = Table[i];
    E.Score = GetInt32LE(P);
    GetName(P + 4, E);
    E.Level = P[25];
    E.Time = GetUint16LE(P + 26);
  }
}

void DecodeOldHighScoreTable(const uint8_t* Bytes, HighScoreTable& Table) {
  for (int i = 0; i < 10; ++i) {
    const uint8_t* P = Bytes + OldEntrySize * i;
    HighScoreEntry& E = Table[i];
    E.Score = GetInt32LE(P);
    GetName(P + 4, E);
    E.Level = 0;
    E.Time = 0;
  }
}

// The characters past a name's length are written as zeros, so the same table always
// gives the same file.
void EncodeHighScoreTable(const HighScoreTable& Table, uint8_t* Bytes) {
  std::memset(Bytes, 0, HighScoreTableSize);
  for (int i = 0; i < 10; ++i) {
    uint8_t* P = Bytes + EntrySize * i;
    const HighScoreEntry& E = Table[i];
    uint8_t Length = std::min(E.NameLength, NameCapacity);
    PutInt32LE(P, E.Score);
    P[4] = Length;
    std::memcpy(P + 5, E.Name, Length);
    P[25] = E.Level;
    PutUint16LE(P + 26, E.Time);
  }
}

void SetDefaultHighScoreTable(HighScoreTable& Table) {
  for (HighScoreEntry& E : Table) {
    E.Score = 0;
    E.NameLength = NameCapacity;
    std::memcpy(E.Name, "The Unknown Champion", NameCapacity);
    E.Level = 1;
    E.Time = 0;
  }
}

int PlaceOfScore(int32_t Score) {
  return PlaceInTable(HighScores, Score);
}

int PlaceInTable(const HighScoreTable& Table, int32_t Score) {
  int Place = 11;
  for (int i = 10; i >= 1; --i) {
    if (Table[i - 1].Score < Score) Place = i;
  }
  return Place;
}
