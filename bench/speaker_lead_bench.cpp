// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The speaker's lead: from a change of the speaker to the audio callback that hands the
// device the first sample carrying it, on a device opened as the window opens it (48 kHz,
// 256 frames), with SDL's own driver choice or SDL_AUDIODRIVER (dummy where there is no
// sound card). Changes come at random moments, as the program makes them. Goal: at most
// 15 ms. Run: build/stavrek_bench --benchmark_filter=SpeakerLead
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "hosts/window/speaker_audio.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point Epoch = Clock::now();
uint64_t Micros() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - Epoch).count());
}

void Callback(void* User, Uint8* Bytes, int Length) {
  static_cast<SpeakerSound*>(User)->Fill(reinterpret_cast<float*>(Bytes),
                                         Length / static_cast<int>(sizeof(float)), Micros());
}

// A device as the window opens it, paused; 0 when there is none.
SDL_AudioDeviceID OpenDevice(SpeakerSound& Sound) {
  SDL_AudioSpec Want{}, Have{};
  Want.freq = 48000;
  Want.format = AUDIO_F32SYS;
  Want.channels = 1;
  Want.samples = 256;
  Want.callback = Callback;
  Want.userdata = &Sound;
  return SDL_OpenAudioDevice(nullptr, 0, &Want, &Have, 0);
}

void SpeakerLead(benchmark::State& State) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    State.SkipWithError("no audio");
    return;
  }
  SpeakerSound Sound(48000, 0.1f);
  Sound.KeepLeads();
  SDL_AudioDeviceID Device = OpenDevice(Sound);
  if (!Device) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    State.SkipWithError("no audio device");
    return;
  }
  SDL_PauseAudioDevice(Device, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::mt19937 Random(3);
  size_t Changes = 0;
  for (auto _ : State) {
    std::this_thread::sleep_for(std::chrono::microseconds(5000 + Random() % 30000));
    Sound.Change(Micros(), Changes % 2 ? 0 : 440);
    ++Changes;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SDL_CloseAudioDevice(Device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  std::vector<uint64_t> Leads = Sound.Leads();
  std::sort(Leads.begin(), Leads.end());
  if (Leads.empty()) return;
  State.counters["lead_median_ms"] = static_cast<double>(Leads[Leads.size() / 2]) / 1000;
  State.counters["lead_max_ms"] = static_cast<double>(Leads.back()) / 1000;
  State.counters["changes"] = static_cast<double>(Leads.size());
}
BENCHMARK(SpeakerLead)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// The first tone after a quiet spell, when the window has closed the device: the lead
// includes opening it again, as the window does at the tone.
void SpeakerLeadAfterQuiet(benchmark::State& State) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    State.SkipWithError("no audio");
    return;
  }
  SpeakerSound Sound(48000, 0.1f);
  Sound.KeepLeads();
  for (auto _ : State) {
    uint64_t At = Micros();
    SDL_AudioDeviceID Device = OpenDevice(Sound);
    if (!Device) {
      State.SkipWithError("no audio device");
      break;
    }
    Sound.Restart();
    SDL_PauseAudioDevice(Device, 0);
    Sound.Change(At, 440);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    Sound.Change(Micros(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    SDL_CloseAudioDevice(Device);
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  std::vector<uint64_t> Leads = Sound.Leads(), Onsets;
  for (size_t I = 0; I < Leads.size(); I += 2) Onsets.push_back(Leads[I]);
  std::sort(Onsets.begin(), Onsets.end());
  if (Onsets.empty()) return;
  State.counters["lead_median_ms"] = static_cast<double>(Onsets[Onsets.size() / 2]) / 1000;
  State.counters["lead_max_ms"] = static_cast<double>(Onsets.back()) / 1000;
}
BENCHMARK(SpeakerLeadAfterQuiet)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
