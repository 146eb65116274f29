// The status line: the band with its signature, the score, clock and countdown fields.
#include "display/status.h"

std::string TwoDigits(uint8_t Value) {
  std::string Digits = std::to_string(Value);
  return Value < 10 ? "0" + Digits : Digits;
}

std::string FormatTime(int32_t Seconds) {
  if (Seconds == 0) return "..:..";
  return TwoDigits(static_cast<uint8_t>(Seconds / 60)) + ":" +
         TwoDigits(static_cast<uint8_t>(Seconds % 60));
}
