// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The tile pictures: the empty cell's ramp, the grain of the tiles, and the same bytes
// in every run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "display/tiles.h"
#include "tests/support/fixture.h"

namespace {

using TilePictures = MachineTest;

uint8_t Pixel(int Image, int Row, int Column) {
  return TileImages[Image - 1][(Row - 1) * 20 + Column - 1];
}

// A row of an image against its pattern row: digit d gives 18 + 2d or 19 + 2d.
void ExpectRow(int Image, int Row, const char* Pattern) {
  for (int Column = 1; Column <= 20; ++Column) {
    int Digit = Pattern[Column - 1] - '0';
    int P = Pixel(Image, Row, Column);
    EXPECT_TRUE(P == 18 + 2 * Digit || P == 19 + 2 * Digit)
        << "image " << Image << " row " << Row << " column " << Column << ": " << P;
  }
}

} // namespace

TEST_F(TilePictures, EmptyCellIsTheDiamondRamp) {
  BuildTileImages();
  EXPECT_EQ(Pixel(1, 10, 10), 180);
  EXPECT_EQ(Pixel(1, 1, 1), 198);
  EXPECT_EQ(Pixel(1, 1, 20), 199);
  EXPECT_EQ(Pixel(1, 20, 1), 199);
  EXPECT_EQ(Pixel(1, 20, 20), 200);
  for (int Row = 1; Row <= 20; ++Row) {
    for (int Column = 1; Column <= 20; ++Column) {
      ASSERT_EQ(Pixel(1, Row, Column), 180 + std::abs(10 - Row) + std::abs(10 - Column));
    }
  }
}

TEST_F(TilePictures, TilesAreGreysOfTheirPatternDigits) {
  BuildTileImages();
  for (int Image = 2; Image <= 6; ++Image) {
    for (int i = 0; i < 400; ++i) {
      ASSERT_TRUE(TileImages[Image - 1][i] >= 18 && TileImages[Image - 1][i] <= 29) << Image;
    }
  }
  for (int Row = 1; Row <= 20; ++Row) {
    ExpectRow(3, Row, "00112233455433221100");
    ExpectRow(5, Row, "11152224333344425551");
  }
  for (int Row = 5; Row <= 16; ++Row) ExpectRow(2, Row, "12345555555555554321");
  ExpectRow(2, 1, "11111111111111111111");
  ExpectRow(2, 4, "12344444444444444321");
  ExpectRow(4, 1, "12345555543211111234");
  ExpectRow(4, 11, "31000000012521000011");
  ExpectRow(4, 20, "45555543211111234555");
  ExpectRow(6, 3, "43000000000000000012");
  ExpectRow(6, 10, "43000000044200000012");
  ExpectRow(6, 18, "43000000000000000012");
  ExpectRow(6, 20, "44444444444444444444");
  // The grain is real: both colours of a digit occur.
  int Odd = 0;
  for (int i = 0; i < 400; ++i) Odd += TileImages[2][i] & 1;
  EXPECT_GT(Odd, 100);
  EXPECT_LT(Odd, 300);
}

TEST_F(TilePictures, SameBytesInEveryRunAndExactly2000Draws) {
  BuildTileImages();
  uint8_t First[6][400];
  std::memcpy(First, TileImages, sizeof First);
  uint16_t Next = RandomBelow(60000);

  // A fresh machine draws the same values, whatever was seeded before it started.
  SeedRandom();
  std::memset(TileImages, 0, sizeof TileImages);
  StartPlatform(&Machine);
  BuildTileImages();
  EXPECT_EQ(0, std::memcmp(First, TileImages, sizeof First));
  EXPECT_EQ(RandomBelow(60000), Next);

  StartPlatform(&Machine);
  for (int i = 0; i < 2000; ++i) RandomBelow(2);
  EXPECT_EQ(RandomBelow(60000), Next);
}
