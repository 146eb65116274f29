// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The one reader of the environment.
#include "hosts/environment.h"

#include <cstdlib>

#include "pc/datafolder.h"

namespace {
// An unset variable and an empty one both come back as an empty string, so callers test with
// empty(); the null check matters because a std::string cannot be built from a null pointer.
std::string Variable(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value ? Value : "";
}
} // namespace

Environment ReadEnvironment() {
  Environment Env;
  Env.Script = Variable("STAVREK_SCRIPT");
  Env.Record = Variable("STAVREK_RECORD");
  Env.Replay = Variable("STAVREK_REPLAY");
  Env.Tones = Variable("STAVREK_TONES");
  Env.Events = Variable("STAVREK_EVENTS");
  Env.Clock = Variable("STAVREK_CLOCK");
  Env.DataHome = Variable("XDG_DATA_HOME");
  Env.Home = Variable("HOME");
  Env.RuntimeDir = Variable("XDG_RUNTIME_DIR");
  Env.VideoDriver = Variable("SDL_VIDEODRIVER");
  Env.SoftwareGl = Variable("LIBGL_ALWAYS_SOFTWARE");
  return Env;
}

std::string EnterDataFolder(Environment& Env) {
  // Each entry points at the string inside Env, not at a copy, so a change made through it shows
  // in the caller's Env.
  const KeptPath Paths[] = {{"STAVREK_SCRIPT", &Env.Script},
                            {"STAVREK_RECORD", &Env.Record},
                            {"STAVREK_REPLAY", &Env.Replay},
                            {"STAVREK_TONES", &Env.Tones},
                            {"STAVREK_EVENTS", &Env.Events}};
  // An array of KeptPath is no Environment, so this picks the other overload and does not recurse.
  return EnterDataFolder(Paths);
}
