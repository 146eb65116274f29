// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The speaker's sound, measured from its samples: tone lengths, pitch, band-limited
// edges, and changes that keep their timing through unsteady audio callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "hosts/window/speaker_audio.h"

namespace {

constexpr int Rate = 48000;
constexpr float Amplitude = 0.25f;

struct Sounding {
  int First = -1, Last = -1; // first and last sample of the tone
};

// The span from the first to the last sample that is clearly away from silence.
Sounding Span(const std::vector<float>& S, int From = 0) {
  Sounding R;
  for (int I = From; I < static_cast<int>(S.size()); ++I) {
    if (std::fabs(S[I]) > Amplitude / 2) {
      if (R.First < 0) R.First = I;
      R.Last = I;
    }
  }
  return R;
}

// Where the wave crosses zero going up, to a fraction of a sample.
std::vector<double> RisingCrossings(const std::vector<float>& S, int From, int To) {
  std::vector<double> At;
  for (int I = From + 1; I < To; ++I) {
    if (S[I - 1] < 0 && S[I] >= 0) At.push_back(I - 1 + S[I - 1] / (S[I - 1] - S[I]));
  }
  return At;
}

double Frequency(const std::vector<double>& Rising) {
  return Rate * (Rising.size() - 1) / (Rising.back() - Rising.front());
}

} // namespace

TEST(SquareWave, TenMillisecondBeepAt500Hz) {
  SquareWave W(Rate, Amplitude);
  W.Schedule(1000.3, 500);
  W.Schedule(1000.3 + 480, 0);
  std::vector<float> S(3000);
  W.Render(S.data(), 1000);
  W.Render(S.data() + 1000, 2000); // buffer boundaries do not matter
  Sounding T = Span(S);
  EXPECT_NEAR(T.Last - T.First + 1, 480, 2) << "10 ms, to within a sample or two";
  EXPECT_NEAR(T.First, 1001, 1);
  std::vector<double> Up = RisingCrossings(S, T.First + 10, T.Last);
  ASSERT_GE(Up.size(), 4u);
  EXPECT_NEAR(Frequency(Up), 500, 0.5);
  EXPECT_TRUE(W.Silent());
  for (float V : S) EXPECT_LE(std::fabs(V), Amplitude * 1.001f) << "no overshoot";
  for (int I = T.Last + 3; I < 3000; ++I) ASSERT_EQ(S[I], 0.0f) << "silence after, at " << I;
}

TEST(SquareWave, EdgesKeepTheirPlaceBetweenSamples) {
  // 2900 Hz has a period of 16.55 samples. A naive square wave would put each edge on
  // a whole sample, 0.5 samples off at worst, and that jitter is heard as aliasing.
  SquareWave W(Rate, Amplitude);
  W.Schedule(0, 2900);
  std::vector<float> S(4800);
  W.Render(S.data(), 4800);
  std::vector<double> Up = RisingCrossings(S, 100, 4800);
  ASSERT_GT(Up.size(), 200u);
  double Period = static_cast<double>(Rate) / 2900;
  double Worst = 0;
  for (size_t I = 1; I < Up.size(); ++I)
    Worst = std::max(Worst, std::fabs(Up[I] - Up[I - 1] - Period));
  // Measured by straight lines through the smoothed samples, which themselves err by
  // up to 0.07 samples; a naive wave would show 0.45.
  EXPECT_LT(Worst, 0.2) << "edge spacing varies by " << Worst << " samples";
  int Between = 0;
  for (float V : S) Between += std::fabs(V) < Amplitude * 0.99f;
  EXPECT_GT(Between, 200) << "edges are spread over neighbouring samples";
}

TEST(SquareWave, PitchChangeFlowsOnWithoutAGap) {
  SquareWave W(Rate, Amplitude);
  W.Schedule(100, 500);
  W.Schedule(100 + 350 * 48, 250);
  W.Schedule(100 + 400 * 48, 0);
  std::vector<float> S(24000);
  W.Render(S.data(), static_cast<int>(S.size()));
  Sounding T = Span(S);
  EXPECT_NEAR(T.Last - T.First + 1, 400 * 48, 2);
  // Never more than a few samples near zero while it sounds: only the edges pass there.
  int Quiet = 0, LongestQuiet = 0;
  for (int I = T.First; I <= T.Last; ++I) {
    Quiet = std::fabs(S[I]) < Amplitude / 2 ? Quiet + 1 : 0;
    LongestQuiet = std::max(LongestQuiet, Quiet);
  }
  EXPECT_LE(LongestQuiet, 2);
  std::vector<double> Low = RisingCrossings(S, 100 + 352 * 48, T.Last);
  EXPECT_NEAR(Frequency(Low), 250, 0.5);
}

