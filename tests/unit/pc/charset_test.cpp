// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The drawn character set: every printable character is there, distinct, and laid
// out so that neighbouring characters and lines stay apart.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "pc/pc.h"

namespace {

constexpr int FirstPrintable = 32;
constexpr int LastPrintable = 126;

int InkPixels(int Code) {
  int Count = 0;
  for (uint8_t Row : Charset8x8[Code]) Count += std::popcount(Row);
  return Count;
}

int DifferingPixels(char A, char B) {
  int Count = 0;
  for (int i = 0; i < 8; ++i) {
    Count +=
        std::popcount(static_cast<uint8_t>(Charset8x8[uint8_t(A)][i] ^ Charset8x8[uint8_t(B)][i]));
  }
  return Count;
}

std::string Picture(int Code) {
  std::string S;
  for (uint8_t Row : Charset8x8[Code]) {
    for (int j = 0; j < 8; ++j) S += (Row & (0x80 >> j)) ? '#' : '.';
    S += '\n';
  }
  return S;
}

} // namespace

TEST(Charset, SpaceIsBlankAndEveryOtherPrintableHasInk) {
  EXPECT_EQ(InkPixels(' '), 0);
  for (int C = FirstPrintable + 1; C <= LastPrintable; ++C) {
    EXPECT_GT(InkPixels(C), 0) << "'" << char(C) << "' is blank";
  }
}

TEST(Charset, NoTwoPrintablesLookAlike) {
  for (int A = FirstPrintable; A <= LastPrintable; ++A) {
    for (int B = A + 1; B <= LastPrintable; ++B) {
      EXPECT_NE(std::memcmp(Charset8x8[A], Charset8x8[B], 8), 0)
          << "'" << char(A) << "' and '" << char(B) << "' are the same glyph";
    }
  }
}

// A score or a clock misread is worse than any other glyph misread, so digits, and
// the letters most easily taken for them, differ by more than a stray pixel.
TEST(Charset, DigitsAndTheirLookalikesDifferClearly) {
  constexpr int MinimumDifference = 4;
  for (char A = '0'; A <= '9'; ++A) {
    for (char B = char(A + 1); B <= '9'; ++B) {
      EXPECT_GE(DifferingPixels(A, B), MinimumDifference) << A << " and " << B;
    }
  }
  const char* Lookalikes[] = {"0O", "0D", "1l", "1I", "lI", "1|", "l|", "2Z", "5S", "8B"};
  for (const char* Pair : Lookalikes) {
    EXPECT_GE(DifferingPixels(Pair[0], Pair[1]), MinimumDifference) << Pair;
  }
}

// The clock shows "12:34" or "..:..", so ':' and '.' are small marks, and the dot
// sits on the line with nothing above the middle.
TEST(Charset, ColonAndFullStopAreSmallMarks) {
  EXPECT_LE(InkPixels(':'), 8) << Picture(':');
  EXPECT_LE(InkPixels('.'), 4) << Picture('.');
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Charset8x8[uint8_t('.')][i], 0) << Picture('.');
  int ColonTop =
      Charset8x8[uint8_t(':')][0] | Charset8x8[uint8_t(':')][1] | Charset8x8[uint8_t(':')][2];
  int ColonBottom =
      Charset8x8[uint8_t(':')][4] | Charset8x8[uint8_t(':')][5] | Charset8x8[uint8_t(':')][6];
  EXPECT_NE(ColonTop, 0) << Picture(':');
  EXPECT_NE(ColonBottom, 0) << Picture(':');
}

// Column 7 and row 7 are the spacing between cells: only the underscore (which joins
// up into a line) uses the last column, and only descenders use the last row.
TEST(Charset, LastColumnAndRowAreLeftForSpacing) {
  const std::string UsesLastRow = ",;_gjpqy";
  for (int C = FirstPrintable; C <= LastPrintable; ++C) {
    int Columns = 0;
    for (uint8_t Row : Charset8x8[C]) Columns |= Row;
    if (C != '_') {
      EXPECT_EQ(Columns & 1, 0) << Picture(C);
    }
    bool Descends = Charset8x8[C][7] != 0;
    EXPECT_EQ(Descends, UsesLastRow.find(char(C)) != std::string::npos) << Picture(C);
  }
}
