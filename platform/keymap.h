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

// What the BIOS does with an action: a key into its type-ahead buffer of 15 keys, or
// a break. Actions for the window are not the program's and are ignored here.
void DeliverKey(const KeyAction& Action);

// The BIOS's type-ahead buffer holds this many keys; more are dropped.
inline constexpr int TypeAheadKeys = 15;
