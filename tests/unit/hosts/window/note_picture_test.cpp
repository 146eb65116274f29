// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The note drawn in fullscreen: in the black bars beside the picture, never over it, in
// lines that the bar holds; nowhere where no bar is wide enough.
#include <gtest/gtest.h>

#include <vector>

#include "hosts/render.h"
#include "hosts/window/note_picture.h"

namespace {

bool Overlap(const PixelRect& A, const PixelRect& B) {
  return A.X < B.X + B.W && B.X < A.X + A.W && A.Y < B.Y + B.H && B.Y < A.Y + A.H;
}

TEST(NotePicture, InTheBarsNeverOverThePicture) {
  struct Case {
    const char* What;
    int W, H;
    bool Drawn;
  } Cases[] = {
      {"16:9 at 1080p, beside the picture", 1920, 1080, true},
      {"16:10, beside the picture", 1280, 800, true},
      {"4K", 3840, 2160, true},
      {"5:4, below the picture", 1280, 1024, true},
      {"4:3, no bars", 1024, 768, false},
  };
  const char* Note = "save failed: STATE.STV: No space left on device";
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    PixelRect Area = AspectRect(C.W, C.H);
    std::vector<uint32_t> Pixels;
    PixelRect Box = DrawNote(Note, C.W, C.H, Area, Pixels);
    ASSERT_EQ(!Box.Empty(), C.Drawn);
    if (!C.Drawn) continue;
    EXPECT_FALSE(Overlap(Box, Area));
    EXPECT_GE(Box.X, 0);
    EXPECT_GE(Box.Y, 0);
    EXPECT_LE(Box.X + Box.W, C.W);
    EXPECT_LE(Box.Y + Box.H, C.H);
    ASSERT_EQ(Pixels.size(), static_cast<size_t>(Box.W) * Box.H);
    size_t Ink = 0;
    for (uint32_t P : Pixels) Ink += P != 0xFF000000;
    EXPECT_GT(Ink, 0u) << "nothing drawn";
  }
  std::vector<uint32_t> Pixels;
  EXPECT_TRUE(DrawNote("", 1920, 1080, AspectRect(1920, 1080), Pixels).Empty());
}

} // namespace
