// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// A game controller in the real window host, through SDL's virtual joystick: no
// hardware, no display (SDL's offscreen video driver, asked for by name).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "hosts/environment.h"
#include "hosts/window/keymap.h"
#include "hosts/window/window_host.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "pc/scancodes.h"

namespace {

using Codes = std::vector<int>;
using Clock = std::chrono::steady_clock;

// The key codes the program finds while it looks for keys for about Ms milliseconds.
Codes LookFor(int Ms) {
  Codes Got;
  auto End = Clock::now() + std::chrono::milliseconds(Ms);
  while (Clock::now() < End) {
    while (KeyWaiting()) Got.push_back(ReadKeyCode());
  }
  return Got;
}

class WindowGamepad : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // An offscreen window never has the focus, without which SDL holds back a pad's events.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    Window = MakeWindowHost(ReadEnvironment());
    StartPlatform(Window);
    // Plugged in while the game runs.
    SDL_VirtualJoystickDesc Desc{};
    Desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    Desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    Desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    Desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    Desc.name = "virtual pad";
    int Index = SDL_JoystickAttachVirtualEx(&Desc);
    ASSERT_GE(Index, 0) << SDL_GetError();
    Pad = SDL_JoystickOpen(Index);
    ASSERT_NE(Pad, nullptr);
    // Until the window has taken the pad as a game controller, which a loaded machine may
    // take a while to tell it of: a button pressed before would never be a key.
    SDL_JoystickID Id = SDL_JoystickInstanceID(Pad);
    auto GiveUp = Clock::now() + std::chrono::seconds(10);
    Codes Before;
    while (!SDL_GameControllerFromInstanceID(Id) && Clock::now() < GiveUp) {
      Codes Got = LookFor(10);
      Before.insert(Before.end(), Got.begin(), Got.end());
    }
    ASSERT_NE(SDL_GameControllerFromInstanceID(Id), nullptr) << "the window never took the pad";
    Codes Got = LookFor(100);
    Before.insert(Before.end(), Got.begin(), Got.end());
    EXPECT_EQ(Before, Codes{});
  }
  void TearDown() override {
    if (Pad) SDL_JoystickClose(Pad);
    Window->Ending(0, false);
    delete Window;
  }
  Host* Window = nullptr;
  SDL_Joystick* Pad = nullptr;
};

TEST_F(WindowGamepad, ButtonsAndTheLeftStickAreKeys) {
  struct Case {
    const char* What;
    int Button; // or -1 for the stick
    int Axis, Value;
    Codes Want;
  } Cases[] = {
      {"A", SDL_CONTROLLER_BUTTON_A, 0, 0, {13}},
      {"B", SDL_CONTROLLER_BUTTON_B, 0, 0, {27}},
      {"X", SDL_CONTROLLER_BUTTON_X, 0, 0, {32}},
      {"Y does nothing", SDL_CONTROLLER_BUTTON_Y, 0, 0, {}},
      {"Start", SDL_CONTROLLER_BUTTON_START, 0, 0, {13}},
      {"Back", SDL_CONTROLLER_BUTTON_BACK, 0, 0, {27}},
      {"d-pad up", SDL_CONTROLLER_BUTTON_DPAD_UP, 0, 0, {0, ScanUp}},
      {"d-pad down", SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, 0, {0, ScanDown}},
      {"d-pad left", SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0, 0, {0, ScanLeft}},
      {"d-pad right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0, 0, {0, ScanRight}},
      {"stick right", -1, SDL_CONTROLLER_AXIS_LEFTX, 32767, {0, ScanRight}},
      {"stick left", -1, SDL_CONTROLLER_AXIS_LEFTX, -32768, {0, ScanLeft}},
      {"stick up", -1, SDL_CONTROLLER_AXIS_LEFTY, -32768, {0, ScanUp}},
      {"stick down", -1, SDL_CONTROLLER_AXIS_LEFTY, 32767, {0, ScanDown}},
      {"stick barely moved", -1, SDL_CONTROLLER_AXIS_LEFTX, 8000, {}},
      {"right stick", -1, SDL_CONTROLLER_AXIS_RIGHTX, 32767, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    if (C.Button >= 0) {
      ASSERT_EQ(SDL_JoystickSetVirtualButton(Pad, C.Button, 1), 0) << SDL_GetError();
    } else {
      SDL_JoystickSetVirtualAxis(Pad, C.Axis, static_cast<Sint16>(C.Value));
    }
    EXPECT_EQ(LookFor(150), C.Want);
    if (C.Button >= 0) {
      SDL_JoystickSetVirtualButton(Pad, C.Button, 0);
    } else {
      SDL_JoystickSetVirtualAxis(Pad, C.Axis, 0);
    }
    EXPECT_EQ(LookFor(100), Codes{}) << "letting go gives nothing";
  }
}

TEST_F(WindowGamepad, AHeldDirectionRepeatsAsAHeldKeyDoes) {
  SDL_JoystickSetVirtualButton(Pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
  // The key at once, nothing more for half a second, then about eleven a second.
  EXPECT_EQ(LookFor(400), (Codes{0, ScanDown}));
  Codes Held = LookFor(700);
  SDL_JoystickSetVirtualButton(Pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0);
  EXPECT_GE(Held.size(), 6u);
  EXPECT_LE(Held.size(), 18u);
  for (size_t I = 0; I + 1 < Held.size(); I += 2) EXPECT_EQ(Held[I + 1], ScanDown);
  EXPECT_EQ(LookFor(300), Codes{}) << "the repeat stops with the button";
}

} // namespace
