// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The real window host's virtual time (SDL's offscreen video driver, asked for by name):
// each empty look is one millisecond, a pause its length, a wait for a key lasts until
// the key; paced so that it never runs ahead of real time and falls behind only while the
// program is busy.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "hosts/environment.h"
#include "hosts/window/window_host.h"
#include "pc/host.h"
#include "pc/pc.h"

namespace {

using Clock = std::chrono::steady_clock;

class WindowClock : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("STAVREK_REPLAY");
    // The host's time starts within its making: real time since just before is more,
    // since just after less (by as long as the machine keeps the test from running).
    Making = Clock::now();
    Window = MakeWindowHost(ReadEnvironment());
    Started = Clock::now();
    StartPlatform(Window);
  }
  void TearDown() override {
    Window->Ending(0, false);
    delete Window;
  }
  // Real microseconds since the host was made, at least; and at most.
  uint64_t Real() const { return MicrosSince(Started); }
  uint64_t RealAtMost() const { return MicrosSince(Making); }
  static uint64_t MicrosSince(Clock::time_point At) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - At).count());
  }
  // Looks for a key for about Ms real milliseconds; false if virtual time ever ran
  // ahead of real time, or an empty look took other than one millisecond. Stalls adds up
  // the time between looks beyond the host's own sleep: the machine's, not the host's.
  ::testing::AssertionResult LookFor(int Ms) {
    auto End = Clock::now() + std::chrono::milliseconds(Ms);
    uint64_t Last = Real();
    while (Clock::now() < End) {
      uint64_t Before = Window->ElapsedMicros();
      if (KeyWaiting()) return ::testing::AssertionFailure() << "a key came";
      uint64_t After = Window->ElapsedMicros();
      // Both are whole microseconds, each rounded down.
      if (After > RealAtMost() + 1) {
        return ::testing::AssertionFailure()
               << "virtual " << After << " us ahead of real " << RealAtMost();
      }
      if (After - Before != 1000) {
        return ::testing::AssertionFailure() << "a look took " << After - Before << " us";
      }
      uint64_t Now = Real();
      if (Now - Last > 20000) Stalls += Now - Last - 20000;
      Last = Now;
    }
    return ::testing::AssertionSuccess();
  }
  // How far virtual time is behind real time, in microseconds.
  int64_t Behind() const {
    return static_cast<int64_t>(Real()) - static_cast<int64_t>(Window->ElapsedMicros());
  }
  void PressEnter() {
    SDL_Event E{};
    E.type = SDL_KEYDOWN;
    E.key.keysym.scancode = SDL_SCANCODE_RETURN;
    E.key.keysym.sym = SDLK_RETURN;
    SDL_PushEvent(&E);
  }
  Host* Window = nullptr;
  Clock::time_point Making, Started;
  uint64_t Stalls = 0;
};

TEST_F(WindowClock, KeepsUpWithRealTimeAndNeverRunsAhead) {
  EXPECT_EQ(Window->StartTimeOfDayMicros() % 10000, 0u) << "whole hundredths, as recorded";
  ASSERT_TRUE(LookFor(300));
  // Behind by at most a sleep and what is made up at once, and what a busy machine took.
  EXPECT_LT(Behind(), static_cast<int64_t>(50000 + Stalls));
  uint64_t Before = Window->ElapsedMicros();
  auto RealBefore = Clock::now();
  Pause(50);
  EXPECT_EQ(Window->ElapsedMicros() - Before, 50000u);
  EXPECT_GE(Clock::now() - RealBefore, std::chrono::milliseconds(50)) << "a tone keeps its length";
}

TEST_F(WindowClock, ABusyProgramFallsBehindAndAWaitForAKeyCatchesUp) {
  ASSERT_TRUE(LookFor(50));
  // Busy for 300 ms: its looks are owed, but no more than a few frames' worth is made
  // up at once; the rest is forgiven.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_GT(Behind(), 250000);
  ASSERT_TRUE(LookFor(100));
  EXPECT_GT(Behind(), 200000) << "the stall was raced through";
  // The key comes after 100 ms of waiting: the wait ends on it, at real time.
  std::thread Later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PressEnter();
  });
  EXPECT_EQ(ReadKeyCode(), 13);
  Later.join();
  EXPECT_LT(Behind(), 100000) << "was behind by more than 200 ms";
  EXPECT_EQ(Window->ElapsedMicros() % 1000, 0u) << "whole milliseconds";
}

TEST_F(WindowClock, AKeyIsReadAtALookWithoutTimePassing) {
  ASSERT_TRUE(LookFor(20));
  PressEnter();
  // The first look that finds the key costs no time; the key is there within a sleep's
  // worth of looks or, after a stall of the machine, the most that is made up at once.
  uint64_t Before = Window->ElapsedMicros();
  int Looks = 0;
  while (!KeyWaiting()) ++Looks;
  EXPECT_EQ(Window->ElapsedMicros() - Before, static_cast<uint64_t>(Looks) * 1000);
  EXPECT_LE(Looks, 30);
  EXPECT_EQ(ReadKeyCode(), 13);
}

} // namespace
