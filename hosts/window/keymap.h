// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The window's keyboard: SDL's key and text events turned into what the PC's BIOS
// gives the program, a character code or 0 and a scan code.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include <cstdint>
#include <string_view>
#include <vector>

enum class KeyEffect {
  None,       // nothing for the program
  Character,  // a character code
  Extended,   // 0, then a scan code
  Break,      // Ctrl+Break or Ctrl+C
  Fullscreen, // Alt+Enter, the window's own
  Picture,    // F12, the window's own
};

struct KeyAction {
  KeyEffect Effect = KeyEffect::None;
  uint8_t Code = 0; // the character or the scan code
  bool operator==(const KeyAction&) const = default;
};

// One key going down (or repeating). Keys that type a character give nothing here:
// their character comes as text, so that it follows the keyboard's layout.
KeyAction TranslateKeyDown(SDL_Scancode Scan, SDL_Keycode Sym, uint16_t Mod);

// Typed text: each character that code page 437 has, as a character key.
void TranslateText(std::string_view Utf8, std::vector<KeyAction>& Out);

// Pairs key and text events: a key that did something of its own (ALT or CTRL with
// a letter, Alt+Enter, F12) swallows the text that some systems send along with it.
class KeyboardTranslator {
public:
  KeyAction KeyDown(SDL_Scancode Scan, SDL_Keycode Sym, uint16_t Mod);
  void Text(std::string_view Utf8, std::vector<KeyAction>& Out);

private:
  bool SwallowText = false;
};

// A game controller as keys: the d-pad and the left stick are the arrow keys, A and
// Start are ENTER, B and Back are ESC, X is SPACE. A held direction repeats as a held key
// of the PC's keyboard does, after half a second at about eleven a second; as there,
// only the direction pressed last repeats.
class GamepadKeys {
public:
  // Button is an SDL_GameControllerButton, Axis an SDL_GameControllerAxis; Micros is
  // the host's time. Each gives the key for the program, if any.
  KeyAction Button(int Button, bool Down, uint64_t Micros);
  KeyAction Axis(int Axis, int Value, uint64_t Micros);
  // A controller went away: nothing it held is held any more.
  void Release();
  // The repeat of the held direction, when it is due by Micros.
  KeyAction Repeat(uint64_t Micros);
  // When the next repeat is due; ~0 when nothing is held.
  uint64_t NextRepeatAt() const { return Held ? RepeatAt : ~0ull; }

  static constexpr uint64_t RepeatDelay = 500000;  // microseconds
  static constexpr uint64_t RepeatSpacing = 91743; // 10.9 a second

private:
  // Directions: bit 0 up, 1 down, 2 left, 3 right; from the d-pad and from the stick.
  unsigned Pad = 0, Stick = 0;
  uint8_t Held = 0; // the scan code of the repeating direction, 0 for none
  uint64_t RepeatAt = 0;
  KeyAction Press(unsigned Before, unsigned After, uint64_t Micros);
};
