// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The Options screen: the level strip, then the sound and timer questions.
#include "screens/options.h"

#include <string_view>

#include "base/settings.h"
#include "pc/pc.h"
#include "pc/scancodes.h"
#include "screens/textui.h"

namespace {

constexpr int StripRow = 6;

void DrawScreen() {
  ClearScreen();
  SetTextColor(15);
  WriteTitleLine();
  for (int Row : {5, 7}) {
    for (int Column = 2; Column <= 79; ++Column) {
      TextCells[CellOffset(Column, Row)] = 196;
      TextCells[CellOffset(Column, Row) + 1] = 9;
    }
  }
  MoveCursor(1, StripRow);
  WriteText(" Level 1 3/3  Level 2 4/3  Level 3 5/3  ");
  WriteText("Level 4 3/4  Level 5 4/4  Level 6 5/4  ");
  HideCursor(1, 1);
}

void ChooseLevel() {
  uint8_t SavedLevel = Level; // ESC on the strip gives it back
  do {
    for (int Column = 1; Column <= 80; ++Column) TextCells[CellOffset(Column, StripRow) + 1] = 1;
    for (int Column = (Level - 1) * 13 + 2; Column <= Level * 13 + 1; ++Column) {
      TextCells[CellOffset(Column, StripRow) + 1] = 31;
    }
    ReadKey();
    if (Key == ScanLeft && Level > 1) --Level;
    if (Key == ScanRight && Level < 6) ++Level;
  } while (Key != KeyEnter && Key != KeyEsc);
  if (Key == KeyEsc) Level = SavedLevel;
}

void AskYesNo(std::string_view Question, int AnswerColumn, bool& Option) {
  MoveCursor(1, StripRow);
  ClearToLineEnd();
  WriteText(Question);
  MoveCursor(AnswerColumn, StripRow);
  SetTextColor(7);
  WriteChar(Option ? 'Y' : 'N');
  MoveCursor(AnswerColumn, StripRow);
  SetTextColor(15);
  do {
    Key = UpperCase(ReadKeyCode());
  } while (Key != KeyEnter && Key != KeyEsc && Key != 'N' && Key != 'Y');
  if (Key == 'Y' || Key == 'N') {
    WriteChar(static_cast<char>(Key));
    NewLine();
    Option = Key == 'Y';
    // A short beat, so that the answer is seen before the screen moves on.
    Pause(100);
  }
}

} // namespace

void OptionsScreen() {
  DrawScreen();
  ChooseLevel();
  AskYesNo(" Do you want to hear some sort of noise? (Y/N) ", 48, SoundOn);
  AskYesNo(" Do you want a timer? (Y/N) ", 29, TimerOn);
}
