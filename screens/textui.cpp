// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Positioned coloured text and the one-line editor of the text screens.
#include "screens/textui.h"

#include "base/settings.h"
#include "pc/pc.h"
#include "pc/scancodes.h"

namespace {

// Whether a key's first code is a character that a field of class CharClass takes.
bool InClass(uint8_t Code, char CharClass) {
  // No class takes a code below 32, so control keys are never typed into a field. '-' to ':'
  // covers the digits with '-', '.', '/' and ':'; a comma is refused. Class L tests the upper-case
  // form, but EditLine stores the letter as typed.
  switch (CharClass) {
  case 'T': return Code >= ' ';
  case 'N':
    return Code == '%' || Code == '*' || Code == '+' || (Code >= '-' && Code <= ':') || Code == '=';
  case 'L': {
    uint8_t Upper = UpperCase(Code);
    return Upper == 'H' || Upper == 'I' || Upper == 'N';
  }
  // An unknown class accepts no character, yet moving and deleting still work.
  default: return false;
  }
}

} // namespace

uint8_t UpperCase(uint8_t Ch) {
  return Ch >= 'a' && Ch <= 'z' ? static_cast<uint8_t>(Ch - 32) : Ch;
}

void WriteTitleLine() {
  WriteChar(' ', 15);
  WriteText("Stavrek - v2.1");
  NewLine();
}

void HideCursor(uint8_t Column, uint8_t Row) {
  TextCells[CellOffset(Column, Row) + 1] = 0;
  MoveCursor(Column, Row);
}

void SetColors(uint8_t Background, uint8_t Foreground) {
  SetTextBackground(Background);
  SetTextColor(Foreground);
}

void WriteAt(uint8_t Column, uint8_t Row, std::string_view Text) {
  MoveCursor(Column, Row);
  WriteText(Text);
}

// Runs until Enter or ESC and leaves that key in Key, the only sign of which one ended the edit.
// MaxLength may be at most 126, because CursorPos is an int8_t and reaches MaxLength + 1.
void EditLine(uint8_t PromptColumn, uint8_t PromptRow, uint8_t PromptBackground,
              uint8_t PromptForeground, uint8_t FieldBackground, uint8_t FieldForeground,
              std::string Prompt, std::string& Result, std::string Preset, uint8_t MaxLength,
              char CharClass) {
  // Cells are numbered from 1 as the player sees them; cell n is Buffer[n - 1].
  const uint8_t FieldColumn = static_cast<uint8_t>(PromptColumn + Prompt.size() + 1);

  SetColors(PromptBackground, PromptForeground);
  WriteAt(PromptColumn, PromptRow, Prompt);

  std::string Buffer = Preset;
  // Padding gives every cell of the field a character, which the indexing, erasing and inserting
  // below rely on. A longer Preset keeps its tail, undisplayed.
  if (Buffer.size() < MaxLength) Buffer.append(MaxLength - Buffer.size(), ' ');
  // Runs from 1 to MaxLength + 1; in that last position typing is ignored, but Backspace still
  // removes the last cell.
  int8_t CursorPos = 1;
  bool FirstKey = true;

  do {
    SetColors(4, 14);
    // Both words fill nine cells, so each fully covers the other.
    WriteAt(70, 25, InsertMode ? "INSERT   " : "OVERWRITE");
    SetColors(FieldBackground, FieldForeground);
    WriteAt(FieldColumn, PromptRow, std::string_view(Buffer).substr(0, MaxLength));
    MoveCursor(FieldColumn + CursorPos - 1, PromptRow);

    Key = ReadKeyCode();
    // Judged before an extended key's second code replaces Key, so a scan code is never entered as
    // text.
    bool Accepted = InClass(Key, CharClass);
    if (Key == KeyExtended) {
      Key = ReadKeyCode();
      switch (Key) {
      case ScanLeft:
        if (CursorPos > 1) --CursorPos;
        break;
      case ScanRight:
        if (CursorPos <= MaxLength) ++CursorPos;
        break;
      case ScanHome: CursorPos = 1; break;
      case ScanEnd: CursorPos = static_cast<int8_t>(MaxLength + 1); break;
      case ScanIns: InsertMode = !InsertMode; break;
      case ScanDel:
        if (CursorPos <= MaxLength) {
          Buffer.erase(static_cast<size_t>(CursorPos - 1), 1);
          // The blank goes in at the field's end, not the buffer's, so a tail stays put: with
          // MaxLength 5, Del on cell 2 turns "ABCDE" into "ACDE ".
          Buffer.insert(static_cast<size_t>(MaxLength - 1), 1, ' ');
        }
        break;
      default: break;
      }
    }
    if (Key == KeyBackspace && CursorPos > 1) {
      Buffer.erase(static_cast<size_t>(CursorPos - 2), 1);
      Buffer.insert(static_cast<size_t>(MaxLength - 1), 1, ' ');
      --CursorPos;
    }
    // Typing straight away replaces the preset; any other first key, such as an arrow, keeps it
    // for editing.
    if (Accepted && FirstKey) Buffer.replace(0, MaxLength, MaxLength, ' ');
    if (Accepted && CursorPos <= MaxLength) {
      if (InsertMode) {
        // The last cell's character is pushed out of the field; any text kept past the
        // field stays where it is.
        Buffer.erase(static_cast<size_t>(MaxLength - 1), 1);
        // With MaxLength 5, X typed at cell 2 turns "ABCDE" into "AXBCD".
        Buffer.insert(static_cast<size_t>(CursorPos - 1), 1, static_cast<char>(Key));
      } else {
        Buffer[static_cast<size_t>(CursorPos - 1)] = static_cast<char>(Key);
      }
      ++CursorPos;
    }
    FirstKey = false;
  } while (Key != KeyEnter && Key != KeyEsc);

  // Assigned after ESC too, with padding blanks and any tail included.
  Result = Buffer;
  SetColors(0, 7);
  WriteAt(72, 22, "       ");
}
