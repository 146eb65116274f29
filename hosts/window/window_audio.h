// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The speaker's sound through SDL's audio device. The device is open only while the
// speaker sounds: a silent one still wakes its thread for every buffer, so it is closed
// after a while of silence, and the next tone opens it again. A device that went away
// (a sound server stopped) or could not be opened is tried again at a later tone, so
// that the sound comes back once a device can be opened.
#pragma once

#include <cstdint>

#include "hosts/window/speaker_audio.h"

class WindowAudio {
public:
  static constexpr uint64_t Never = ~0ull;

  // The speaker's wave counts from now; the device opens at once, so that its first
  // tone has no opening to wait for.
  WindowAudio();
  ~WindowAudio();
  WindowAudio(const WindowAudio&) = delete;
  WindowAudio& operator=(const WindowAudio&) = delete;

  // The speaker changed to Hz (0 is silence).
  void Change(uint16_t Hz);
  // Closes a device that has been quiet long enough; Now as the host's clock counts.
  void CloseWhenQuiet(uint64_t Now);
  // When CloseWhenQuiet next has something to do, Never with the device closed.
  uint64_t NextCheckAt(uint64_t Now) const;
  // The program ends: the last tone is let finish, within a short while, unless Hurry.
  void Finish(bool Hurry);

private:
  SpeakerSound Sound;
  uint64_t Clock0 = 0; // the monotonic clock that the wave counts from
  uint32_t Device = 0;
  bool Wanted = true;   // false where the build has no sound driver at all
  bool Told = false;    // the player was told there is no sound
  uint64_t RetryAt = 0; // no device is tried before this, on Micros' clock
  uint64_t SilentSince = Never;

  void Open();
  void NoSound();
  // Lets go of a device that went away, and of its driver, which may hold on to a sound
  // server that is gone.
  void DropLostDevice();
  uint64_t Micros() const;
  static void Callback(void* User, uint8_t* Bytes, int Length);
};
