// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The screen's picture: palette, glyphs and colours of a cell, the cursor and blinking,
// changed-part drawing, the 4:3 fit, and the png files made from it. The console's png
// command, end to end, is tested in tests/console/png_dump_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/libpng_png.h"
#include "hosts/render.h"
#include "hosts/screen_png.h"
#include "pc/font8x16.h"
#include "tests/support/fixture.h"
#include "tests/support/png_reader.h"
#include "tests/support/scratch.h"

namespace {

struct Screen {
  uint8_t Cells[4000];
  uint8_t Pixels[64000] = {};
  uint8_t Mode = TextMode80x25;
  int CursorColumn = 80, CursorRow = 25;
  Screen() {
    for (int I = 0; I < 2000; ++I) {
      Cells[2 * I] = ' ';
      Cells[2 * I + 1] = 0;
    }
  }
  void Put(int Column, int Row, uint8_t Ch, uint8_t Attr) {
    Cells[CellOffset(Column, Row)] = Ch;
    Cells[CellOffset(Column, Row) + 1] = Attr;
  }
  ScreenView View() const { return {Mode, Cells, Pixels, CursorColumn, CursorRow}; }
};

constexpr BlinkPhase Visible{true, true};
constexpr BlinkPhase Hidden{false, false};

uint32_t At(const ScreenRenderer& R, int X, int Y) {
  return R.Pixels()[Y * ScreenRenderer::Pitch + X] & 0xFFFFFF;
}

// The 9x16 pixels of cell (Column, Row) as rows of '#' (foreground) and '.'.
std::vector<std::string> CellPicture(const ScreenRenderer& R, int Column, int Row, uint32_t Fore) {
  std::vector<std::string> Lines;
  for (int Y = 0; Y < 16; ++Y) {
    std::string L;
    for (int X = 0; X < 9; ++X)
      L += At(R, (Column - 1) * 9 + X, (Row - 1) * 16 + Y) == Fore ? '#' : '.';
    Lines.push_back(L);
  }
  return Lines;
}

} // namespace

TEST(Palette, StandardEntries) {
  struct Case {
    int Index;
    uint32_t Rgb;
  } Cases[] = {
      {0, 0x000000},   {1, 0x0000AA},   {4, 0xAA0000},   {6, 0xAA5500},   {7, 0xAAAAAA},
      {8, 0x555555},   {9, 0x5555FF},   {14, 0xFFFF55},  {15, 0xFFFFFF},  {16, 0x000000},
      {20, 0x383838},  {25, 0x828282},  {27, 0xA2A2A2},  {31, 0xFFFFFF},  {32, 0x0000FF},
      {33, 0x4100FF},  {36, 0xFF00FF},  {40, 0xFF0000},  {44, 0xFFFF00},  {48, 0x00FF00},
      {52, 0x00FFFF},  {55, 0x0041FF},  {56, 0x7D7DFF},  {80, 0xB6B6FF},  {104, 0x000071},
      {128, 0x383871}, {129, 0x453871}, {130, 0x553871}, {176, 0x000041}, {247, 0x2C3041},
      {248, 0x000000}, {255, 0x000000},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(VgaColor(static_cast<uint8_t>(C.Index)), C.Rgb) << "index " << C.Index;
  }
}

TEST(Font, GlyphsFromTheCodePage) {
  for (int Row = 0; Row < 16; ++Row) {
    EXPECT_EQ(Font8x16[0][Row], 0) << "code 0 shows blank";
    EXPECT_EQ(Font8x16[32][Row], 0);
    EXPECT_EQ(Font8x16[219][Row], 0xFF) << "the full block";
  }
  // The capital A (65) of the code page, not the lower-case a (97) nor a blank.
  EXPECT_NE(std::memcmp(Font8x16[65], Font8x16[97], 16), 0);
  EXPECT_NE(std::memcmp(Font8x16[65], Font8x16[0], 16), 0);
  int Set = 0;
  for (int Row = 0; Row < 16; ++Row) Set += __builtin_popcount(Font8x16[130][Row]);
  EXPECT_GT(Set, 10) << "e acute has a glyph";
}

