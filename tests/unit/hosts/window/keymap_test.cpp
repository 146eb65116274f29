// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The window's keyboard: SDL key and text events to BIOS key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/window/keymap.h"
#include "tests/support/fixture.h"

namespace {

// Builds the expected action for a key that gives a one-byte character code; control codes count
// too, so CTRL+A is Char(1).
KeyAction Char(uint8_t C) {
  return {KeyEffect::Character, C};
}
// Builds the expected action for a key without a character, told by its scan code instead: PGUP is
// Ext(73), F5 is Ext(63).
KeyAction Ext(uint8_t S) {
  return {KeyEffect::Extended, S};
}
// The default action, expected both from keys that do nothing, such as F11, and from keys whose
// character arrives later as a text event.
const KeyAction Nothing{};

// Turns an action into "effect/code" in decimal, so that one string comparison covers both fields
// and a failure prints them readably.
std::string Show(const KeyAction& A) {
  return std::to_string(static_cast<int>(A.Effect)) + "/" + std::to_string(A.Code);
}

} // namespace

// Tests the translation of a single key press without any history. Printable keys must yield
// nothing here, otherwise the text event that follows would enter the character a second time.
TEST(KeyMap, KeysDown) {
  struct Case {
    const char* What;
    // The key's position and its label are given separately because layouts make them differ.
    // ALT+Z has the position of Y but the label z and must give 44, so a Latin label wins; with a
    // Cyrillic or Greek label the position decides.
    SDL_Scancode Scan;
    SDL_Keycode Sym;
    // SDL's modifier bits, lock states included: KMOD_NUM must not disturb RIGHT or the keypad's
    // ENTER, yet it decides whether keypad 8 is an arrow or types.
    uint16_t Mod;
    KeyAction Want;
  } Cases[] = {
      {"ENTER", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, Char(KeyEnter)},
      {"keypad ENTER", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, Char(KeyEnter)},
      {"ESC", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, Char(KeyEsc)},
      {"BACKSPACE", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, Char(KeyBackspace)},
      {"TAB", SDL_SCANCODE_TAB, SDLK_TAB, 0, Char(KeyTab)},
      {"SHIFT+TAB", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, Ext(ScanBackTab)},
      {"UP", SDL_SCANCODE_UP, SDLK_UP, 0, Ext(ScanUp)},
      {"DOWN", SDL_SCANCODE_DOWN, SDLK_DOWN, 0, Ext(ScanDown)},
      {"LEFT", SDL_SCANCODE_LEFT, SDLK_LEFT, 0, Ext(ScanLeft)},
      {"RIGHT", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NUM, Ext(ScanRight)},
      {"HOME", SDL_SCANCODE_HOME, SDLK_HOME, 0, Ext(ScanHome)},
      {"END", SDL_SCANCODE_END, SDLK_END, 0, Ext(ScanEnd)},
      {"PGUP", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, Ext(73)},
      {"PGDN", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, Ext(81)},
      {"INS", SDL_SCANCODE_INSERT, SDLK_INSERT, 0, Ext(ScanIns)},
      {"DEL", SDL_SCANCODE_DELETE, SDLK_DELETE, 0, Ext(ScanDel)},
      {"keypad 8, no NUM LOCK", SDL_SCANCODE_KP_8, SDLK_KP_8, 0, Ext(ScanUp)},
      {"keypad 2, no NUM LOCK", SDL_SCANCODE_KP_2, SDLK_KP_2, 0, Ext(ScanDown)},
      {"keypad 7, no NUM LOCK", SDL_SCANCODE_KP_7, SDLK_KP_7, 0, Ext(ScanHome)},
      {"keypad 3, no NUM LOCK", SDL_SCANCODE_KP_3, SDLK_KP_3, 0, Ext(81)},
      {"keypad 0, no NUM LOCK", SDL_SCANCODE_KP_0, SDLK_KP_0, 0, Ext(ScanIns)},
      {"keypad period, no NUM LOCK", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0, Ext(ScanDel)},
      {"keypad 5, no NUM LOCK", SDL_SCANCODE_KP_5, SDLK_KP_5, 0, Nothing},
      {"keypad 8 with NUM LOCK types", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, Nothing},
      {"SHIFT turns NUM LOCK round", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM | KMOD_RSHIFT,
       Ext(ScanLeft)},
      {"ALT+S on a Cyrillic layout", SDL_SCANCODE_S, 0x44B, KMOD_LALT, Ext(ScanAltS)},
      {"ALT+L on a Greek layout", SDL_SCANCODE_L, 0x3BB, KMOD_RALT, Ext(ScanAltL)},
      {"F1", SDL_SCANCODE_F1, SDLK_F1, 0, Ext(ScanF1)},
      {"F5", SDL_SCANCODE_F5, SDLK_F5, 0, Ext(63)},
      {"F10", SDL_SCANCODE_F10, SDLK_F10, 0, Ext(68)},
      {"F11", SDL_SCANCODE_F11, SDLK_F11, 0, Nothing},
      {"F12 is the window's", SDL_SCANCODE_F12, SDLK_F12, 0, {KeyEffect::Picture}},
      {"ALT+S", SDL_SCANCODE_S, SDLK_s, KMOD_LALT, Ext(ScanAltS)},
      {"ALT+L", SDL_SCANCODE_L, SDLK_l, KMOD_LALT, Ext(ScanAltL)},
      {"right ALT+A", SDL_SCANCODE_A, SDLK_a, KMOD_RALT, Ext(30)},
      {"ALT+Z by the letter's label", SDL_SCANCODE_Y, SDLK_z, KMOD_LALT | KMOD_CAPS, Ext(44)},
      {"ALT+ENTER is the window's",
       SDL_SCANCODE_RETURN,
       SDLK_RETURN,
       KMOD_LALT,
       {KeyEffect::Fullscreen}},
      {"ALT+keypad ENTER",
       SDL_SCANCODE_KP_ENTER,
       SDLK_KP_ENTER,
       KMOD_RALT,
       {KeyEffect::Fullscreen}},
      {"CTRL+C", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, {KeyEffect::Break}},
      {"CTRL+BREAK", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_RCTRL, {KeyEffect::Break}},
      {"PAUSE alone", SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0, Nothing},
      {"CTRL+A", SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, Char(1)},
      {"AltGr types", SDL_SCANCODE_Q, SDLK_q, KMOD_MODE, Nothing},
      {"CTRL+ALT is AltGr elsewhere", SDL_SCANCODE_Q, SDLK_q, KMOD_LCTRL | KMOD_RALT, Nothing},
      {"a letter comes as text", SDL_SCANCODE_A, SDLK_a, 0, Nothing},
      {"so does a capital", SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, Nothing},
      {"and SPACE", SDL_SCANCODE_SPACE, SDLK_SPACE, 0, Nothing},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(Show(TranslateKeyDown(C.Scan, C.Sym, C.Mod)), Show(C.Want)) << C.What;
  }
}

