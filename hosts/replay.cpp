// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/replay.h"

#include "pc/host.h"
#include "pc/pc.h"

Replay::Replay(Host& H, FILE* File, uint64_t StartOfDay)
    : Shown(H), Reader(File, StartOfDay, ScriptReader::Head::SparesOthers) {
  Shown.Notify("replaying; ESC twice stops");
}

bool Replay::StopsOnKey(bool Esc) {
  if (!Esc) {
    EscPresses = 0;
    return false;
  }
  if (++EscPresses < 2) {
    Shown.Notify("replaying; ESC again stops");
    return false;
  }
  Over = true;
  Shown.Notify("the replay was stopped");
  return true;
}

void Replay::AtExit(const Pacer& Time) {
  // The program ended by itself, its recording not yet played out: the player is told
  // so, not still told how to stop it.
  if (!Over) Shown.Notify("the replay is over: the program ended");
  Over = true;
  Reader.RunAtExit(Time.Virtual());
}

void Replay::Feed(const Pacer& Time) {
  if (Reader.Feed(Time.Virtual()) == ScriptReader::Fed::End) {
    Over = true;
    Shown.Notify("the replay is over");
    EndProgram(255);
  }
}
