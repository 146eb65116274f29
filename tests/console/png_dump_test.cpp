// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The scripted console's png command, end to end: the picture of the screen as the player
// sees it, in a png file.
#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/png_reader.h"

namespace {

TEST(PngCommand, MenuPictureOnTheScriptedConsole) {
  Scratch S;
  GameRun R = S.Run("png menu.png\nkey DOWN\npng down.png\nkey ESC\n");
  ASSERT_EQ(R.Status, 0) << R.Errors;
  Png Menu, Down;
  ASSERT_TRUE(ReadPng(S.File("menu.png"), Menu));
  ASSERT_TRUE(ReadPng(S.File("down.png"), Down));
  EXPECT_EQ(Menu.Width, 720);
  // Row 5 is the red bar; after DOWN it is row 6.
  EXPECT_EQ(Menu.At(4, 4 * 16 + 8), 0xAA0000u);
  EXPECT_EQ(Menu.At(4, 5 * 16 + 8), 0x000000u);
  EXPECT_EQ(Down.At(4, 4 * 16 + 8), 0x000000u);
  EXPECT_EQ(Down.At(4, 5 * 16 + 8), 0xAA0000u);
}

} // namespace
