// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The run's options and the shared key reader.
#include "base/settings.h"

#include "pc/pc.h"
#include "pc/scancodes.h"

uint8_t Level;
bool SoundOn;
bool TimerOn;
bool InsertMode;
uint8_t Key;

void ReadKey() {
  Key = ReadKeyCode();
  if (Key == KeyExtended) Key = ReadKeyCode();
}
