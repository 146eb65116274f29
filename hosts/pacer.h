// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The program's virtual time, paced against a real clock that the host hands in. The
// program runs on virtual time, as on the scripted console: a millisecond for each look
// for a key that finds none, a pause's length, and a wait for a key up to the moment the
// key comes, so that whatever it observes depends only on its keys and the virtual
// moments at which it read them, and a session can be recorded and played back exactly.
// The program polls without pause, so a host paces it: virtual time never runs ahead of
// real time, and falls behind only while the program is busy or the pacer is suspended.
//
// The pacer never sleeps and knows no window: it says when the host is to wake, and the
// host sleeps, so that any host (a window, a page) can use it, and a test can drive it
// with a clock of its own. Its moments are real microseconds since the start.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

class Pacer {
public:
  // Microseconds of a monotonic clock.
  using Clock = std::function<uint64_t()>;
  static constexpr uint64_t Never = ~0ull;
  // Virtual microseconds that a look for a key stands for.
  static constexpr uint64_t LookSpacing = 1000;
  // A program that keeps looking for keys sleeps this long once it has caught up with
  // real time, and then runs at once the looks that the sleep paid for: unless the host
  // asks for longer, as one whose every wake costs much does.
  static constexpr uint64_t DefaultWakeSpacing = 16000;

  // The program's time starts now.
  explicit Pacer(Clock Now, uint64_t WakeSpacing = DefaultWakeSpacing);

  uint64_t WakeSpacing() const { return Spacing; }
  // From the next sleep on, wakes this far apart (a host that draws less often while a
  // costly picture keeps changing). What a longer sleep before paid for is still made up.
  void SetWakeSpacing(uint64_t WakeSpacing);
  // A program that fell behind (a slow picture, a busy machine, a stopped process)
  // catches up on this much and is forgiven the rest, so that it never races to make up
  // lost time.
  uint64_t MostBehind() const { return std::max(Spacing, SleptSpacing) + 8000; }

  // Virtual microseconds since the start, whole milliseconds: what the program sees.
  uint64_t Virtual() const { return VirtualMicros; }
  // Real microseconds since the start.
  uint64_t Real() const;

  // A look for a key that found none, before the host reads its events: whether the
  // look is already paid for by real time gone by (the host runs it at once), else the
  // moment to sleep until. Forgives what lies too far behind. While suspended, no look
  // is due and no moment comes.
  struct Plan {
    bool Owed = false;
    uint64_t WakeAt = Never; // when not owed, in real microseconds since the start
  };
  Plan PlanLook();
  // The look found no key after all: it costs its virtual millisecond.
  void Looked() { VirtualMicros += LookSpacing; }

  // A pause of Ms milliseconds: virtual time passes by it, and the real moment at which
  // it ends comes back, for the host to sleep until.
  uint64_t Pause(uint32_t Ms);

  // A wait for a key has ended: the program's time comes up to real time, to the
  // millisecond, and nothing lost before is kept forgiven.
  void CatchUp();

  // For a replay: virtual time as real time paces it (real time less what is forgiven),
  // the real moment at which that reaches Virtual (Never while suspended), and a jump of
  // virtual time to a moment at most that.
  uint64_t Paced() const;
  uint64_t WhenPaced(uint64_t At) const;
  // The paced moment of the real moment Then, gone by: a stall forgiven since is not taken
  // off what came before it was forgiven (a key that came while the program stalled keeps
  // its place among the moments before the stall's end), and never later than Paced().
  uint64_t PacedAt(uint64_t Then) const;
  void JumpTo(uint64_t At) { VirtualMicros = At; }

  // Time stands still from Suspend to Resume (a window minimised): the program gets no
  // look, and the time in between is forgiven.
  void Suspend();
  void Resume();
  bool Suspended() const { return SuspendedAt != Never; }

  // Real microseconds forgiven so far, since the last catch-up.
  uint64_t Forgiven() const;

private:
  Clock Now;
  uint64_t Spacing;
  uint64_t SleptSpacing; // the longest spacing since the program last caught up
  uint64_t Start = 0;
  uint64_t VirtualMicros = 0;
  uint64_t ForgivenMicros = 0; // real time lost and not to be made up
  // The real moment of the last forgiving, and what was forgiven before it.
  uint64_t ForgivenSince = Never, ForgivenBefore = 0;
  uint64_t SuspendedAt = Never;
};