TEST(TextPicture, CellGlyphAndColours) {
  Screen S;
  S.Put(3, 2, 'A', 0x1E); // yellow on blue
  ScreenRenderer R;
  R.Update(S.View(), Visible);
  EXPECT_EQ(R.Width(), 720);
  EXPECT_EQ(R.Height(), 400);
  std::vector<std::string> Cell = CellPicture(R, 3, 2, 0xFFFF55);
  for (int Y = 0; Y < 16; ++Y) {
    for (int X = 0; X < 8; ++X) {
      bool Set = Font8x16[65][Y] & (0x80 >> X);
      EXPECT_EQ(At(R, 18 + X, 16 + Y), Set ? 0xFFFF55u : 0x0000AAu) << X << "," << Y;
    }
    EXPECT_EQ(Cell[Y][8], '.') << "the 9th column of a letter stays background";
  }
  EXPECT_EQ(At(R, 17, 16), 0x000000u) << "the cell before is untouched";
}

TEST(TextPicture, NinthColumnJoinsLineDrawing) {
  struct Case {
    uint8_t Ch;
    bool Joins;
  } Cases[] = {{196, true},  {205, true}, {192, true},  {223, true}, {191, false},
               {224, false}, {219, true}, {176, false}, {'-', false}};
  for (const Case& C : Cases) {
    Screen S;
    S.Put(1, 1, C.Ch, 0x07);
    ScreenRenderer R;
    R.Update(S.View(), Visible);
    std::vector<std::string> Cell = CellPicture(R, 1, 1, 0xAAAAAA);
    for (int Y = 0; Y < 16; ++Y) {
      char Want = C.Joins ? Cell[Y][7] : '.';
      EXPECT_EQ(Cell[Y][8], Want) << "code " << int(C.Ch) << " line " << Y;
    }
  }
}

TEST(TextPicture, CursorBlinksAsAnUnderlineInTheForeground) {
  Screen S;
  S.Put(10, 5, ' ', 0x4E); // yellow on red
  S.CursorColumn = 10;
  S.CursorRow = 5;
  ScreenRenderer R;
  R.Update(S.View(), Visible);
  EXPECT_TRUE(R.DependsOnBlink());
  std::vector<std::string> Cell = CellPicture(R, 10, 5, 0xFFFF55);
  for (int Y = 0; Y < 16; ++Y) {
    EXPECT_EQ(Cell[Y], Y == 13 || Y == 14 ? "########." : ".........") << "line " << Y;
  }
  PixelRect Off = R.Update(S.View(), Hidden);
  EXPECT_EQ(Off.X, 81);
  EXPECT_EQ(Off.Y, 64);
  EXPECT_EQ(Off.W, 9);
  EXPECT_EQ(Off.H, 16);
  EXPECT_EQ(At(R, 81, 64 + 13), 0xAA0000u);
}

TEST(TextPicture, CursorOnAttributeZeroIsNeverSeen) {
  Screen S;
  S.Put(1, 1, ' ', 0);
  S.Put(2, 1, 'x', 0x07);
  S.CursorColumn = S.CursorRow = 1;
  ScreenRenderer R;
  R.Update(S.View(), Visible);
  for (int Y = 0; Y < 16; ++Y) {
    for (int X = 0; X < 9; ++X) EXPECT_EQ(At(R, X, Y), 0u);
  }
  // Nothing on this screen changes with the blink, so a waiting window need not wake.
  EXPECT_FALSE(R.DependsOnBlink());
  EXPECT_TRUE(R.Update(S.View(), Hidden).Empty());
}

TEST(TextPicture, BlinkBitHidesTheCharacterInTheOffPhase) {
  Screen S;
  S.Put(1, 1, 219, 0x80 | 0x1F); // blinking white block on blue
  ScreenRenderer R;
  R.Update(S.View(), Visible);
  EXPECT_TRUE(R.DependsOnBlink());
  EXPECT_EQ(At(R, 0, 0), 0xFFFFFFu);
  R.Update(S.View(), {false, true});
  EXPECT_EQ(At(R, 0, 0), 0x0000AAu) << "background shows; bit 7 is blink, not bright";
}

