// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Starting the virtual PC on the host a program names. Each program's main says which
// hosts it has, each host's factory coming from the host's own folder; the host list
// knows none of them.
#pragma once

#include "hosts/screen_png.h"

class Host;
struct Environment;

// What a program runs on.
struct HostChoice {
  // The host of a run whose environment names a script (STAVREK_SCRIPT); nullptr where the
  // program runs none, and the environment's script is not looked at.
  Host* (*Scripted)(const char* ScriptPath, const Environment& Env) = nullptr;
  // The host of every other run; nullptr where a script is needed.
  Host* (*Otherwise)(const Environment& Env) = nullptr;
  // How the program's pictures of the screen are encoded.
  PngEncoder Png = nullptr;
  // Where every run is recorded from its start though the environment names no file (the
  // page's Download); when that cannot be written the player is told and the run goes on.
  const char* AlwaysRecord = nullptr;
};

// Takes the command line and the environment, then starts the machine on the host of
// Choice that the environment asks for: the scripted one when STAVREK_SCRIPT names a
// script, else the other. --help and --version are answered before anything else happens,
// and end the program; --data-folder, which only the desktop entry passes, starts the game
// in the player's data folder, so that a saved game and screenshots do not land in the home
// folder that a desktop starts programs in; --send URL FILE sends a recording to a shared
// Hall of Fame and ends the program. Every other argument is ignored. Ends the
// program when no host can run.
void StartMachine(int argc, char** argv, const HostChoice& Choice);
