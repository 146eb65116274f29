// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The PC speaker as sound: a square wave whose changes fall on the moments the program
// made them, heard a short fixed time later. No audio library here, so that the sound
// can be measured sample by sample.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// The wave itself on a clock of samples. Its edges, and the steps where a tone starts
// or stops, are band-limited (polyBLEP), so they neither click nor alias harshly.
class SquareWave {
public:
  SquareWave(double SampleRate, float Amplitude);
  // From sample time At (fractional; at once if already past) the speaker sounds Hz,
  // silent for 0. Changes are given in time order.
  void Schedule(double At, uint16_t Hz);
  void Render(float* Out, int Frames);
  // The time of the next sample Render makes.
  int64_t Position() const { return Next; }
  // No tone sounds and none is coming.
  bool Silent() const { return !Playing && Changes.empty(); }

private:
  struct Change {
    double At;
    uint16_t Hz;
  };
  double Rate;
  float Amplitude;
  std::deque<Change> Changes;
  int64_t Next = 0;
  bool Playing = false;
  bool High = false;    // in the wave's high half
  double Phase = 0;     // cycles, [0, 0.5) high, [0.5, 1) low
  double Increment = 0; // cycles a sample
  float Level = 0;
  float Held = 0; // the last sample made, kept back one sample for its correction

  void Apply(uint16_t Hz);
};

// Time-stamped speaker changes from the program's thread, played by the audio thread.
// A change made at host time T sounds at sample T x rate + Offset. The offset is set
// from the audio callbacks' timing so that a change is never too late for its buffer;
// it moves only while the speaker is silent, so every tone keeps its exact length.
class SpeakerSound {
public:
  SpeakerSound(int SampleRate, float Amplitude);
  // The program's thread: at host time Micros the speaker changed to Hz.
  void Change(uint64_t Micros, uint16_t Hz);
  // The audio thread: the next Frames samples, asked for at host time NowMicros.
  void Fill(float* Out, int Frames, uint64_t NowMicros);
  // Every change has been played.
  bool Done();
  // The device was opened anew: its callbacks set the timing afresh.
  void Restart();
  // The lead of each change so far: from the change to the callback that handed the
  // device its first sample, in microseconds. Kept only once asked for.
  void KeepLeads();
  std::vector<uint64_t> Leads();

private:
  struct Posted {
    uint64_t Micros;
    uint16_t Hz;
  };
  struct Scheduled {
    double At; // sample time
    uint64_t Micros;
  };
  bool Keeping = false;
  std::deque<Scheduled> Coming; // the audio thread's
  std::vector<uint64_t> Handed; // under Lock
  std::mutex Lock;
  std::deque<Posted> Queue; // under Lock
  bool Busy = false;        // under Lock: changes are queued or sounding
  double Rate;
  SquareWave Wave; // the audio thread's
  double Offset = 0;
  bool HaveOffset = false;
};