namespace {

// Plays Changes (host microseconds, Hz) through a SpeakerSound whose callbacks come
// every 512 frames but up to Jitter microseconds late, as a busy system delivers them.
// Each change is made before the first callback that runs after its moment.
std::vector<float> Play(const std::vector<std::pair<uint64_t, uint16_t>>& Changes, uint64_t Jitter,
                        double Seconds) {
  SpeakerSound Sound(Rate, Amplitude);
  std::vector<float> Out;
  size_t Next = 0;
  uint32_t Random = 12345;
  int Buffers = static_cast<int>(Seconds * Rate / 512);
  for (int B = 0; B < Buffers; ++B) {
    Random = Random * 1103515245 + 12345;
    uint64_t Now = static_cast<uint64_t>(B) * 512 * 1000000 / Rate + 200000 +
                   (Jitter ? (Random >> 8) % Jitter : 0);
    while (Next < Changes.size() && Changes[Next].first <= Now) {
      Sound.Change(Changes[Next].first, Changes[Next].second);
      ++Next;
    }
    size_t At = Out.size();
    Out.resize(At + 512);
    Sound.Fill(Out.data() + At, 512, Now);
  }
  EXPECT_TRUE(Sound.Done());
  return Out;
}

} // namespace

TEST(SpeakerSound, BeepsKeepTheirLengthThroughUnsteadyCallbacks) {
  for (uint64_t Jitter : {0, 3000, 8000}) {
    // Ten beeps of 10 ms at moments that fall anywhere within a buffer.
    std::vector<std::pair<uint64_t, uint16_t>> Changes;
    for (int K = 0; K < 10; ++K) {
      uint64_t At = 1000000 + K * 137777;
      Changes.push_back({At, 500});
      Changes.push_back({At + 10000, 0});
    }
    std::vector<float> S = Play(Changes, Jitter, 3.0);
    double FirstDelay = -1;
    for (int K = 0; K < 10; ++K) {
      // Where the change falls in the output, had it no delay at all.
      double Due = (Changes[2 * K].first - 200000) * Rate / 1e6;
      size_t From = static_cast<size_t>(Due);
      Sounding T = Span(std::vector<float>(S.begin(), S.begin() + From + 3000), From);
      ASSERT_GE(T.First, 0) << "beep " << K << " jitter " << Jitter;
      EXPECT_NEAR(T.Last - T.First + 1, 480, 48) << "beep " << K << " jitter " << Jitter;
      // A fixed, small delay between the change and its sound.
      double Delay = T.First - Due;
      if (K == 0) FirstDelay = Delay;
      EXPECT_NEAR(Delay, FirstDelay, 48) << "beep " << K << " jitter " << Jitter;
      EXPECT_LT(Delay, Rate * 0.03) << "beep " << K << " jitter " << Jitter;
    }
  }
}

TEST(SpeakerSound, BackToBackTonesFollowWithoutAGap) {
  // The end of a game: 500 Hz for 350 ms, then 250 Hz for 50 ms.
  std::vector<float> S = Play({{1000000, 500}, {1350000, 250}, {1400000, 0}}, 3000, 2.0);
  Sounding T = Span(S);
  EXPECT_NEAR(T.Last - T.First + 1, 400 * 48, 48);
  int Quiet = 0, LongestQuiet = 0;
  for (int I = T.First; I <= T.Last; ++I) {
    Quiet = std::fabs(S[I]) < Amplitude / 2 ? Quiet + 1 : 0;
    LongestQuiet = std::max(LongestQuiet, Quiet);
  }
  EXPECT_LE(LongestQuiet, 2);
}

TEST(SpeakerSound, SilentUntilTold) {
  std::vector<float> S = Play({}, 0, 0.5);
  for (float V : S) ASSERT_EQ(V, 0.0f);
}