TEST(TextPicture, RedrawsOnlyWhatChanged) {
  Screen S;
  ScreenRenderer R;
  PixelRect First = R.Update(S.View(), Visible);
  EXPECT_EQ(First.W, 720);
  EXPECT_EQ(First.H, 400);
  EXPECT_TRUE(R.Update(S.View(), Visible).Empty());
  S.Put(80, 25, 'z', 0x07);
  S.Put(79, 24, 'z', 0x07);
  PixelRect Two = R.Update(S.View(), Visible);
  EXPECT_EQ(Two.X, 78 * 9);
  EXPECT_EQ(Two.Y, 23 * 16);
  EXPECT_EQ(Two.W, 18);
  EXPECT_EQ(Two.H, 32);
  // The parts themselves, for a window that updates only those: runs of cells.
  ASSERT_EQ(R.ChangedParts().size(), 2u);
  EXPECT_EQ(R.ChangedParts()[0].X, 78 * 9);
  EXPECT_EQ(R.ChangedParts()[0].Y, 23 * 16);
  EXPECT_EQ(R.ChangedParts()[1].X, 79 * 9);
  EXPECT_EQ(R.ChangedParts()[1].Y, 24 * 16);
  S.Put(10, 3, 'a', 0x07);
  S.Put(11, 3, 'b', 0x07);
  S.Put(13, 3, 'c', 0x07);
  R.Update(S.View(), Visible);
  ASSERT_EQ(R.ChangedParts().size(), 2u);
  EXPECT_EQ(R.ChangedParts()[0].W, 18) << "neighbours make one run";
  EXPECT_EQ(R.ChangedParts()[1].X, 12 * 9);
  EXPECT_EQ(R.ChangedParts()[1].W, 9);
  R.Invalidate();
  EXPECT_EQ(R.Update(S.View(), Visible).W, 720);
}

// A twinkling screen changes the colours of cells at random, most of them blank: the
// foreground of a glyph that lights no pixel shows nowhere, so it is no change to draw,
// while the background, or the foreground of a glyph or of the cursor, is.
TEST(TextPicture, TheForegroundOfABlankCellIsNoChange) {
  struct Case {
    uint8_t Ch, Attr, NewAttr;
    bool Cursor, Changes;
  } Cases[] = {
      {' ', 0x07, 0x0E, false, false}, {0, 0x07, 0x0E, false, false},
      {255, 0x07, 0x0E, false, false}, {' ', 0x07, 0x17, false, true},
      {'*', 0x07, 0x0E, false, true},  {' ', 0x07, 0x0E, true, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::Message() << "character " << int(C.Ch) << ", cursor " << C.Cursor);
    Screen S;
    if (C.Cursor) {
      S.CursorColumn = 5;
      S.CursorRow = 2;
    }
    S.Put(5, 2, C.Ch, C.Attr);
    ScreenRenderer R;
    R.Update(S.View(), Visible);
    std::vector<uint32_t> Before(R.Pixels(), R.Pixels() + ScreenRenderer::Pitch * R.Height());
    S.Put(5, 2, C.Ch, C.NewAttr);
    EXPECT_EQ(!R.Update(S.View(), Visible).Empty(), C.Changes);
    bool Same = std::equal(Before.begin(), Before.end(), R.Pixels());
    EXPECT_EQ(Same, !C.Changes) << "the picture and its changed parts agree";
  }
}

