// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Start-up, the main menu loop and shutdown.
#include "shell/shell.h"

#include <string_view>

#include "base/settings.h"
#include "display/renderer.h"
#include "display/tiles.h"
#include "game/play.h"
#include "game/savegame.h"
#include "pc/dosfiles.h"
#include "pc/pc.h"
#include "pc/scancodes.h"
#include "scores/highscores.h"
#include "screens/halloffame.h"
#include "screens/help.h"
#include "screens/options.h"
#include "screens/textui.h"

// Keeps its value between visits to the menu, so the bar returns to the item last chosen.
// MainRoutine sets it to 1 before the first visit.
uint8_t MenuChoice;

namespace {

// The farewell on the cleared screen: exactly 46 characters.
constexpr std::string_view Signature = "Thanks for playing Stavrek - see you next time";
static_assert(Signature.size() == 46);

constexpr std::string_view MenuItems[5] = {
    "I want to Start a New Game!", "Let me set the Options!",    "Show me the Hall of Fame!",
    "Give me some Help!",          "Quit from Stavrek, Please!",
};

} // namespace

uint8_t MainMenu() {
  SetTextMode();
  SetTextColor(15);
  WriteTitleLine();
  do {
    for (int i = 1; i <= 5; ++i) {
      std::string_view Item = MenuItems[i - 1];
      // Centres the item: one of 27 characters starts at column 40 - 13 = 27. Items 1 to 5 stand
      // on rows 5 to 9.
      MoveCursor(40 - static_cast<int>(Item.size()) / 2, i + 4);
      WriteText(Item);
      uint8_t Attr = i == MenuChoice ? 79 : 7;
      for (int Column = 1; Column <= TextColumns; ++Column) {
        // Only the attribute beside each character changes, so the bar spans the whole row and the
        // text stays.
        TextCells[CellOffset(Column, i + 4) + 1] = Attr;
      }
    }
    HideCursor(1, 1);
    ReadKey();
    if (Key == ScanUp) --MenuChoice;
    if (Key == ScanDown) ++MenuChoice;
    // Up from item 1 gives 0 and wraps to 5; down from 5 gives 6 and wraps to 1.
    if (MenuChoice < 1) MenuChoice = 5;
    if (MenuChoice > 5) MenuChoice = 1;
  } while (Key != KeyEnter && Key != KeyEsc);
  // Esc counts as choosing the last item, which ends MainRoutine's loop.
  if (Key == KeyEsc) MenuChoice = 5;
  return MenuChoice;
}

void MainRoutine() {
  MenuChoice = 1;
  Level = 1;
  BuildTileImages();
  BackBuffer = AllocateBlock(64000);
  SoundOn = true;
  OpenHighScoreFile();
  RemoveSaveLeftovers();
  InsertMode = true;
  do {
    MenuChoice = MainMenu();
    switch (MenuChoice) {
    case 1: PlayGame(); break;
    case 2: OptionsScreen(); break;
    case 3: HallOfFameScreen(); break;
    case 4: HelpScreen(); break;
    default: break;
    }
  } while (MenuChoice != 5);

  // The size must be the one allocated above.
  ReleaseBlock(BackBuffer, 64000);
  CloseFile(HighScoreFile);
  SetTextMode();
  SetTextColor(7);
  ClearScreen();
  WriteText(Signature);
  NewLine();
  EndProgram(0);
}
