// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// What the server lets a recording hold before it replays one: a recording is anyone's
// input, so only the lines that press keys, pass time or lay out the program's own two
// files get through, and none that makes the console write a file of its choosing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a replay may take, past which a recording is refused.
struct ReplayBounds {
  uint64_t VirtualMs = 4ull * 3600 * 1000; // the sum of the recording's waits
  uint64_t Codes = 100000;                 // key codes
  int CpuSeconds = 10;                     // the replay's own processor time
  int WallSeconds = 30;                    // from its start to its end, however busy the machine
  uint64_t MemoryBytes = 512ull << 20;     // its address space
  uint64_t FileBytes = 32ull << 20;        // each file it writes, its event log the largest
};

inline constexpr size_t LargestRecording = 1 << 20; // bytes a recording sent may hold

struct RecordingCheck {
  bool Ok = false;
  std::string Error;         // in a player's words, naming the line, when not Ok
  std::string ClockLine;     // the first command, as written
  bool CarriesFiles = false; // a file or outside line: the files are the recording's own
  uint64_t VirtualMs = 0;
  uint64_t Codes = 0;
};

RecordingCheck CheckRecording(std::string_view Text, const ReplayBounds& Bounds);
