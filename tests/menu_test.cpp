// The main menu and shutdown, end to end on the scripted console.
#include <gtest/gtest.h>

#include "tests/harness.h"

TEST(MainMenu, EscQuitsWithTheSignature) {
  Scratch S;
  GameRun R = S.Run("text menu.txt\nkey ESC\natexit text end.txt\natexit state end.state\n");
  EXPECT_EQ(R.Status, 0) << R.Errors;
  auto Rows = DumpRows(S.Read("menu.txt"));
  ASSERT_EQ(Rows.size(), 25u);
  EXPECT_EQ(Rows[0], "               Stavrek - v2.1" + std::string(51, ' '));
}
