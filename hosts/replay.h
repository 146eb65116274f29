// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// A recording played back in a host that runs the program on the pacer (the window, the
// page), at its recorded pace: its lines are fed at the virtual moments they are due, a
// wait for a key waits in real time until the next one, and the player's own keys do not
// reach the program; ESC twice in a row stops it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hosts/pacer.h"
#include "hosts/script.h"

class Host;

class Replay {
public:
  // File is the opened recording; the host tells the player it replays.
  Replay(Host& Shown, FILE* File, uint64_t StartOfDay);

  // The time of day at the start, as the recording's clock line set it.
  uint64_t StartTimeOfDay() const { return Reader.StartTimeOfDay(); }
  // A break line was read: the host asks the machine for the break.
  bool BreakRead() const { return Reader.BreakRead(); }

  // At a look for a key: the lines due by the program's time are fed.
  void FeedDue(const Pacer& Time) {
    if (Time.Virtual() >= Reader.WaitEnd()) Feed(Time);
  }
  // One step of a wait for a key: until real time paces virtual time to the moment the
  // next line is due, then its lines are fed. Wait(Done, Until) waits the host's way until
  // Done(), which comes true by the real moment Until() at the latest, and says whether
  // the wait went on to it (not cut short by a break).
  template <typename Waiter> void NextLine(Pacer& Time, Waiter Wait) {
    uint64_t Due = Reader.WaitEnd();
    if (Time.Virtual() < Due) {
      if (!Wait([&] { return Time.Paced() >= Due; }, [&] { return Time.WhenPaced(Due); })) return;
      Time.JumpTo(Due);
    }
    Feed(Time);
  }

  // A key the player pressed (not a held key's repeat): whether it stops the replay,
  // being the second ESC in a row.
  bool StopsOnKey(bool Esc);

  // At the end: the recording's atexit dumps, and the player told how the replay ended.
  void AtExit(const Pacer& Time);

private:
  Host& Shown;
  ScriptReader Reader;
  int EscPresses = 0; // ESC pressed so many times in a row
  bool Over = false;  // the player was told how the replay ended

  // The end of the recording ends the program as the end of a script does.
  void Feed(const Pacer& Time);
};
