// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The playfield renderer: the copy, changed-cell drawing and the frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/game_fixture.h"

namespace {

using Renderer = GameTest;

// No picture uses this colour, so a cell that still holds it was not drawn.
constexpr uint8_t Untouched = 238;

// Which of the 160 cells of the frame hold the sentinel throughout.
std::vector<std::string> UndrawnCells() {
  std::vector<std::string> Out(10, std::string(16, '.'));
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 16; ++c) {
      bool All = true;
      for (int k = 0; k < 20; ++k) {
        // A frame row is 320 bytes and a cell 20 by 20 pixels, with r and c from 0 here. The last
        // cell's last row starts at (180 + 19) * 320 + 300 = 63980 and ends with the frame at
        // 64000.
        const uint8_t* Row = BackBuffer + (20 * r + k) * 320 + 20 * c;
        All = All && std::all_of(Row, Row + 20, [](uint8_t P) { return P == Untouched; });
      }
      if (All) Out[r][c] = 'u';
    }
  }
  return Out;
}

// Whether cell (r, c), from 1, of a frame shows image Image in its rows below Limit.
bool CellIs(const uint8_t* Frame, int r, int c, int Image, int Limit = 200) {
  // Limit counts pixel rows of the whole frame, so 192 would compare just the first 12 rows of a
  // cell in row 10, leaving out those under the status line.
  for (int k = 0; k < 20 && 20 * (r - 1) + k < Limit; ++k) {
    if (std::memcmp(Frame + (20 * (r - 1) + k) * 320 + 20 * (c - 1), TileImages[Image - 1] + 20 * k,
                    20))
      return false;
  }
  return true;
}

// Each string is a board row from its left edge and short rows leave the rest empty. The lone 'e'
// is at row 3, column 4, and the last 'a' at row 10, column 16, the bottom right corner.
const std::vector<std::string> Sample = {"abcde", "", "   e", "", "",
                                         "",      "", "",     "", "               a"};

} // namespace

TEST_F(Renderer, FastMoveCopiesExactlyCountBytes) {
  for (uint16_t Count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 61440, 65535}) {
    // The spare bytes leave a guard on both sides of the copy. Count + 8 is worked out as int, so
    // 65535 does not wrap round to a tiny buffer.
    std::vector<uint8_t> From(Count + 8), To(Count + 8, 0xAA);
    for (size_t i = 0; i < From.size(); ++i) From[i] = static_cast<uint8_t>(i * 7 + 1);
    // Different odd offsets into the two buffers keep the copy from relying on aligned addresses.
    FastMove(From.data() + 3, To.data() + 1, Count);
    EXPECT_EQ(To[0], 0xAA);
    EXPECT_TRUE(std::equal(From.begin() + 3, From.begin() + 3 + Count, To.begin() + 1)) << Count;
    EXPECT_EQ(To[Count + 1], 0xAA) << Count;
  }
}

TEST_F(Renderer, StartGameScreenResetsBoardAndScoreOnly) {
  LayBoard(Sample);
  std::memset(ShownBoard, 'b', sizeof ShownBoard);
  std::memset(BackBuffer, 77, 64000);
  // This spoils the border too, which the check of all 216 cells (12 rows of 18, the border
  // included) then covers.
  Board[0][0] = 'a';
  Score = 900;
  StartGameScreen();
  EXPECT_EQ(VideoMode, GraphicsMode320x200);
  EXPECT_TRUE(std::all_of(&Board[0][0], &Board[0][0] + 216, [](uint8_t v) { return v == ' '; }));
  EXPECT_EQ(Score, 0);
  EXPECT_EQ(RowOffset[0], 0);
  EXPECT_EQ(RowOffset[199], 199 * 320);
  // The work and shown boards and the back buffer must come through untouched. The next drawing
  // pass compares the first two, so clearing either here would change which cells it redraws.
  EXPECT_EQ(WorkBoard[1][1], 'a');
  EXPECT_TRUE(
      std::all_of(&ShownBoard[0][0], &ShownBoard[0][0] + 216, [](uint8_t v) { return v == 'b'; }));
  EXPECT_TRUE(std::all_of(BackBuffer, BackBuffer + 64000, [](uint8_t v) { return v == 77; }));
}

