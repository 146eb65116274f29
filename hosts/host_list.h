// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Choosing and starting a host for the virtual PC.
#pragma once

class Host;
struct Environment;

// Takes the command line and the environment, then starts the machine on the host the
// environment asks for: the scripted console when STAVREK_SCRIPT names a script, else the
// window. --help and --version are answered before anything else happens, and end the
// program; --data-folder, which only the desktop entry passes, starts the game in the
// player's data folder, so that a saved game and screenshots do not land in the home
// folder that a desktop starts programs in; --send URL FILE sends a recording to a shared
// Hall of Fame and ends the program. Every other argument is ignored. Ends the
// program when no host can run.
void StartMachine(int argc, char** argv);

// The hosts, each taking what it needs of what the run was given.
Host* MakeScriptHost(const char* ScriptPath, const Environment& Env);
Host* MakeWindowHost(const Environment& Env);