TEST(GraphicsPicture, PixelsDoubledInThePalette) {
  Screen S;
  S.Mode = GraphicsMode320x200;
  ScreenRenderer R;
  R.Update(S.View(), Visible);
  EXPECT_EQ(R.Width(), 640);
  EXPECT_EQ(R.Height(), 400);
  EXPECT_FALSE(R.DependsOnBlink()) << "no cursor in graphics mode";
  S.Pixels[199 * 320 + 319] = 40;
  S.Pixels[7 * 320 + 5] = 27;
  S.Pixels[8 * 320] = 1;
  PixelRect Changed = R.Update(S.View(), Hidden);
  EXPECT_EQ(Changed.Y, 14);
  EXPECT_EQ(Changed.H, 400 - 14);
  EXPECT_EQ(Changed.W, 640);
  // Rows 7 and 8 make one run, as wide as both rows' changes; row 199 another, no wider
  // than its one pixel.
  ASSERT_EQ(R.ChangedParts().size(), 2u);
  EXPECT_EQ(R.ChangedParts()[0].Y, 14);
  EXPECT_EQ(R.ChangedParts()[0].H, 4);
  EXPECT_EQ(R.ChangedParts()[0].X, 0);
  EXPECT_EQ(R.ChangedParts()[0].W, 12);
  EXPECT_EQ(R.ChangedParts()[1].Y, 398);
  EXPECT_EQ(R.ChangedParts()[1].H, 2);
  EXPECT_EQ(R.ChangedParts()[1].X, 638);
  EXPECT_EQ(R.ChangedParts()[1].W, 2);
  for (int Dy = 0; Dy < 2; ++Dy) {
    for (int Dx = 0; Dx < 2; ++Dx) {
      EXPECT_EQ(At(R, 638 + Dx, 398 + Dy), 0xFF0000u);
      EXPECT_EQ(At(R, 10 + Dx, 14 + Dy), 0xA2A2A2u);
    }
  }
  EXPECT_EQ(At(R, 637, 398), 0u);
  EXPECT_EQ(At(R, 12, 14), 0u);
  // Back to text: the whole picture is drawn again, in the text mode's size.
  S.Mode = TextMode80x25;
  EXPECT_EQ(R.Update(S.View(), Visible).W, 720);
}

TEST(Aspect, FourByThreeInTheMiddle) {
  struct Case {
    int W, H, X, Y, PicW, PicH;
  } Cases[] = {
      {1280, 960, 0, 0, 1280, 960}, {1920, 1080, 240, 0, 1440, 1080}, {800, 1000, 0, 200, 800, 600},
      {720, 400, 93, 0, 533, 400},  {2560, 1920, 0, 0, 2560, 1920},
  };
  for (const Case& C : Cases) {
    PixelRect R = AspectRect(C.W, C.H);
    EXPECT_EQ(R.X, C.X) << C.W << "x" << C.H;
    EXPECT_EQ(R.Y, C.Y) << C.W << "x" << C.H;
    EXPECT_EQ(R.W, C.PicW) << C.W << "x" << C.H;
    EXPECT_EQ(R.H, C.PicH) << C.W << "x" << C.H;
  }
  EXPECT_TRUE(AspectRect(0, 0).Empty());
}

TEST(Aspect, WindowOpensAtTheLargestFourByThreeThatFits) {
  struct Case {
    int DesktopW, DesktopH, W, H;
  } Cases[] = {
      {1920, 1080, 1296, 972}, {3840, 2160, 2592, 1944}, {1366, 768, 921, 691},
      {1024, 768, 921, 690},   {800, 600, 720, 540},     {780, 560, 720, 540},
      {640, 480, 576, 432},    {700, 1000, 630, 472},
  };
  for (const Case& C : Cases) {
    WindowSize S = DefaultWindowSize(C.DesktopW, C.DesktopH);
    EXPECT_EQ(S.W, C.W) << C.DesktopW << "x" << C.DesktopH;
    EXPECT_EQ(S.H, C.H) << C.DesktopW << "x" << C.DesktopH;
  }
}

// A picture of one-pixel columns, alternately white and black, scaled by the rule.
std::vector<uint32_t> Stripes(int W, int H) {
  std::vector<uint32_t> P(static_cast<size_t>(W) * H);
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) P[static_cast<size_t>(Y) * W + X] = X % 2 ? 0xFF000000 : 0xFFFFFFFF;
  }
  return P;
}

std::vector<uint32_t> Scaled(const std::vector<uint32_t>& Picture, int W, int H, int OutW,
                             int OutH) {
  PictureScaler S;
  S.Configure(W, H, OutW, OutH);
  std::vector<uint32_t> Out(static_cast<size_t>(OutW) * OutH, 0x12345678);
  S.Draw(Picture.data(), W, {0, 0, OutW, OutH}, Out.data(), OutW);
  return Out;
}

