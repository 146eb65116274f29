// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// SDL keys to BIOS key codes.
#include "hosts/window/keymap.h"

#include <SDL2/SDL_gamecontroller.h>

#include <algorithm>

#include "pc/cp437.h"
#include "pc/scancodes.h"

namespace {

KeyAction Char(uint8_t Code) {
  return {KeyEffect::Character, Code};
}
KeyAction Ext(uint8_t Scan) {
  return {KeyEffect::Extended, Scan};
}

// The editing and cursor keys, in their own block or on the keypad.
uint8_t NavigationScan(SDL_Scancode Scan, bool Keypad) {
  switch (Scan) {
  case SDL_SCANCODE_UP: return ScanUp;
  case SDL_SCANCODE_DOWN: return ScanDown;
  case SDL_SCANCODE_LEFT: return ScanLeft;
  case SDL_SCANCODE_RIGHT: return ScanRight;
  case SDL_SCANCODE_HOME: return ScanHome;
  case SDL_SCANCODE_END: return ScanEnd;
  case SDL_SCANCODE_PAGEUP: return ScanPgUp;
  case SDL_SCANCODE_PAGEDOWN: return ScanPgDn;
  case SDL_SCANCODE_INSERT: return ScanIns;
  case SDL_SCANCODE_DELETE: return ScanDel;
  default: break;
  }
  if (!Keypad) return 0;
  switch (Scan) {
  case SDL_SCANCODE_KP_8: return ScanUp;
  case SDL_SCANCODE_KP_2: return ScanDown;
  case SDL_SCANCODE_KP_4: return ScanLeft;
  case SDL_SCANCODE_KP_6: return ScanRight;
  case SDL_SCANCODE_KP_7: return ScanHome;
  case SDL_SCANCODE_KP_1: return ScanEnd;
  case SDL_SCANCODE_KP_9: return ScanPgUp;
  case SDL_SCANCODE_KP_3: return ScanPgDn;
  case SDL_SCANCODE_KP_0: return ScanIns;
  case SDL_SCANCODE_KP_PERIOD: return ScanDel;
  default: return 0;
  }
}

struct Modifiers {
  bool Alt;  // ALT alone, not AltGr
  bool Ctrl; // CTRL without ALT
  bool Shift;
  bool NumLock;
};

Modifiers Read(uint16_t Mod) {
  bool Alt = Mod & KMOD_ALT, Ctrl = Mod & KMOD_CTRL;
  // AltGr arrives as the mode key, or on some systems as CTRL and ALT together; it types
  // characters and is neither ALT nor CTRL for the program.
  bool AltGr = (Mod & KMOD_MODE) || (Alt && Ctrl);
  return {Alt && !AltGr, Ctrl && !AltGr, (Mod & KMOD_SHIFT) != 0, (Mod & KMOD_NUM) != 0};
}

} // namespace

KeyAction TranslateKeyDown(SDL_Scancode Scan, SDL_Keycode Sym, uint16_t Mod) {
  Modifiers M = Read(Mod);
  switch (Scan) {
  case SDL_SCANCODE_RETURN:
  case SDL_SCANCODE_KP_ENTER: return M.Alt ? KeyAction{KeyEffect::Fullscreen} : Char(KeyEnter);
  case SDL_SCANCODE_ESCAPE: return Char(KeyEsc);
  case SDL_SCANCODE_BACKSPACE: return Char(KeyBackspace);
  case SDL_SCANCODE_TAB: return M.Shift ? Ext(ScanBackTab) : Char(KeyTab);
  case SDL_SCANCODE_PAUSE: return M.Ctrl ? KeyAction{KeyEffect::Break} : KeyAction{};
  case SDL_SCANCODE_F12: return {KeyEffect::Picture};
  default: break;
  }
  if (Scan >= SDL_SCANCODE_F1 && Scan <= SDL_SCANCODE_F10) {
    return Ext(static_cast<uint8_t>(ScanF1 + (Scan - SDL_SCANCODE_F1)));
  }
  // The keypad moves the cursor while NUM LOCK is off, and SHIFT turns that round; in
  // its other state it types digits, which come as text.
  if (uint8_t Nav = NavigationScan(Scan, M.NumLock == M.Shift)) return Ext(Nav);
  // The letter as the layout names it; on a layout without Latin letters, the letter of
  // the key's place on the PC keyboard, so that ALT+S and ALT+L still save and load.
  int Letter = Sym >= SDLK_a && Sym <= SDLK_z ? static_cast<int>(Sym - SDLK_a)
               : Scan >= SDL_SCANCODE_A && Scan <= SDL_SCANCODE_Z && Sym >= 128
                   ? static_cast<int>(Scan - SDL_SCANCODE_A)
                   : -1;
  if (Letter >= 0) {
    if (M.Alt) return Ext(LetterScan[Letter]);
    if (M.Ctrl)
      return Letter == 'c' - 'a' ? KeyAction{KeyEffect::Break}
                                 : Char(static_cast<uint8_t>(Letter + 1));
  }
  return {};
}

