// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The status line: the band, the fields and the number formats.
#include <gtest/gtest.h>

#include "display/status.h"
#include "tests/support/game_fixture.h"

namespace {

using StatusLine = GameTest;

uint8_t BandPixel(int x, int y) {
  return ScreenPixels[y * 320 + x];
}

// The status line is text row 24, so its cells start at pixel row 192 (24 * 8). 129 is the
// background that FieldShows also expects around the letters, so a plain cell belongs to a field
// but holds no ink.
bool PlainCell(const uint8_t* Pixels, int Column) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      if (Pixels[(192 + i) * 320 + 8 * Column + j] != 129) return false;
  return true;
}

// The band's grain, not a field: every pixel 128 to 130 and not all of them 129.
bool GrainCell(const uint8_t* Pixels, int Column) {
  bool Plain = true;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      uint8_t P = Pixels[(192 + i) * 320 + 8 * Column + j];
      if (P < 128 || P > 130) return false;
      Plain = Plain && P == 129;
    }
  }
  // A blanked field cell also lies within 128 to 130, so the range alone would not tell it from
  // grain; one pixel other than 129 does.
  return !Plain;
}

} // namespace

TEST(NumberFormats, TwoDigitsAndFormatTime) {
  // Two digits are the least width, not the most: 100 and 255 keep all three.
  const std::pair<int, const char*> Two[] = {{0, "00"},  {7, "07"},    {9, "09"},   {10, "10"},
                                             {99, "99"}, {100, "100"}, {255, "255"}};
  for (auto [V, Want] : Two) EXPECT_EQ(TwoDigits(static_cast<uint8_t>(V)), Want);
  // Zero gives dots rather than 00:00. Minutes wrap at 256: 15360 s is 256 min and shows 00, and
  // 65535 s is 1092 min 15 s, where 1092 - 4 * 256 = 68.
  const std::pair<int32_t, const char*> Times[] = {
      {0, "..:.."},    {1, "00:01"},     {59, "00:59"},    {60, "01:00"},
      {3599, "59:59"}, {6000, "100:00"}, {15360, "00:00"}, {65535, "68:15"}};
  for (auto [S, Want] : Times) EXPECT_EQ(FormatTime(S), Want) << S;
}

TEST_F(StatusLine, BandIsGrainWithTheSignatureAtTheRight) {
  SetVideoMode(GraphicsMode320x200);
  // Zero is neither grain nor stroke, so a pixel the band leaves undrawn fails the loop below.
  std::memset(ScreenPixels, 0, sizeof ScreenPixels);
  SeedRandom();
  DrawStatusBand();
  // Taken right after the drawing, this value marks how far the random sequence has moved on; the
  // end of the test compares it.
  uint16_t Next = RandomBelow(60000);
  for (int x = 0; x < 320; ++x) {
    for (int y = 192; y < 200; ++y) {
      uint8_t P = BandPixel(x, y);
      bool Grain = P >= 128 && P <= 130;
      bool Stroke = P >= 27 && P <= 29;
      ASSERT_TRUE(Grain || Stroke) << x << "," << y << ": " << int(P);
      // 176 is 8 * 22, the left edge of the text's first column.
      ASSERT_TRUE(Grain || x >= 176) << x << "," << y;
    }
  }
  // The strokes are the glyphs of an 18-character text at columns 22 to 39.
  std::string Shown;
  for (int Column = 22; Column < 40; ++Column) {
    for (int Ch = 32; Ch < 127; ++Ch) {
      bool Match = true;
      for (int i = 0; i < 8 && Match; ++i)
        for (int j = 0; j < 8 && Match; ++j) {
          bool Ink = BandPixel(8 * Column + j, 192 + i) <= 29;
          Match = Ink == ((Charset8x8[Ch][i] & (0x80 >> j)) != 0);
        }
      // A cell that matches no glyph adds nothing, so the length check below also catches a
      // damaged character.
      if (Match) {
        Shown += static_cast<char>(Ch);
        break;
      }
    }
  }
  EXPECT_EQ(Shown.size(), 18u);
  // Where S and T have the same bitmap the letters cannot be told apart, so only the length is
  // checked.
  bool FontDrawn = std::memcmp(Charset8x8[uint8_t('S')], Charset8x8[uint8_t('T')], 8) != 0;
  if (FontDrawn) {
    EXPECT_NE(Shown.find("Stavrek"), std::string::npos) << Shown;
  }
  // Exactly 2560 draws, none for the text.
  SeedRandom();
  // One draw for each of the band's 320 * 8 pixels.
  for (int i = 0; i < 2560; ++i) RandomBelow(3);
  EXPECT_EQ(RandomBelow(60000), Next);
}

