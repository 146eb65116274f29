// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The high-score table (highscores.cpp) and its file STAVREK.HSC beside the program
// (highscore_file.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/dosfiles.h"

inline constexpr uint8_t NameCapacity = 20; // characters of a name in an entry

struct HighScoreEntry {
  int32_t Score;      // points
  uint8_t NameLength; // 0..20
  char Name[20];      // code page 437; only the first NameLength characters count
  uint8_t Level;      // 1..6, 0 for an entry converted from the older format
  uint16_t Time;      // the game's length in whole seconds
};

using HighScoreTable = HighScoreEntry[10];

extern HighScoreTable HighScores; // the table, best first, from start-up to shutdown
extern FileRef HighScoreFile;     // STAVREK.HSC, open from start-up to shutdown

std::string ProgramDir();
void OpenHighScoreFile();
void UpgradeHighScoreFile();
void WriteHighScores();

// The place 1..10 that Score earns in HighScores, 11 for none: below every entry of the
// same score.
int PlaceOfScore(int32_t Score);
// The same in any Table.
int PlaceInTable(const HighScoreTable& Table, int32_t Score);

inline constexpr uint16_t HighScoreTableSize = 280;    // bytes of a table in the file
inline constexpr uint16_t OldHighScoreTableSize = 250; // the same in the older format
inline constexpr uint16_t HighScoreEntrySize = 28;     // bytes of an entry
inline constexpr uint16_t OldHighScoreEntrySize = 25;  // the same in the older format
// The table that the first HighScoreTableSize bytes of a file hold.
void DecodeHighScoreTable(const uint8_t* Bytes, HighScoreTable& Table);
// The table that OldHighScoreTableSize bytes of the older format hold: no levels or times.
void DecodeOldHighScoreTable(const uint8_t* Bytes, HighScoreTable& Table);
// The HighScoreTableSize bytes of Table.
void EncodeHighScoreTable(const HighScoreTable& Table, uint8_t* Bytes);
// The table of a new file: ten unknown champions with no score.
void SetDefaultHighScoreTable(HighScoreTable& Table);
// Enters a game's result into the table and writes it: Name is cut to NameCapacity and
// Time to its lower 16 bits.
void EnterHighScore(int32_t Score, std::string_view Name, uint8_t Level, int32_t Time);

// The largest table file the game reads: an older file of three tables, converted from
// its first.
inline constexpr size_t LargestTableFile = 750;
// Why the game could not take the Size bytes at Bytes for its table file, as a file
// brought in from elsewhere (an import): set aside as damaged (no table's size), larger
// than any it reads, or what only damage makes (a name longer than its field, a level
// the game has not); empty when it can.
std::string TableFault(const uint8_t* Bytes, size_t Size);
