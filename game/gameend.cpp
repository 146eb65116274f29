// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The end of a game: the result, the place it earns in the high-score table, and for a
// placing score the player's name and the rewritten table.
#include "game/gameend.h"

#include <string_view>

#include "base/clock.h"
#include "base/settings.h"
#include "display/renderer.h"
#include "display/status.h"
#include "game/board.h"
#include "pc/pc.h"
#include "pc/scancodes.h"
#include "scores/highscores.h"
#include "screens/textui.h"

int32_t EndTicks;
int32_t GameSeconds;
std::string PlayerName;

namespace {

// Stands over columns 27 to 55 of the first row.
constexpr std::string_view Heading = "Stavrek - the game is over...";
static_assert(Heading.size() == 29);

} // namespace

void FinishGame() {
  LeaveGraphicsMode();
  EndTicks = WrapTicks(int64_t(Ticks()) + CarriedTicks);
  GameSeconds = SecondsOfTicks(WrapTicks(int64_t(EndTicks) - GameStartTicks));

  WriteChar(' ', 26);
  WriteText(Heading);
  NewLine();
  MoveCursor(1, 3);
  WriteText("SCORE: " + std::to_string(Score) + "   TIME: " + FormatTime(GameSeconds));

  SetColors(0, 0);
  WriteAt(1, 1, " ");
  MoveCursor(1, 1);

  int Place = PlaceOfScore(Score);

  if (Place == 11) {
    ReadKeyCode();
    return;
  }

  // White on the background of the start colour, as the result lines above.
  SetColors(static_cast<uint8_t>((StartColor >> 4) & 7), 15);
  WriteAt(1, 5,
          "Yeah! You have reached the " + std::to_string(Place) + ". place with " +
              std::to_string(Score) + " points!");
  NewLine();

  PlayerName = "Anonymous Player";
  // Mended: closing the window, a logout or a shutdown while the name is typed enters it
  // as ENTER would, and the program ends once the table is written, where the old game
  // lost the result.
  SetClosingKey(KeyEnter);
  EditLine(1, 6, 0, 15, 1, 15, "Please enter your name:", PlayerName, PlayerName, NameCapacity,
           'T');
  if (PlayerName.size() >= NameCapacity && PlayerName[NameCapacity - 1] == ' ') {
    std::string::size_type Last = PlayerName.find_last_not_of(' ');
    PlayerName.erase(Last == std::string::npos ? 0 : Last + 1);
  }

  EnterHighScore(Score, PlayerName, Level, GameSeconds);
  SetClosingKey(0);
}
