// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/window/window_audio.h"

#include <SDL2/SDL.h>

#include <cstdio>

#include "hosts/window/signal_watch.h"

namespace {

constexpr int AudioRate = 48000;
// Small buffers keep the lead from a change to the device short; the device is open only
// while the speaker sounds, so their extra wake-ups cost nothing in silence.
constexpr int AudioFrames = 256;
// A square wave is loud for its amplitude; this keeps the speaker in the background.
constexpr float Volume = 0.12f;
// The sound device is closed after this much silence, so that its thread stops waking.
constexpr uint64_t QuietBeforeClosing = 1500000; // microseconds
// A sounding device is looked at this often, to close it once it is quiet.
constexpr uint64_t SoundingCheckSpacing = 100000;
// A device that could not be opened is tried again this long after, at a tone: opening
// one where there is none can take a while.
constexpr uint64_t RetrySpacing = 3000000;

} // namespace

WindowAudio::WindowAudio() : Sound(AudioRate, Volume) {
  // Before the device's thread starts, which reads it.
  Clock0 = MonotonicMicros();
  Open();
}

WindowAudio::~WindowAudio() {
  if (Device) SDL_CloseAudioDevice(Device);
}

uint64_t WindowAudio::Micros() const {
  return MonotonicMicros() - Clock0;
}

void WindowAudio::Callback(void* User, uint8_t* Bytes, int Length) {
  auto* Self = static_cast<WindowAudio*>(User);
  Self->Sound.Fill(reinterpret_cast<float*>(Bytes), Length / static_cast<int>(sizeof(float)),
                   Self->Micros());
}

void WindowAudio::Open() {
  if (!SDL_WasInit(SDL_INIT_AUDIO)) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      NoSound();
      return;
    }
  }
  SDL_AudioSpec Want{}, Have{};
  Want.freq = AudioRate;
  Want.format = AUDIO_F32SYS;
  Want.channels = 1;
  Want.samples = AudioFrames;
  Want.callback = Callback;
  Want.userdata = this;
  // No changes allowed: SDL converts to whatever the device wants, and the wave is made at
  // the rate its timing counts with.
  Device = SDL_OpenAudioDevice(nullptr, 0, &Want, &Have, 0);
  if (!Device) {
    NoSound();
    return;
  }
  Sound.Restart();
  SilentSince = Never;
  SDL_PauseAudioDevice(Device, 0);
}

void WindowAudio::NoSound() {
  bool Drivers = SDL_GetNumAudioDrivers() > 0;
  if (!Told) {
    std::fprintf(stderr, "stavrek: no sound: %s\n",
                 Drivers ? "no sound device could be opened" : "this build has no sound drivers");
    Told = true;
  }
  // Mended: a device is tried again later, so that the sound comes back with its server.
  Wanted = Drivers;
  RetryAt = Micros() + RetrySpacing;
  // Its drivers may keep a thread looking for devices being plugged in.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void WindowAudio::DropLostDevice() {
  if (!Device || SDL_GetAudioDeviceStatus(Device) != SDL_AUDIO_STOPPED) return;
  SDL_CloseAudioDevice(Device);
  Device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void WindowAudio::Change(uint16_t Hz) {
  if (!Wanted) return;
  if (Hz != 0) {
    DropLostDevice();
    if (!Device && Micros() >= RetryAt) Open();
  }
  if (Device) Sound.Change(Micros(), Hz);
}

void WindowAudio::CloseWhenQuiet(uint64_t Now) {
  DropLostDevice();
  if (!Device) return;
  if (!Sound.Done()) {
    SilentSince = Never;
    return;
  }
  if (SilentSince == Never) SilentSince = Now;
  if (Now < SilentSince + QuietBeforeClosing) return;
  SDL_CloseAudioDevice(Device);
  Device = 0;
}

uint64_t WindowAudio::NextCheckAt(uint64_t Now) const {
  if (!Device) return Never;
  return SilentSince != Never ? SilentSince + QuietBeforeClosing : Now + SoundingCheckSpacing;
}

void WindowAudio::Finish(bool Hurry) {
  if (!Device) return;
  // Let the last tone finish rather than cut it off, unless the end was asked for.
  uint64_t Limit = MonotonicMicros() + (Hurry ? 0 : 300000);
  while (!Sound.Done() && MonotonicMicros() < Limit) SDL_Delay(5);
  SDL_CloseAudioDevice(Device);
  Device = 0;
}