TEST_F(StatusLine, FieldsAtTheStartOfAGame) {
  std::vector<uint8_t> Screen;
  Machine.OnPoll = [&] {
    // The copy comes before Esc is queued, so it shows the game still in play.
    Screen.assign(ScreenPixels, ScreenPixels + 64000);
    Codes({KeyEsc});
  };
  PlayToTheEnd();
  ASSERT_FALSE(Screen.empty());
  EXPECT_TRUE(FieldShows(Screen.data(), 0, "0", 15));
  for (int Column = 1; Column <= 12; ++Column)
    EXPECT_TRUE(GrainCell(Screen.data(), Column)) << Column;
  EXPECT_TRUE(FieldShows(Screen.data(), 13, "..:..", 7));
  EXPECT_TRUE(GrainCell(Screen.data(), 18));
  EXPECT_TRUE(PlainCell(Screen.data(), 19));
  EXPECT_TRUE(PlainCell(Screen.data(), 20));
  EXPECT_TRUE(GrainCell(Screen.data(), 21));
}

TEST_F(StatusLine, AShorterTextBlanksTheRestOfTheOldOne) {
  SetVideoMode(GraphicsMode320x200);
  DrawStatusBand();
  // Six digits fill columns 0 to 5; the 7 then leaves 1 to 5 to be blanked, while column 6 was
  // never written and keeps its grain.
  ShowScore(123456);
  ShowScore(7);
  EXPECT_TRUE(FieldShows(ScreenPixels, 0, "7", 15));
  for (int Column = 1; Column <= 5; ++Column)
    EXPECT_TRUE(PlainCell(ScreenPixels, Column)) << Column;
  EXPECT_TRUE(GrainCell(ScreenPixels, 6));
  // A longer text again simply covers more cells.
  ShowClock(6000); // 100:00
  // One character shorter than 100:00, which reached column 18.
  ShowClock(60);
  EXPECT_TRUE(FieldShows(ScreenPixels, 13, "01:00", 7));
  EXPECT_TRUE(PlainCell(ScreenPixels, 18));
  // What a reader of the screen is given is what the fields show.
  ShowCountdown(4);
  EXPECT_EQ(ShownStatus().Score, "7");
  EXPECT_EQ(ShownStatus().Clock, "01:00");
  EXPECT_EQ(ShownStatus().Countdown, "04");
  HideCountdown();
  EXPECT_EQ(ShownStatus().Countdown, "");
  DrawStatusBand();
  EXPECT_EQ(ShownStatus().Score, "");
}

TEST_F(StatusLine, AFreshBandForgetsWhatTheLastGameShowed) {
  SetVideoMode(GraphicsMode320x200);
  DrawStatusBand();
  ShowScore(123456);
  ShowClock(6000);
  SetVideoMode(GraphicsMode320x200);
  DrawStatusBand();
  // Had the old length of six been kept, this would blank columns 1 to 5 and the grain there would
  // be lost.
  ShowScore(7);
  ShowClock(60);
  for (int Column = 1; Column <= 12; ++Column)
    EXPECT_TRUE(GrainCell(ScreenPixels, Column)) << Column;
  EXPECT_TRUE(GrainCell(ScreenPixels, 18));
}

TEST_F(StatusLine, ACharacterCellIsReplacedWhole) {
  SetVideoMode(GraphicsMode320x200);
  // 44 is neither the ink (25) nor the background (129), so any pixel left over from before shows
  // up.
  std::memset(ScreenPixels, 44, sizeof ScreenPixels);
  PutGraphicsText(24, 38, 25, "Hi");
  EXPECT_TRUE(FieldShows(ScreenPixels, 38, "Hi", 25));
  // An empty text must leave even the first pixel of its cell alone.
  PutGraphicsText(3, 0, 25, "");
  EXPECT_EQ(ScreenPixels[3 * 8 * 320], 44);
}