TEST_F(Renderer, FirstPassDrawsAllCellsAndAnUnchangedPassNone) {
  StartGameScreen();
  LayBoard(Sample);
  std::memset(BackBuffer, Untouched, 64000);
  // Rows 192 to 199 of the screen get a mark of their own, to show later that copying the frame
  // stops at byte 192 * 320 = 61440.
  std::memset(ScreenPixels + 192 * 320, 55, 8 * 320);
  DrawChangedTiles(WorkBoard);
  EXPECT_TRUE(
      std::none_of(BackBuffer, BackBuffer + 64000, [](uint8_t P) { return P == Untouched; }));
  for (int r = 1; r <= 10; ++r) {
    for (int c = 1; c <= 16; ++c) {
      uint8_t v = WorkBoard[r][c];
      // Tile codes start at 'a', which is 97 and so image 2; 'e' is image 6, and a space takes
      // image 1, the empty cell.
      EXPECT_TRUE(CellIs(BackBuffer, r, c, v == ' ' ? 1 : v - 95)) << r << "," << c;
      EXPECT_EQ(ShownBoard[r][c], v);
    }
  }
  // The last cell's last pixel is the frame's last byte.
  EXPECT_EQ(BackBuffer[63999], TileImages[1][399]);
  // The same cell's first pixel, so the picture is placed right at both ends.
  EXPECT_EQ(BackBuffer[180 * 320 + 300], TileImages[1][0]);

  ShowFrame();
  EXPECT_EQ(0, std::memcmp(ScreenPixels, BackBuffer, 61440));
  EXPECT_TRUE(std::all_of(ScreenPixels + 61440, ScreenPixels + 64000, [](uint8_t P) {
    return P == 55;
  })) << "the status line's rows are never written by ShowFrame";

  // With the sentinel back in the buffer, a cell drawn although its code had not changed would
  // show.
  std::memset(BackBuffer, Untouched, 64000);
  DrawChangedTiles(WorkBoard);
  EXPECT_EQ(UndrawnCells(), std::vector<std::string>(10, std::string(16, 'u')));
  ShowFrame();
  EXPECT_TRUE(std::all_of(ScreenPixels, ScreenPixels + 61440, [](uint8_t P) {
    return P == Untouched;
  })) << "an unchanged pass still copies the frame";
  EXPECT_TRUE(
      std::all_of(ScreenPixels + 61440, ScreenPixels + 64000, [](uint8_t P) { return P == 55; }));
}

TEST_F(Renderer, ASecondGameRedrawsOnlyWhatDiffers) {
  StartGameScreen();
  LayBoard(Sample);
  DrawChangedTiles(WorkBoard);
  // The shown board outlives this call, so the second game's first pass is compared with the last
  // picture of the first game.
  StartGameScreen();
  std::memset(BackBuffer, Untouched, 64000);
  LayBoard({"abc"});
  DrawChangedTiles(WorkBoard);
  std::vector<std::string> Want(10, std::string(16, 'u'));
  Want[0] = "uuu..uuuuuuuuuuu"; // "abc" stand where they stood; "d" and "e" are gone
  // The cells at row 3, column 4 and row 10, column 16 held tiles before and are empty now, so
  // they are drawn as well.
  Want[2] = "uuu.uuuuuuuuuuuu";
  Want[9] = "uuuuuuuuuuuuuuu.";
  EXPECT_EQ(UndrawnCells(), Want);
}

TEST_F(Renderer, AByteThatIsNoTileCodeShowsAsEmpty) {
  StartGameScreen();
  LayBoard({"", "", "", "", "    bbb"});
  // Drawing real tiles first makes the three cells differ from what follows; were they empty
  // already, a pass that skipped unknown codes would look right too.
  DrawChangedTiles(WorkBoard);
  WorkBoard[5][5] = 0;
  WorkBoard[5][6] = 'z';
  WorkBoard[5][7] = 'A';
  DrawChangedTiles(WorkBoard);
  for (int c = 5; c <= 7; ++c) EXPECT_TRUE(CellIs(BackBuffer, 5, c, 1)) << c;
}