TEST(Scaling, WholeMultiplesRepeatEachPixelExactly) {
  auto P = Stripes(720, 4);
  auto Out = Scaled(P, 720, 4, 1440, 12);
  for (int Y = 0; Y < 12; ++Y) {
    for (int X = 0; X < 1440; ++X) {
      ASSERT_EQ(Out[static_cast<size_t>(Y) * 1440 + X], P[X / 2]) << X << "," << Y;
    }
  }
}

TEST(Scaling, NoColumnIsEverDropped) {
  // One white column on black, at every place and at sizes from a shrink to over twice:
  // its light reaches the output in about its share of the width; the filter may only
  // spread it. Dropping the column would leave nothing.
  for (int OutW : {320, 500, 640, 719, 720, 800, 921, 1024, 1280, 1440, 1500, 2000}) {
    PictureScaler S;
    S.Configure(720, 1, OutW, 1);
    std::vector<uint32_t> P(720, 0xFF000000), Out(OutW);
    double Share = 255.0 * OutW / 720;
    for (int X = 0; X < 720; ++X) {
      P[X] = 0xFFFFFFFF;
      S.Draw(P.data(), 720, {0, 0, OutW, 1}, Out.data(), OutW);
      P[X] = 0xFF000000;
      double Sum = 0;
      for (uint32_t Pixel : Out) Sum += Pixel & 0xFF;
      ASSERT_NEAR(Sum, Share, Share * 0.25 + 1) << OutW << ": column " << X;
    }
  }
}

TEST(Scaling, EnlargesByWholePixelsBeforeFiltering) {
  // 720 to 1280 wide is 1x and then a filter; every output pixel blends at most two
  // neighbouring picture pixels, so a pixel reaches at most four output pixels.
  PictureScaler S;
  S.Configure(720, 400, 1280, 960);
  for (int X = 0; X < 720; ++X) EXPECT_LE(S.OutputOf({X, 0, 1, 1}).W, 4) << X;
  // 400 to 960 tall is 2x, then a filter: a row spans two or three output rows.
  for (int Y = 0; Y < 400; ++Y) {
    int H = S.OutputOf({0, Y, 1, 1}).H;
    EXPECT_GE(H, 2) << Y;
    EXPECT_LE(H, 4) << Y;
  }
}

TEST(GraphicsPicture, ChangedSpansDrawTheSameAsTheWhole) {
  // Rows changed in spans of any width, the edges included: the picture kept up to date
  // span by span is the picture drawn afresh, and every changed pixel lies in a part.
  Screen S;
  S.Mode = GraphicsMode320x200;
  ScreenRenderer Kept;
  Kept.Update(S.View(), Visible);
  uint32_t Seed = 7;
  for (int Round = 0; Round < 20; ++Round) {
    std::vector<uint8_t> Before(S.Pixels, S.Pixels + 64000);
    for (int Change = 0; Change < 5; ++Change) {
      Seed = Seed * 1103515245 + 12345;
      int Y = (Seed >> 8) % 200, X0 = (Seed >> 16) % 320;
      int X1 = std::min(320, X0 + 1 + static_cast<int>((Seed >> 4) % 60));
      for (int X = X0; X < X1; ++X) S.Pixels[Y * 320 + X] = static_cast<uint8_t>(Seed + X);
    }
    Kept.Update(S.View(), Visible);
    ScreenRenderer Fresh;
    Fresh.Update(S.View(), Visible);
    for (int Y = 0; Y < 400; ++Y) {
      for (int X = 0; X < 640; ++X) ASSERT_EQ(At(Kept, X, Y), At(Fresh, X, Y)) << X << "," << Y;
    }
    for (int I = 0; I < 64000; ++I) {
      if (S.Pixels[I] == Before[I]) continue;
      int X = 2 * (I % 320), Y = 2 * (I / 320);
      bool Inside = false;
      for (const PixelRect& P : Kept.ChangedParts()) {
        Inside |= X >= P.X && X + 2 <= P.X + P.W && Y >= P.Y && Y + 2 <= P.Y + P.H;
      }
      ASSERT_TRUE(Inside) << "pixel " << I % 320 << "," << I / 320 << " changed outside the parts";
    }
  }
}

