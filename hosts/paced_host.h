// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The loop of a host that runs the program on the pacer (hosts/pacer.h): the window and
// the page. It owns what they share: the program's virtual time and its pacing, the
// replay of a recording, the PC's type-ahead, the moments at which keys reach the program,
// quitting and the break. A host gives it only what is its own: how to sleep, how to read
// its events and how to show the picture (the hooks below).
//
// Once the program has caught up with real time, a look for a key reads the host's
// events, then sleeps a few milliseconds, and after waking runs at once the looks that the
// sleep paid for. A key is stamped with the program's time as real time paces it when the
// host reads it, and reaches the program at the look of that moment: a key that comes
// during a sleep is not seen at a moment before it came, so that a session's moments are
// those of its keys however the host sleeps. A wait for a key sleeps until one comes.
// While the host is hidden, time stands still: a look waits for it to come back, and the
// time in between is forgiven.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "hosts/pacer.h"
#include "hosts/replay.h"
#include "pc/host.h"

class PacedHost : public Host {
public:
  static constexpr uint64_t Never = Pacer::Never;

  uint64_t ElapsedMicros() final { return Time->Virtual(); }
  uint64_t StartTimeOfDayMicros() final;
  void PollKeys() final;
  void WaitForKey() final;
  // A pause lasts its whole length in real time too, so that a tone keeps its length;
  // virtual time, never ahead, stays so.
  void Sleep(uint32_t Ms) final;

  // ---- What the host's events call -------------------------------------------------

  // A key the player pressed (Repeat: a held key's repeat), Ago microseconds before the
  // host read it (a host whose events wait while the program runs stamps each with the
  // moment it came): the program's when the type-ahead has room, else dropped as the PC
  // drops it; in a replay only ESC twice in a row counts, and stops it.
  void PressKey(uint8_t Code, bool Extended, bool Repeat = false, uint64_t Ago = 0);
  // Ctrl+Break: the program ends at its next look for a key, the moment a recording and
  // its replay share. In a replay it is one of the player's keys.
  void Break();
  // The window was closed or a request to end came (Cause says which, for a recording):
  // the program ends as by a break. Where it asks for a closing key (a name being typed),
  // it is given that key first, after those typed before, and ends once it has reset it.
  void Close(const char* Cause);
  // The host was hidden or shown again.
  void Hidden(bool IsHidden);

protected:
  PacedHost() = default;
  // The program's time starts now, on the clock Now, its looks spaced so when caught up;
  // a busy program still has the host's events read every BusySpacing. TimeOfDay is the
  // time of day now; Recording, when given, is replayed.
  void Start(Pacer::Clock Now, uint64_t WakeSpacing, uint64_t BusySpacing, uint64_t TimeOfDay,
             FILE* Recording);

  // ---- What the host gives ----------------------------------------------------------

  // A look begins: what the program drew since the last one, a key's effect above all,
  // is shown where it is due.
  virtual void ShowAtLook(uint64_t Now) = 0;
  // A program too busy to catch up with real time: the host's events are read now.
  virtual void ReadEvents(uint64_t Now) = 0;
  // The program caught up: the host's events as far as they are wanted, before the sleep.
  virtual void BeforeSleep(uint64_t Now) = 0;
  // The sleep of a caught-up look, until the real moment WakeAt or sooner.
  virtual void SleepForLook(uint64_t WakeAt) = 0;
  // A pause long enough to be seen begins: what was drawn before it is shown.
  virtual void BeforePause(uint64_t Now) = 0;
  // A pause's sleep, until the real moment End or a termination.
  virtual void SleepForPause(uint64_t End) = 0;
  // A wait begins: the screen may have changed since the last look.
  virtual void BeginWait() = 0;
  // In a wait: what falls due by Now is done, the picture kept up, and the moment by
  // which the host wants to be woken comes back (Never for none).
  virtual uint64_t KeepUp(uint64_t Now) = 0;
  // In a wait: sleeps until an event came and was read, or the real moment Moment.
  virtual void AwaitEvents(uint64_t Moment) = 0;
  // Keys reached the program: their effect is shown at the first look after.
  virtual void KeysTaken() {}
  // At each look and wait's end, before a key or a break is looked for.
  virtual void AtLook() {}
  // A request to end that came from outside (a signal): as a break (Ctrl+C at a
  // terminal) or as a close (a logout, a shutdown, a hung-up terminal).
  enum class Request { None, Break, Close };
  virtual Request Requested() { return Request::None; }

  // ---- What the host may use ---------------------------------------------------------

  // Where the program is, for what the host's keys may do there.
  enum class Where { Running, Looking, WaitingForKey, Ending };
  struct Place {
    Place(PacedHost* H, Where W) : Host(H), Was(H->At) { H->At = W; }
    ~Place() { Host->At = Was; }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    PacedHost* Host;
    Where Was;
  };
  Where At = Where::Running;

  std::unique_ptr<Pacer> Time;
  std::unique_ptr<class Replay> Replay; // the recording being played back

  // Whether the program is to end: a break, a close, a signal or a stopped replay.
  bool Stopping();
  // Waits until Done, keeping the picture up meanwhile. Until, when given, says by which
  // real moment Done may have come true.
  template <typename Condition> void WaitUntil(Condition Done) {
    WaitUntil(Done, [] { return Never; });
  }
  template <typename Condition, typename Deadline> void WaitUntil(Condition Done, Deadline Until) {
    BeginWait();
    for (;;) {
      if (Done() || Stopping()) return;
      uint64_t Wake = KeepUp(Time->Real());
      if (Done() || Stopping()) return;
      AwaitEvents(std::min(Wake, Until()));
    }
  }
  // The real moment at which the last pause ended (Never before the first).
  uint64_t LastPauseEnd() const { return PauseEnd; }
  // At the end: the replay's atexit dumps.
  void EndReplay();

private:
  // A key read from the host's events, for the program from the moment At on.
  struct Typed {
    uint64_t At;
    uint8_t Code;
    bool Extended;
  };
  std::vector<Typed> Pending;
  uint64_t StartOfDay = 0;         // the time of day at the start, in whole hundredths of a second
  uint64_t BusySpacing = 0;        // a busy program's events are read this often
  uint64_t LastTurn = 0;           // when the host's events were last read or slept on
  uint64_t PauseEnd = Never;       // when the last pause ended
  bool Quitting = false;           // the program ends at its next look
  const char* QuitCause = nullptr; // why, for a recording
  bool Closing = false;            // a close waits for the closing key to be taken
  const char* CloseCause = nullptr;
  bool RequestTaken = false; // a request from outside was acted on

  // At a look or a wait for a key: whether a key or a break is there for the program.
  // The keys due reach the program here, and a break is asked of the machine.
  bool Found();
  // Whether a key is there or on its way.
  bool KeysComing() const { return !Pending.empty() || KeyCodesQueued() > 0; }
  void Quit(const char* Cause);
};
