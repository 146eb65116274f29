// The status line: the band with its signature, the score, clock and countdown fields.
#include "display/status.h"

#include <algorithm>

#include "platform/pc.h"

uint8_t ScoreFieldLength;
uint8_t ClockFieldLength;

namespace {

// Fills text columns 22 to 39, flush with the right edge of the screen.
constexpr std::string_view Signature = "Stavrek tile match";
static_assert(Signature.size() == 18);

} // namespace

void PutGraphicsChar(uint8_t Row, uint8_t Column, uint8_t Ch, uint8_t Colour) {
  SetCharCursor(Row, Column);
  DrawCharAtCursor(Ch, Colour, 129);
}

void PutGraphicsText(uint8_t Row, uint8_t Column, uint8_t Colour, std::string_view Text) {
  for (size_t n = 0; n < Text.size(); ++n) {
    PutGraphicsChar(Row, static_cast<uint8_t>(Column + n), static_cast<uint8_t>(Text[n]), Colour);
  }
}

std::string TwoDigits(uint8_t Value) {
  std::string Digits = std::to_string(Value);
  return Value < 10 ? "0" + Digits : Digits;
}

std::string FormatTime(int32_t Seconds) {
  if (Seconds == 0) return "..:..";
  return TwoDigits(static_cast<uint8_t>(Seconds / 60)) + ":" +
         TwoDigits(static_cast<uint8_t>(Seconds % 60));
}

void DrawStatusBand() {
  PutGraphicsText(24, 22, 27, Signature);
  for (int x = 0; x < 320; ++x) {
    for (int y = 192; y < 200; ++y) {
      uint8_t& Pixel = ScreenPixels[y * 320 + x];
      if (Pixel == 27) {
        Pixel = static_cast<uint8_t>(Pixel + RandomBelow(3));
      } else {
        Pixel = static_cast<uint8_t>(128 + RandomBelow(3));
      }
    }
  }
  // The band is fresh: no field has text on it yet.
  ScoreFieldLength = 0;
  ClockFieldLength = 0;
}

void PutStatusField(uint8_t Column, uint8_t Colour, std::string_view Text, uint8_t& ShownLength) {
  PutGraphicsText(24, Column, Colour, Text);
  // A loaded game can bring a shorter score or clock than the field showed; blanking the
  // old text's tail keeps stale digits from reading as part of the new value.
  uint8_t Length = static_cast<uint8_t>(std::min<size_t>(Text.size(), 255));
  for (int n = Length; n < ShownLength; ++n) {
    PutGraphicsChar(24, static_cast<uint8_t>(Column + n), ' ', Colour);
  }
  ShownLength = Length;
}
