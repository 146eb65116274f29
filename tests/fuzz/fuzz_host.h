// A host for fuzz targets: virtual time, no keys, no screen, and an end of the program
// that unwinds back to the target instead of leaving the process.
#pragma once

#include <cstdint>

#include "platform/host.h"

struct ProgramEnded {
  uint8_t Status;
};

class FuzzHost final : public Host {
public:
  uint64_t Now = 0;
  uint64_t ElapsedMicros() override { return Now; }
  uint64_t StartTimeOfDayMicros() override { return 12ull * 3600 * 1000000; }
  void PollKeys() override { Now += 1000; }
  void WaitForKey() override { throw ProgramEnded{255}; }
  void Sleep(uint32_t Ms) override { Now += uint64_t(Ms) * 1000; }
  void SpeakerChanged(uint16_t) override {}
  void Ending(uint8_t, bool) override {}
};

[[noreturn]] inline void ThrowProgramEnded(uint8_t Status) {
  throw ProgramEnded{Status};
}

// Puts the virtual PC on a fuzz host whose program ends unwind as ProgramEnded.
inline void StartFuzzMachine() {
  static FuzzHost Machine;
  Machine.Now = 0;
  SetEndHandler(ThrowProgramEnded);
  StartPlatform(&Machine);
}
