// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// An in-process machine for tests that start only the part of the program they need:
// the virtual PC on a host of virtual time whose keys and tones the test controls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "pc/dosfiles.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "pc/scancodes.h"

// Thrown when the code under test waits for a key that the test never gave.
struct NoMoreKeys {};

class TestHost final : public Host {
public:
  uint64_t Now = 0;                                 // virtual microseconds since the start
  uint64_t StartOfDay = 12ull * 3600 * 1000000;     // noon
  std::vector<std::pair<uint64_t, uint16_t>> Tones; // (ms, Hz) of each speaker change
  uint64_t Polls = 0;                               // KeyWaiting calls that found no key
  std::function<void()> OnPoll;                     // runs at each such poll, after 1 ms

  uint64_t ElapsedMicros() override { return Now; }
  uint64_t StartTimeOfDayMicros() override { return StartOfDay; }
  void PollKeys() override {
    Now += 1000;
    ++Polls;
    if (OnPoll) OnPoll();
  }
  void WaitForKey() override { throw NoMoreKeys{}; }
  void Sleep(uint32_t Ms) override { Now += uint64_t(Ms) * 1000; }
  void SpeakerChanged(uint16_t Hz) override { Tones.emplace_back(Now / 1000, Hz); }
  void Ending(uint8_t, bool) override {}
};

class MachineTest : public ::testing::Test {
protected:
  TestHost Machine;
  // The machine as at power-on, the file services too: no code left pending and no fault
  // waiting from a test before, whatever order the tests run in.
  void SetUp() override {
    StartPlatform(&Machine);
    IoError = 0;
    FileOpenMode = 2;
    InjectFileFault(0, 0);
  }

  // Queues key codes as they arrive from the keyboard: plain codes one by one.
  static void Codes(std::initializer_list<uint8_t> List) {
    for (uint8_t C : List) QueueKeyCode(C);
  }
  static void Extended(uint8_t Scan) { QueueExtendedKey(Scan); }
  static void Text(const char* S) {
    while (*S) QueueKey(static_cast<uint8_t>(*S++));
  }
};
