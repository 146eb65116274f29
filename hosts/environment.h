// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// What the run was given in its environment, read in this one place at the start and
// handed down: to the host that is made, and through it to the machine (the tone log) and
// the data folder. Neither the machine nor the game reads a variable itself.
#pragma once

#include <string>

// Each value as the variable held it; an empty value is as good as none, as it always was
// for each of these.
struct Environment {
  std::string Script;      // STAVREK_SCRIPT: the scripted console's keys and commands
  std::string Record;      // STAVREK_RECORD: where the session is written down
  std::string Replay;      // STAVREK_REPLAY: a recorded session the window plays back
  std::string Tones;       // STAVREK_TONES: the tone log
  std::string Events;      // STAVREK_EVENTS: the scripted console's event log
  std::string Clock;       // STAVREK_CLOCK: the scripted console's time of day at the start
  std::string DataHome;    // XDG_DATA_HOME
  std::string Home;        // HOME
  std::string RuntimeDir;  // XDG_RUNTIME_DIR: where the sound servers and Wayland are met
  std::string VideoDriver; // SDL_VIDEODRIVER: a window driver asked for by name
  std::string SoftwareGl;  // LIBGL_ALWAYS_SOFTWARE: OpenGL on the CPU, unless "0"
};

Environment ReadEnvironment();

// Enters the data folder (once SetDataHomes has placed it), keeping the paths of Env that
// name files (EnterDataFolder in pc/datafolder.h). Empty on success, else what went wrong.
std::string EnterDataFolder(Environment& Env);
