// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/pacer.h"

#include <utility>

Pacer::Pacer(Clock NowMicros, uint64_t WakeSpacing)
    : Now(std::move(NowMicros)), Spacing(WakeSpacing), SleptSpacing(WakeSpacing) {
  Start = Now();
}

uint64_t Pacer::Real() const {
  return Now() - Start;
}

uint64_t Pacer::Forgiven() const {
  return ForgivenMicros + (Suspended() ? Real() - SuspendedAt : 0);
}

uint64_t Pacer::Paced() const {
  return Real() - Forgiven();
}

uint64_t Pacer::PacedAt(uint64_t Then) const {
  uint64_t Lost = ForgivenSince != Never && Then < ForgivenSince ? ForgivenBefore : Forgiven();
  return std::min(Then > Lost ? Then - Lost : 0, Paced());
}

uint64_t Pacer::WhenPaced(uint64_t At) const {
  if (Suspended()) return Never;
  return ForgivenMicros + At;
}

Pacer::Plan Pacer::PlanLook() {
  if (Suspended()) return {false, Never};
  uint64_t Ahead = Paced();
  // Mended: time the process could not use (stopped by SIGSTOP, a suspended laptop, a
  // machine stalled for long) counts neither for the block timer nor for the game's
  // clock, where a DOS PC's timer would have gone on counting it: a stopped program
  // should not lose a timed game. Only a few frames' worth is made up.
  if (Ahead > VirtualMicros + MostBehind()) {
    ForgivenSince = Real();
    ForgivenBefore = ForgivenMicros;
    ForgivenMicros += Ahead - VirtualMicros - MostBehind();
    Ahead = VirtualMicros + MostBehind();
  }
  if (VirtualMicros + LookSpacing <= Ahead) return {true, Never};
  SleptSpacing = Spacing;
  return {false, WhenPaced(VirtualMicros + Spacing)};
}

void Pacer::SetWakeSpacing(uint64_t WakeSpacing) {
  Spacing = WakeSpacing;
  SleptSpacing = std::max(SleptSpacing, WakeSpacing);
}

uint64_t Pacer::Pause(uint32_t Ms) {
  uint64_t Length = static_cast<uint64_t>(Ms) * 1000;
  VirtualMicros += Length;
  return Real() + Length;
}

void Pacer::CatchUp() {
  uint64_t Caught = Real() / 1000 * 1000;
  if (Caught > VirtualMicros) VirtualMicros = Caught;
  ForgivenMicros = 0;
  ForgivenSince = Never;
  // A key taken while suspended: what stands still from here is forgiven anew.
  if (Suspended()) SuspendedAt = Real();
}

void Pacer::Suspend() {
  if (!Suspended()) SuspendedAt = Real();
}

void Pacer::Resume() {
  if (!Suspended()) return;
  ForgivenSince = Real();
  ForgivenBefore = ForgivenMicros;
  ForgivenMicros += Real() - SuspendedAt;
  SuspendedAt = Never;
}
