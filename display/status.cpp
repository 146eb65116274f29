// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The status line: the band with its signature, the score, clock and countdown fields.
#include "display/status.h"

#include <algorithm>

#include "pc/pc.h"

namespace {

// Everything stands in the last text row of the graphics mode, pixel rows 192 to 199.
constexpr uint8_t StatusRow = 24;
constexpr int BandTop = 192;
constexpr uint8_t FieldBackground = 129;

constexpr uint8_t ScoreColumn = 0, ScoreColour = 15;
constexpr uint8_t ClockColumn = 13, ClockColour = 7;
constexpr uint8_t CountdownColumn = 19, CountdownColour = 25;

// Fills text columns 22 to 39, flush with the right edge of the screen.
constexpr std::string_view Signature = "Stavrek tile match";
static_assert(Signature.size() == 18);
constexpr uint8_t SignatureColumn = 22, SignatureColour = 27;

uint8_t ScoreFieldLength; // characters the score field was last written with
uint8_t ClockFieldLength; // characters the game clock field was last written with
StatusTexts Shown;        // what the fields show

// Writes Text into the field at Column; where the field last showed a longer text
// (ShownLength characters), the rest of it becomes spaces.
void PutStatusField(uint8_t Column, uint8_t Colour, std::string_view Text, uint8_t& ShownLength) {
  PutGraphicsText(StatusRow, Column, Colour, Text);
  // Mended: the original wrote a field over whatever it showed. A loaded game can bring a
  // shorter score or clock than the field showed; blanking the old text's tail keeps stale
  // digits from reading as part of the new value.
  uint8_t Length = static_cast<uint8_t>(std::min<size_t>(Text.size(), 255));
  for (int n = Length; n < ShownLength; ++n) {
    PutGraphicsChar(StatusRow, static_cast<uint8_t>(Column + n), ' ', Colour);
  }
  ShownLength = Length;
}

} // namespace

void PutGraphicsChar(uint8_t Row, uint8_t Column, uint8_t Ch, uint8_t Colour) {
  SetCharCursor(Row, Column);
  DrawCharAtCursor(Ch, Colour, FieldBackground);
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
  PutGraphicsText(StatusRow, SignatureColumn, SignatureColour, Signature);
  for (int x = 0; x < ScreenWidth; ++x) {
    for (int y = BandTop; y < ScreenHeight; ++y) {
      uint8_t& Pixel = ScreenPixels[y * ScreenWidth + x];
      if (Pixel == SignatureColour) {
        Pixel = static_cast<uint8_t>(Pixel + RandomBelow(3));
      } else {
        Pixel = static_cast<uint8_t>(128 + RandomBelow(3));
      }
    }
  }
  // The band is fresh: no field has text on it yet.
  ScoreFieldLength = 0;
  ClockFieldLength = 0;
  Shown = {};
}

void ShowScore(int32_t Score) {
  Shown.Score = std::to_string(Score);
  PutStatusField(ScoreColumn, ScoreColour, Shown.Score, ScoreFieldLength);
}

void ShowClock(int32_t Seconds) {
  Shown.Clock = FormatTime(Seconds);
  PutStatusField(ClockColumn, ClockColour, Shown.Clock, ClockFieldLength);
}

void ShowCountdown(uint8_t SecondsLeft) {
  Shown.Countdown = TwoDigits(SecondsLeft);
  PutGraphicsText(StatusRow, CountdownColumn, CountdownColour, Shown.Countdown);
}

void HideCountdown() {
  Shown.Countdown.clear();
  PutGraphicsText(StatusRow, CountdownColumn, CountdownColour, "  ");
}

const StatusTexts& ShownStatus() {
  return Shown;
}