TEST(KeyMap, TextInCodePage437) {
  struct Case {
    const char* Utf8;
    // One code for each character that the code page has, in order; an empty list means that the
    // text must enter nothing.
    std::vector<uint8_t> Codes;
  } Cases[] = {
      {"a", {'a'}},          {"Hi", {'H', 'i'}},        {" ", {' '}},
      {"\xC3\xA9", {130}},   {"\xC3\x84", {142}},       {"\xC3\x9F", {225}}, // é Ä ß
      {"\xC2\xBD", {171}},   {"\xE2\x82\xAC", {}},      {"\x7F", {}},        // ½, € (none)
      {"\xE2\x99\xA5", {3}}, {"\xC3\xB1o", {164, 'o'}},                      // ♥, ño
  };
  for (const Case& C : Cases) {
    std::vector<KeyAction> Out;
    TranslateText(C.Utf8, Out);
    std::vector<uint8_t> Got;
    for (const KeyAction& A : Out) {
      // The effect is checked here because only the codes are gathered for the comparison below.
      EXPECT_EQ(A.Effect, KeyEffect::Character);
      Got.push_back(A.Code);
    }
    EXPECT_EQ(Got, C.Codes) << C.Utf8;
  }
}

// Tests key and text events in sequence, where the translator has to remember the last key. Text
// that comes along with ALT+S is dropped, but if none comes, the next key press must end that
// expectation: the b typed afterwards still has to arrive.
TEST(KeyMap, OneCodePerKeyWhateverTheSystemSends) {
  // Each list of events is what a system may send for some keys; the result is what
  // the program must get.
  struct Event {
    SDL_Keycode Sym; // 0: a text event
    uint16_t Mod;
    const char* Text;
  };
  struct Case {
    const char* What;
    std::vector<Event> Events;
    std::vector<KeyAction> Want;
  } Cases[] = {
      {"a letter: key, then its text", {{SDLK_a, 0, ""}, {0, 0, "a"}}, {Char('a')}},
      {"ALT+S with text along", {{SDLK_s, KMOD_LALT, ""}, {0, 0, "s"}}, {Ext(ScanAltS)}},
      {"ALT+S without text, then b",
       {{SDLK_s, KMOD_LALT, ""}, {SDLK_b, 0, ""}, {0, 0, "b"}},
       {Ext(ScanAltS), Char('b')}},
      {"CTRL+A with its text", {{SDLK_a, KMOD_LCTRL, ""}, {0, 0, "a"}}, {Char(1)}},
      {"AltGr+Q types @", {{SDLK_q, KMOD_MODE, ""}, {0, 0, "@"}}, {Char('@')}},
      {"keypad 7 with NUM LOCK types 7", {{SDLK_KP_7, KMOD_NUM, ""}, {0, 0, "7"}}, {Char('7')}},
  };
  for (const Case& C : Cases) {
    // A new translator for each case, so that no expectation left by one case swallows the text of
    // the next.
    KeyboardTranslator T;
    std::vector<KeyAction> Got;
    for (const Event& E : C.Events) {
      if (E.Sym == 0) {
        // Text adds its actions behind those already gathered, which keeps the order of the whole
        // sequence, as in ALT+S and then b.
        T.Text(E.Text, Got);
      } else {
        // The events carry only the label, so the position is looked up in SDL's key map; cases
        // where the two disagree belong in the KeysDown table.
        KeyAction A = T.KeyDown(SDL_GetScancodeFromKey(E.Sym), E.Sym, E.Mod);
        if (A.Effect != KeyEffect::None) Got.push_back(A);
      }
    }
    // This must stop the test on a mismatch, since the loop below indexes Want by the size of Got
    // and would read past the end of a shorter list.
    ASSERT_EQ(Got.size(), C.Want.size()) << C.What;
    for (size_t I = 0; I < Got.size(); ++I) EXPECT_EQ(Show(Got[I]), Show(C.Want[I])) << C.What;
  }
}
