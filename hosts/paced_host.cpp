// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/paced_host.h"

#include <algorithm>
#include <utility>

#include "hosts/recorder.h"
#include "pc/pc.h"
#include "pc/scancodes.h"

void PacedHost::Start(Pacer::Clock Now, uint64_t WakeSpacing, uint64_t Busy, uint64_t TimeOfDay,
                      FILE* Recording) {
  Time = std::make_unique<Pacer>(std::move(Now), WakeSpacing);
  BusySpacing = Busy;
  // Taken to the hundredth of a second that a recording's clock line keeps, so that a
  // replay deals the same blocks.
  StartOfDay = TimeOfDay / 10000 * 10000;
  if (Recording) Replay = std::make_unique<class Replay>(*this, Recording, StartOfDay);
}

uint64_t PacedHost::StartTimeOfDayMicros() {
  return Replay ? Replay->StartTimeOfDay() : StartOfDay;
}

void PacedHost::PollKeys() {
  Place Here(this, Where::Looking);
  uint64_t Now = Time->Real();
  ShowAtLook(Now);
  if (Found()) return;
  if (Time->Suspended()) {
    // Hidden: no look until the host is back, or a key or a break comes.
    WaitUntil([this] { return !Time->Suspended() || KeysComing(); });
    return;
  }
  if (Replay) {
    Replay->FeedDue(*Time);
    if (Found()) return;
  }
  Pacer::Plan Look = Time->PlanLook();
  if (Look.Owed) {
    // Paid for. A program too busy to catch up still has its events read now and then.
    if (Now >= LastTurn + BusySpacing) {
      LastTurn = Now;
      ReadEvents(Now);
    }
  } else {
    // Caught up: the host's events, then a sleep.
    BeforeSleep(Now);
    // A look that ends in a key, a break or a hidden host costs no time.
    if (Found() || Time->Suspended()) return;
    SleepForLook(Look.WakeAt);
    LastTurn = Time->Real();
  }
  if (Found() || Time->Suspended()) return;
  Time->Looked();
}

void PacedHost::WaitForKey() {
  Place Here(this, Where::WaitingForKey);
  if (!Replay) {
    WaitUntil([this] { return KeysComing(); });
    // The program's time comes up to the key's moment.
    Time->CatchUp();
    Found();
    return;
  }
  while (!Found()) {
    Replay->NextLine(*Time, [this](auto Done, auto Until) {
      WaitUntil(Done, Until);
      return !Stopping();
    });
  }
}

void PacedHost::Sleep(uint32_t Ms) {
  uint64_t End = Time->Pause(Ms);
  // What was drawn before a pause long enough to be seen is shown first; a short beep's
  // pause is left alone so that its length stays exact.
  if (Ms >= 20) BeforePause(Time->Real());
  // A break asked for meanwhile is not kept waiting: the program ends at its next look.
  while (!Stopping() && Time->Real() < End) SleepForPause(End);
  PauseEnd = End;
}

void PacedHost::PressKey(uint8_t Code, bool Extended, bool Repeat, uint64_t Ago) {
  if (Replay) {
    // In a replay the player's keys are not the program's.
    if (!Repeat && Replay->StopsOnKey(!Extended && Code == KeyEsc)) {
      Quit("the replay was stopped");
    }
    return;
  }
  if (KeysQueued() + static_cast<int>(Pending.size()) >= TypeAheadKeys) return;
  // Never before a key that came earlier, nor before the program's start.
  uint64_t Now = Time->Real();
  uint64_t Came = Time->PacedAt(Now - std::min(Ago, Now));
  if (!Pending.empty()) Came = std::max(Came, Pending.back().At);
  Pending.push_back({Came, Code, Extended});
}

void PacedHost::Break() {
  // In a replay a break is one of the player's keys, which are not the program's.
  if (Replay) {
    Replay->StopsOnKey(false);
    return;
  }
  Quit(nullptr);
}

void PacedHost::Close(const char* Cause) {
  if (Closing || Quitting) return;
  uint8_t Key = ClosingKey();
  if (Key == 0 || Replay) {
    Quit(Cause);
    return;
  }
  // Due at once, however full the type-ahead: the player's last key.
  Closing = true;
  CloseCause = Cause;
  Pending.push_back({0, Key, false});
}

void PacedHost::Hidden(bool IsHidden) {
  if (IsHidden) {
    Time->Suspend();
  } else {
    Time->Resume();
  }
}

void PacedHost::Quit(const char* Cause) {
  Quitting = true;
  if (!QuitCause) QuitCause = Cause;
}

bool PacedHost::Stopping() {
  if (!RequestTaken) {
    Request Asked = Requested();
    if (Asked != Request::None) {
      RequestTaken = true;
      // What the window was asked before, the signal's cause overrides.
      QuitCause = CloseCause = nullptr;
      if (Asked == Request::Break || Quitting) {
        Quit("stopped by a signal");
      } else if (Closing) {
        CloseCause = "stopped by a signal";
      } else {
        Close("stopped by a signal");
      }
    }
  }
  // The closing key taken and reset, or awaited in vain: the end.
  if (Closing && !Quitting &&
      (ClosingKey() == 0 || (At == Where::WaitingForKey && !KeysComing()))) {
    Quit(CloseCause);
  }
  return Quitting;
}

void PacedHost::EndReplay() {
  if (Replay && Time) Replay->AtExit(*Time);
}

bool PacedHost::Found() {
  AtLook();
  // A break is asked of the machine at a look, the moment a recording and its replay share.
  if (Stopping()) {
    if (QuitCause) RecordBreakCause(QuitCause);
    RequestBreak();
    return true;
  }
  // A key reaches the program at the look of its moment, in the order the keys came, or
  // at once while time stands still. A moment in a stall that was forgiven after the key
  // was read is the end of what the stall left to make up, as for a key read after it.
  size_t Due = 0;
  for (; Due < Pending.size(); ++Due) {
    uint64_t Moment = std::min(Pending[Due].At, Time->Paced());
    if (!Time->Suspended() && Moment >= Time->Virtual() + Pacer::LookSpacing) break;
    if (Pending[Due].Extended) {
      QueueExtendedKey(Pending[Due].Code);
    } else {
      QueueKey(Pending[Due].Code);
    }
  }
  if (Due > 0) {
    Pending.erase(Pending.begin(), Pending.begin() + static_cast<ptrdiff_t>(Due));
    KeysTaken();
  }
  return KeyCodesQueued() > 0 || (Replay && Replay->BreakRead());
}
