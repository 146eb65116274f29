// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The speaker's square wave and the timing of its changes.
#include "hosts/window/speaker_audio.h"

#include <algorithm>

namespace {
// Tones above what anyone hears are left silent rather than folded back into
// audible aliases.
constexpr uint16_t HighestTone = 20000;
} // namespace

SquareWave::SquareWave(double SampleRate, float Amp) : Rate(SampleRate), Amplitude(Amp) {}

void SquareWave::Schedule(double At, uint16_t Hz) {
  Changes.push_back({At, Hz});
}

void SquareWave::Apply(uint16_t Hz) {
  if (Hz == 0 || Hz > HighestTone) {
    Playing = false;
    Level = 0;
    return;
  }
  Increment = Hz / Rate;
  // A new tone starts at the beginning of a high half; a change of pitch keeps the
  // wave where it is, so that one tone flows into the next.
  if (!Playing) {
    Playing = true;
    High = true;
    Phase = 0;
    Level = Amplitude;
  }
}

void SquareWave::Render(float* Out, int Frames) {
  for (int I = 0; I < Frames; ++I, ++Next) {
    // Walk from the previous sample's time to this one's, through every edge and every
    // change between them. A step of height H at fraction F of the way is smoothed by
    // H/2 (1-F)^2 on the sample before and -H/2 F^2 on the sample after.
    const double End = static_cast<double>(Next);
    const double Start = End - 1;
    double T = Start;
    float Before = 0, After = 0;
    for (;;) {
      double At = End;
      bool IsChange = false, IsEdge = false;
      if (!Changes.empty() && Changes.front().At <= End) {
        At = std::max(Changes.front().At, T);
        IsChange = true;
      }
      if (Playing) {
        // From the half the wave is in, not from the phase alone, so that rounding can
        // never skip an edge.
        double EdgeAt = T + std::max((High ? 0.5 : 1.0) - Phase, 0.0) / Increment;
        if (EdgeAt <= At) {
          At = EdgeAt;
          IsChange = false;
          IsEdge = true;
        }
      }
      if (!IsChange && !IsEdge) break;
      float Old = Level;
      if (IsEdge) {
        High = !High;
        Phase = High ? 0 : 0.5;
        Level = High ? Amplitude : -Amplitude;
      } else {
        if (Playing) Phase += (At - T) * Increment;
        Apply(Changes.front().Hz);
        Changes.pop_front();
      }
      T = At;
      float Step = Level - Old;
      if (Step != 0) {
        float F = static_cast<float>(T - Start);
        Before += Step / 2 * (1 - F) * (1 - F);
        After -= Step / 2 * F * F;
      }
    }
    if (Playing) Phase += (End - T) * Increment;
    Out[I] = Held + Before;
    Held = Level + After;
  }
}

SpeakerSound::SpeakerSound(int SampleRate, float Amplitude)
    : Rate(SampleRate), Wave(SampleRate, Amplitude) {}

void SpeakerSound::Change(uint64_t Micros, uint16_t Hz) {
  std::lock_guard<std::mutex> Guard(Lock);
  Queue.push_back({Micros, Hz});
  Busy = true;
}

bool SpeakerSound::Done() {
  std::lock_guard<std::mutex> Guard(Lock);
  return !Busy;
}

void SpeakerSound::Restart() {
  std::lock_guard<std::mutex> Guard(Lock);
  HaveOffset = false;
}

void SpeakerSound::Fill(float* Out, int Frames, uint64_t NowMicros) {
  double Now = static_cast<double>(NowMicros) * Rate / 1e6;
  {
    std::lock_guard<std::mutex> Guard(Lock);
    // A change made just after this call must still find the start of the next buffer
    // ahead of it, with a millisecond to spare for the callbacks' unsteady timing.
    double Needed = static_cast<double>(Wave.Position() + Frames) - Now + Rate / 1000;
    if (!HaveOffset) {
      Offset = Needed;
      HaveOffset = true;
    } else if (Queue.empty() && Wave.Silent()) {
      // Catch up at once when changes would come late; drift back slowly towards the
      // smallest latency otherwise, so that one early callback does not set it.
      Offset = Needed > Offset ? Needed : Offset - (Offset - Needed) / 256;
    }
    for (const Posted& P : Queue) {
      double At = static_cast<double>(P.Micros) * Rate / 1e6 + Offset;
      At = std::max(At, static_cast<double>(Wave.Position()));
      Wave.Schedule(At, P.Hz);
      if (Keeping) Coming.push_back({At, P.Micros});
    }
    Queue.clear();
  }
  Wave.Render(Out, Frames);
  std::lock_guard<std::mutex> Guard(Lock);
  Busy = !Queue.empty() || !Wave.Silent();
  while (!Coming.empty() && Coming.front().At < static_cast<double>(Wave.Position())) {
    Handed.push_back(NowMicros > Coming.front().Micros ? NowMicros - Coming.front().Micros : 0);
    Coming.pop_front();
  }
}

void SpeakerSound::KeepLeads() {
  std::lock_guard<std::mutex> Guard(Lock);
  Keeping = true;
}

std::vector<uint64_t> SpeakerSound::Leads() {
  std::lock_guard<std::mutex> Guard(Lock);
  return Handed;
}
