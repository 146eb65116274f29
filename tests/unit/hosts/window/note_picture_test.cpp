// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The note drawn in fullscreen: in the black bars beside the picture, never over it; on a
// screen of the picture's shape, over rows of text that show nothing or over the play
// screen's signature, never over anything else the game shows; nowhere where neither is.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hosts/render.h"
#include "hosts/window/note_picture.h"

namespace {

const char* const Note = "save failed: STATE.STV: No space left on device";
// Longer than a line of a 1024-pixel screen holds.
const char* const Long = "save failed: STAVREK.HSC belongs to someone else, and this folder lets "
                         "only its owner replace it; the note goes on for a while longer so that "
                         "it needs a second line";

bool Overlap(const PixelRect& A, const PixelRect& B) {
  return A.X < B.X + B.W && B.X < A.X + A.W && A.Y < B.Y + B.H && B.Y < A.Y + A.H;
}

bool Inside(const PixelRect& Inner, const PixelRect& Outer) {
  return Inner.X >= Outer.X && Inner.Y >= Outer.Y && Inner.X + Inner.W <= Outer.X + Outer.W &&
         Inner.Y + Inner.H <= Outer.Y + Outer.H;
}

size_t InkOf(const std::vector<uint32_t>& Pixels, uint32_t Paper) {
  size_t Ink = 0;
  for (uint32_t P : Pixels) Ink += P != Paper;
  return Ink;
}

// A text screen, light grey on black, with Text on the rows (from 1) that Rows names.
struct TextScreen {
  uint8_t Cells[4000];
  uint8_t Pixels[64000] = {};
  explicit TextScreen(const std::string& Rows, const char* Text = "Let me set the Options!") {
    for (int I = 0; I < 2000; ++I) {
      Cells[2 * I] = ' ';
      Cells[2 * I + 1] = 0x07;
    }
    for (char R : Rows) {
      int Row = R - 'a' + 1;
      for (size_t C = 0; Text[C]; ++C)
        Cells[160 * (Row - 1) + 2 * (20 + C)] = static_cast<uint8_t>(Text[C]);
    }
  }
  ScreenView View(int CursorRow = 1) const { return {3, Cells, Pixels, 1, CursorRow}; }
};

// The output rows of text row Row (from 1) of the picture in Area.
PixelRect RowBand(const PixelRect& Area, int Row) {
  int Top = Area.Y + (Row - 1) * Area.H / 25, Bottom = Area.Y + Row * Area.H / 25;
  return {Area.X, Top, Area.W, Bottom - Top};
}

TEST(NotePicture, InTheBarsNeverOverThePicture) {
  struct Case {
    const char* What;
    int W, H;
  } Cases[] = {
      {"16:9 at 1080p, beside the picture", 1920, 1080},
      {"16:10, beside the picture", 1280, 800},
      {"4K", 3840, 2160},
      {"5:4, below the picture", 1280, 1024},
  };
  TextScreen Menu("aefghi");
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    PixelRect Area = AspectRect(C.W, C.H);
    std::vector<uint32_t> Pixels;
    PixelRect Box = DrawNote(Note, C.W, C.H, Area, Menu.View(), Pixels);
    ASSERT_FALSE(Box.Empty());
    EXPECT_FALSE(Overlap(Box, Area));
    EXPECT_TRUE(Inside(Box, {0, 0, C.W, C.H}));
    ASSERT_EQ(Pixels.size(), static_cast<size_t>(Box.W) * Box.H);
    EXPECT_GT(InkOf(Pixels, 0xFF000000), 0u) << "nothing drawn";
  }
  std::vector<uint32_t> Pixels;
  EXPECT_TRUE(DrawNote("", 1920, 1080, AspectRect(1920, 1080), Menu.View(), Pixels).Empty());
}

// A 4:3 screen has no bars: the note goes over rows of text that show nothing, at the
// lowest run that holds it, and over no row that shows something or holds the cursor.
TEST(NotePicture, OnAScreenWithoutBarsOnlyOverRowsThatShowNothing) {
  struct Case {
    const char* What;
    int W, H;
    std::string Rows; // the rows that show text
    int CursorRow;
    const char* Text;
    std::string Under; // the rows the note may lie over; empty for none
  } Cases[] = {
      {"the main menu, at the foot", 1024, 768, "aefghi", 1, Note, "jklmnopqrstuvwxy"},
      {"at 1600x1200, larger", 1600, 1200, "aefghi", 1, Note, "jklmnopqrstuvwxy"},
      {"two lines into the lowest run that holds them", 1024, 768, "aefghijklmnopqrsux", 1, Long,
       "vw"},
      {"cut to the one free row", 1024, 768, "abcdefghijklmnopqrstuvwx", 1, Long, "y"},
      {"the cursor's row is not free", 1024, 768, "abcdefghijklmnopqrstuvwx", 25, Note, ""},
      {"the one free row", 1024, 768, "abcdefghijklmnopqrstuvwx", 1, Note, "y"},
      {"no row free", 1024, 768, "abcdefghijklmnopqrstuvwxy", 1, Note, ""},
      {"too small for a line", 320, 240, "a", 1, Note, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    PixelRect Area = AspectRect(C.W, C.H);
    ASSERT_EQ(Area.W, C.W); // no bars
    TextScreen Screen(C.Rows);
    std::vector<uint32_t> Pixels;
    PixelRect Box = DrawNote(C.Text, C.W, C.H, Area, Screen.View(C.CursorRow), Pixels);
    ASSERT_EQ(Box.Empty(), C.Under.empty());
    if (Box.Empty()) continue;
    EXPECT_TRUE(Inside(Box, Area));
    for (int Row = 1; Row <= 25; ++Row) {
      bool Allowed = C.Under.find(static_cast<char>('a' + Row - 1)) != std::string::npos;
      if (!Allowed) {
        EXPECT_FALSE(Overlap(Box, RowBand(Area, Row))) << "over row " << Row;
      }
    }
    EXPECT_GT(InkOf(Pixels, 0xFF000000), 0u) << "nothing drawn";
  }
}

// In play, the note takes the place of the signature at the right of the status line,
// clear of the board, the score, the clock and the countdown.
TEST(NotePicture, InPlayOverTheSignatureOnly) {
  uint8_t Cells[4000] = {}, Pixels[64000] = {};
  ScreenView Play{19, Cells, Pixels, 1, 1};
  for (auto [W, H] : {std::pair{1024, 768}, std::pair{1600, 1200}, std::pair{640, 480}}) {
    SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H));
    PixelRect Area = AspectRect(W, H);
    std::vector<uint32_t> Drawn;
    PixelRect Box = DrawNote("picture saved: stavrek-001.png", W, H, Area, Play, Drawn);
    ASSERT_FALSE(Box.Empty());
    PixelRect Signature{Area.X + 176 * Area.W / 320, Area.Y + 192 * Area.H / 200,
                        Area.W - 176 * Area.W / 320, Area.H - 192 * Area.H / 200};
    EXPECT_TRUE(Inside(Box, Signature));
    EXPECT_GT(InkOf(Drawn, 0xFF000000), 0u);
  }
}

} // namespace
