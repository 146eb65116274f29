// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The results of a replay, read from the event log that the scripted console wrote
// (STAVREK_EVENTS): only what the replay itself entered in its own table counts, never
// anything a recording claims.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RankedGame {
  int32_t Score = 0;
  std::string Name; // UTF-8, as the game drew its code page 437 characters
  int Level = 0;
  int Time = 0;     // seconds
  int Place = 0;    // in the replay's own table
  std::string Game; // what makes the game this one, across recordings that hold it
};

struct ReplayResults {
  bool Readable = true; // false: the log is not one the console writes
  std::vector<RankedGame> Games;
  int FromOutsideSaves = 0; // ranked games that went on from a saved game made elsewhere
  int Unclear = 0;          // writes of the table that entered no one result
};

// Each game spans from one switch to the play screen's mode to the next; a game whose
// span loads a saved game that the replay did not write itself is no result, and the
// table it writes is the only entry it makes, found against the table as the replay last
// saw it.
ReplayResults ReadEvents(std::string_view Log, std::string_view ClockLine);

// Mended: a game program whose console writes no event log yet; in an empty folder (a
// recording without files of its own) every saved game it loads is one it wrote itself,
// so each entry of its last table that the default table does not hold is its own.
ReplayResults ReadFinalTable(std::string_view Table, std::string_view ClockLine);

// The code page 437 text as UTF-8.
std::string Cp437Text(std::string_view Bytes);
