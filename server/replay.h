// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// A recording replayed on the game's scripted console, in a process of its own with
// limits of its own, in an empty folder that is gone afterwards: no recording can crash,
// hang or fill the server.
#pragma once

#include <string>

#include "server/recording.h"

struct ReplayRun {
  enum class End { Finished, Damaged, OverBounds, Failed, ServerFault } How = End::Failed;
  std::string Error;      // in a player's words, when not Finished
  bool HasEvents = false; // the console wrote its event log
  std::string Events;     // that log
  std::string Table;      // STAVREK.HSC as the replay left it
};

// Prepares the folder Work, where every replay gets a folder of its own beside a copy of
// the game program Game (so that the game's table lies in the replay's own folder).
// Empty on success, else what went wrong. FinishReplays removes what it made.
std::string PrepareReplays(const std::string& Game, const std::string& Work);
void FinishReplays();

ReplayRun Replay(const std::string& Recording, const ReplayBounds& Bounds);