TEST(Scaling, ChangedPartsDrawTheSameAsTheWhole) {
  // A picture with random pixels, changed in one small part: drawing only what that part
  // reaches gives exactly the whole redraw.
  const int W = 720, H = 400;
  std::vector<uint32_t> P(W * H);
  uint32_t Seed = 1;
  for (auto& Pixel : P) Pixel = 0xFF000000 | ((Seed = Seed * 1103515245 + 12345) >> 8);
  for (auto [OutW, OutH] : {std::pair{1280, 960}, {640, 480}, {921, 691}, {1440, 1200}}) {
    PictureScaler S;
    S.Configure(W, H, OutW, OutH);
    std::vector<uint32_t> Out(static_cast<size_t>(OutW) * OutH);
    S.Draw(P.data(), W, {0, 0, OutW, OutH}, Out.data(), OutW);
    for (int Y = 32; Y < 48; ++Y) {
      for (int X = 90; X < 99; ++X) P[Y * W + X] ^= 0x00FFFFFF;
    }
    PixelRect R = S.OutputOf({90, 32, 9, 16});
    S.Draw(P.data(), W, R, Out.data() + static_cast<size_t>(R.Y) * OutW + R.X, OutW);
    EXPECT_EQ(Out, Scaled(P, W, H, OutW, OutH)) << OutW << "x" << OutH;
    for (int Y = 32; Y < 48; ++Y) {
      for (int X = 90; X < 99; ++X) P[Y * W + X] ^= 0x00FFFFFF;
    }
  }
}

TEST(Blink, PhasesFollowTheVgaFrameCount) {
  // 70 frames a second: the cursor turns every 8 frames, characters every 16.
  EXPECT_TRUE(BlinkPhaseAt(0).Cursor);
  EXPECT_TRUE(BlinkPhaseAt(0).Characters);
  uint64_t Turn = NextBlinkTurn(0);
  EXPECT_EQ(Turn, 114286u);
  EXPECT_TRUE(BlinkPhaseAt(Turn - 1).Cursor);
  EXPECT_FALSE(BlinkPhaseAt(Turn).Cursor);
  EXPECT_TRUE(BlinkPhaseAt(Turn).Characters);
  uint64_t Second = NextBlinkTurn(Turn);
  EXPECT_TRUE(BlinkPhaseAt(Second).Cursor);
  EXPECT_FALSE(BlinkPhaseAt(Second).Characters);
}

class PngTest : public MachineTest {
protected:
  ScratchFolder Folder;
  void SetUp() override {
    MachineTest::SetUp();
    UsePngEncoder(EncodePngByLibpng);
  }
};

TEST_F(PngTest, TextModeStillShowsBlinkingCharactersAndTheCursor) {
  std::string Path = Folder.File("text.png");
  TextCells[CellOffset(1, 1)] = 219;
  TextCells[CellOffset(1, 1) + 1] = 0x8C; // blinking light red
  MoveCursor(2, 1);
  std::string Error;
  ASSERT_TRUE(WriteScreenPng(Path, Error)) << Error;
  Png P;
  ASSERT_TRUE(ReadPng(Path, P));
  EXPECT_EQ(P.Width, 720);
  EXPECT_EQ(P.Height, 400);
  EXPECT_EQ(P.At(0, 0), 0xFF5555u);
  EXPECT_EQ(P.At(9, 13), 0xAAAAAAu) << "the cursor";
  EXPECT_EQ(P.At(9, 12), 0u);
}

TEST_F(PngTest, GraphicsModeDoublesEachPixel) {
  std::string Path = Folder.File("vga.png");
  SetVideoMode(GraphicsMode320x200);
  ScreenPixels[1 * 320 + 2] = 44;
  std::string Error;
  ASSERT_TRUE(WriteScreenPng(Path, Error)) << Error;
  Png P;
  ASSERT_TRUE(ReadPng(Path, P));
  EXPECT_EQ(P.Width, 640);
  EXPECT_EQ(P.Height, 400);
  EXPECT_EQ(P.At(4, 2), 0xFFFF00u);
  EXPECT_EQ(P.At(5, 3), 0xFFFF00u);
  EXPECT_EQ(P.At(6, 2), 0u);
  EXPECT_FALSE(WriteScreenPng("/nonexistent/dir/x.png", Error));
  EXPECT_FALSE(Error.empty());
}