void TranslateText(std::string_view Utf8, std::vector<KeyAction>& Out) {
  for (size_t I = 0; I < Utf8.size();) {
    char32_t U = NextUtf8(Utf8, I);
    if (U < 32 || U == 127) continue;
    int Code = UnicodeToCp437(U);
    if (Code >= 0) Out.push_back(Char(static_cast<uint8_t>(Code)));
  }
}

KeyAction KeyboardTranslator::KeyDown(SDL_Scancode Scan, SDL_Keycode Sym, uint16_t Mod) {
  KeyAction A = TranslateKeyDown(Scan, Sym, Mod);
  Modifiers M = Read(Mod);
  SwallowText = A.Effect != KeyEffect::None || M.Alt || M.Ctrl;
  return A;
}

void KeyboardTranslator::Text(std::string_view Utf8, std::vector<KeyAction>& Out) {
  if (SwallowText) {
    SwallowText = false;
    return;
  }
  TranslateText(Utf8, Out);
}

namespace {
constexpr uint8_t DirectionScan[4] = {ScanUp, ScanDown, ScanLeft, ScanRight};
// The stick counts as pushed beyond the first threshold and as let go only below the
// second, so that a stick resting near the edge does not chatter.
constexpr int StickPushed = 16000;
constexpr int StickLetGo = 12000;
} // namespace

KeyAction GamepadKeys::Press(unsigned Before, unsigned After, uint64_t Micros) {
  unsigned Pressed = After & ~Before;
  for (int D = 0; D < 4; ++D) {
    if (Pressed & (1u << D)) {
      Held = DirectionScan[D];
      RepeatAt = Micros + RepeatDelay;
      return {KeyEffect::Extended, Held};
    }
  }
  // Letting go of the repeating direction stops the repeat, even while another is held.
  for (int D = 0; D < 4; ++D) {
    if (Held == DirectionScan[D] && !(After & (1u << D))) Held = 0;
  }
  return {};
}

KeyAction GamepadKeys::Button(int Button, bool Down, uint64_t Micros) {
  int Direction = Button == SDL_CONTROLLER_BUTTON_DPAD_UP      ? 0
                  : Button == SDL_CONTROLLER_BUTTON_DPAD_DOWN  ? 1
                  : Button == SDL_CONTROLLER_BUTTON_DPAD_LEFT  ? 2
                  : Button == SDL_CONTROLLER_BUTTON_DPAD_RIGHT ? 3
                                                               : -1;
  if (Direction >= 0) {
    unsigned Before = Pad | Stick;
    Pad = Down ? Pad | (1u << Direction) : Pad & ~(1u << Direction);
    return Press(Before, Pad | Stick, Micros);
  }
  if (!Down) return {};
  switch (Button) {
  case SDL_CONTROLLER_BUTTON_A:
  case SDL_CONTROLLER_BUTTON_START: return Char(KeyEnter);
  case SDL_CONTROLLER_BUTTON_B:
  case SDL_CONTROLLER_BUTTON_BACK: return Char(KeyEsc);
  case SDL_CONTROLLER_BUTTON_X: return Char(KeySpace);
  default: return {};
  }
}

KeyAction GamepadKeys::Axis(int Axis, int Value, uint64_t Micros) {
  int Negative, Positive;
  if (Axis == SDL_CONTROLLER_AXIS_LEFTX) {
    Negative = 2;
    Positive = 3;
  } else if (Axis == SDL_CONTROLLER_AXIS_LEFTY) {
    Negative = 0;
    Positive = 1;
  } else {
    return {};
  }
  unsigned Before = Pad | Stick;
  for (int D : {Negative, Positive}) {
    int Push = D == Negative ? -Value : Value;
    bool Was = Stick & (1u << D);
    bool Is = Was ? Push >= StickLetGo : Push > StickPushed;
    Stick = Is ? Stick | (1u << D) : Stick & ~(1u << D);
  }
  return Press(Before, Pad | Stick, Micros);
}

void GamepadKeys::Release() {
  Pad = Stick = 0;
  Held = 0;
}

KeyAction GamepadKeys::Repeat(uint64_t Micros) {
  if (!Held || Micros < RepeatAt) return {};
  // A host that looked late gives one repeat, not a burst of them.
  RepeatAt = std::max(RepeatAt + RepeatSpacing, Micros + RepeatSpacing / 2);
  return {KeyEffect::Extended, Held};
}
