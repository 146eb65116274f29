// The high-score table and its file STAVREK.HSC beside the program.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dosfiles.h"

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
