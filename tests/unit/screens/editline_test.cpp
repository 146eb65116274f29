// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The one-line editor: its keys, modes and character classes, on the in-process machine.
#include <string>
#include <vector>

#include "base/settings.h"
#include "pc/pc.h"
#include "screens/textui.h"
#include "tests/support/fixture.h"

namespace {

// A key as the test writes it: a character code, or Ext + the scan code of an extended key.
constexpr int Ext = 0x100;
// Character codes end at 255, so a value of Ext or more can only be an extended key. Queue relies
// on this split, and subtracting Ext gives the scan code back.
constexpr int Left = Ext + ScanLeft, Right = Ext + ScanRight, Home = Ext + ScanHome;
constexpr int End = Ext + ScanEnd, Ins = Ext + ScanIns, Del = Ext + ScanDel, F1 = Ext + ScanF1;
constexpr int Backspace = KeyBackspace, Enter = KeyEnter, Esc = KeyEsc;

using KeyList = std::vector<int>;

// Where char is signed, a byte such as 0x84 comes out as -124. That is still below Ext, and
// Queue's cast to uint8_t turns it back into 0x84.
std::vector<int> Typed(const std::string& S) {
  return std::vector<int>(S.begin(), S.end());
}

// A is taken by value, so the caller's list stays as it was. A bare {Enter} cannot stand as an
// operand, which is why the cases write KeyList{Enter}.
std::vector<int> operator+(std::vector<int> A, const std::vector<int>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// Column counts from 1, as on the screen. Only the character byte of each cell is read; its
// attribute is the byte after it and is checked apart.
std::string RowText(int Row, int Column, int Count) {
  std::string S;
  for (int c = Column; c < Column + Count; ++c)
    S += static_cast<char>(TextCells[CellOffset(c, Row)]);
  return S;
}

// Both edit helpers queue the whole key list before they call EditLine, which takes its keys from
// that queue until ENTER or ESC. Neither sets InsertMode: it outlives a call, so a test has to set
// it first.
class EditLineTest : public MachineTest {
protected:
  // A list must end with Enter or Esc, the keys that end an edit. Extended keys go in by scan
  // code, the rest as plain codes.
  void Queue(const std::vector<int>& Keys) {
    for (int K : Keys) {
      if (K >= Ext) {
        Extended(static_cast<uint8_t>(K - Ext));
      } else {
        Codes({static_cast<uint8_t>(K)});
      }
    }
  }

  // The game end's own call: prompt at (1, 6), a 20-cell field of class T.
  std::string EditName(const std::string& Preset, const std::vector<int>& Keys) {
    Queue(Keys);
    std::string Result = Preset;
    // One string serves as both result and preset here, while Edit below passes two. The colours
    // come in pairs, background then foreground: 0, 15 for the prompt and 1, 15 for the field.
    EditLine(1, 6, 0, 15, 1, 15, "Please enter your name:", Result, Result, 20, 'T');
    return Result;
  }

  // The five characters of the prompt fill columns 1 to 5 and column 6 is the gap, so the field
  // starts at column 7.
  std::string Edit(const std::string& Preset, uint8_t MaxLength, char CharClass,
                   const std::vector<int>& Keys) {
    Queue(Keys);
    std::string Result;
    EditLine(1, 6, 0, 15, 1, 15, "Name:", Result, Preset, MaxLength, CharClass);
    return Result;
  }
};

// Insert is the mode before the first key. Expected is the full padded field, so trailing spaces
// count in the comparison.
struct EditCase {
  const char* What;
  bool Insert;
  std::string Preset;
  std::vector<int> Keys;
  std::string Expected;
};

// The first key decides about the preset: an accepted character clears it, another key keeps it
// for editing. That is why many cases start with a cursor key. For example, End, Left goes to cell
// 21 and back to 20; 'X' then replaces the T there and moves the cursor to 21, where 'Y' is
// ignored.
TEST_F(EditLineTest, KeysAndModesOnTheNameField) {
  const std::string Anon = "Anonymous Player    ";
  // Exactly 20 characters, so an insertion has to push one out and a deletion shows as a blank in
  // cell 20.
  const std::string Full = "ABCDEFGHIJKLMNOPQRST";
  const std::vector<EditCase> Cases = {
      {"ENTER keeps the preset, padded", true, "Anonymous Player", {Enter}, Anon},
      {"ESC returns the text like ENTER", true, "Anonymous Player", Typed("Bo") + KeyList{Esc},
       "Bo" + std::string(18, ' ')},
      {"a first character replaces the preset", true, "Anonymous Player",
       Typed("B") + KeyList{Enter}, "B" + std::string(19, ' ')},
      {"a first SPACE is a character too",
       true,
       "Anonymous Player",
       {' ', 'x', Enter},
       " x" + std::string(18, ' ')},
      {"a first LEFT keeps the preset for editing",
       true,
       "Anonymous Player",
       {Left, 'X', Enter},
       "XAnonymous Player   "},
      {"a first RIGHT keeps it",
       true,
       "Anonymous Player",
       {Right, 'X', Enter},
       "AXnonymous Player   "},
      {"a first HOME keeps it",
       true,
       "Anonymous Player",
       {Home, 'X', Enter},
       "XAnonymous Player   "},
      {"a first END keeps it; typing after the field is ignored",
       true,
       "Anonymous Player",
       {End, 'X', Enter},
       Anon},
      {"a first DEL keeps it", true, "Anonymous Player", {Del, 'X', Enter}, "Xnonymous Player    "},
      {"a first BACKSPACE keeps it",
       true,
       "Anonymous Player",
       {Backspace, 'X', Enter},
       "XAnonymous Player   "},
      {"a first unknown extended key keeps it",
       true,
       "Anonymous Player",
       {F1, 'X', Enter},
       "XAnonymous Player   "},
      {"a first non-character keeps it (TAB)",
       true,
       "Anonymous Player",
       {9, 'X', Enter},
       "XAnonymous Player   "},
      {"overwrite on cell 3 replaces only that character",
       false,
       "Anonymous Player",
       {Right, Right, 'X', 'Y', Enter},
       "AnXYymous Player    "},
      {"insert on cell 1 of a full field loses cell 20",
       true,
       Full,
       {Home, 'X', Enter},
       "XABCDEFGHIJKLMNOPQRS"},
      {"insert on cell 20 replaces the last character",
       true,
       Full,
       {End, Left, 'X', 'Y', Enter},
       "ABCDEFGHIJKLMNOPQRSX"},
      {"overwrite on cell 20, then the cursor is past the field",
       false,
       Full,
       {End, Left, 'X', 'Y', Enter},
       "ABCDEFGHIJKLMNOPQRSX"},
      {"DEL on cell 1 pulls the rest left", true, Full, {Del, Enter}, "BCDEFGHIJKLMNOPQRST "},
      {"DEL on the last cell blanks it and stays",
       true,
       Full,
       {End, Left, Del, Del, Enter},
       "ABCDEFGHIJKLMNOPQRS "},
      {"DEL after the field changes nothing", true, Full, {End, Del, Enter}, Full},
      {"BACKSPACE on cell 1 changes nothing", true, Full, {Home, Backspace, Enter}, Full},
      {"BACKSPACE after the field blanks the last cell only",
       true,
       Full,
       {End, Backspace, 'X', Enter},
       "ABCDEFGHIJKLMNOPQRSX"},
      {"BACKSPACE in the middle pulls the rest left",
       true,
       Full,
       {Right, Right, Right, Backspace, Enter},
       "ABDEFGHIJKLMNOPQRST "},
      {"LEFT stops at cell 1", false, Full, {Left, Left, 'X', Enter}, "XBCDEFGHIJKLMNOPQRST"},
      {"RIGHT stops after the last cell", false, Full,
       std::vector<int>(25, Right) + KeyList{Left, 'X', Enter}, "ABCDEFGHIJKLMNOPQRSX"},
      {"END goes past the last cell wherever the text ends",
       false,
       "Ab",
       {End, Left, 'X', Enter},
       "Ab" + std::string(17, ' ') + "X"},
      {"HOME goes back to cell 1", false, Full, {End, Home, 'X', Enter}, "XBCDEFGHIJKLMNOPQRST"},
      {"INS switches insert to overwrite within the call",
       true,
       "Anonymous Player",
       {Home, Ins, 'X', Enter},
       "Xnonymous Player    "},
      {"characters 128 to 255 are taken",
       true,
       "",
       {0x84, 0xE1, Enter},
       "\x84\xE1" + std::string(18, ' ')},
  };
  for (const EditCase& C : Cases) {
    // Set anew for each case, since the INS case leaves the mode switched for whatever follows.
    InsertMode = C.Insert;
    EXPECT_EQ(EditName(C.Preset, C.Keys), C.Expected) << C.What;
    // A call that ended before its last key would leave codes behind, and the next case would read
    // them as its own.
    EXPECT_EQ(KeyCodesQueued(), 0) << C.What;
  }
}

TEST_F(EditLineTest, ScreenLayoutAndEndState) {
  InsertMode = true;
  Queue({End, Ins, Enter});
  std::string Result = "Anonymous Player";
  EditLine(1, 6, 0, 15, 1, 15, "Please enter your name:", Result, Result, 20, 'T');
  // The prompt's 23 characters end at column 23, so with one gap cell the field covers columns 25
  // to 44.
  EXPECT_EQ(RowText(6, 1, 23), "Please enter your name:");
  for (int c = 1; c <= 23; ++c) EXPECT_EQ(TextCells[CellOffset(c, 6) + 1], 15) << c;
  EXPECT_EQ(TextCells[CellOffset(24, 6) + 1], 7); // the gap is never written
  EXPECT_EQ(RowText(6, 25, 20), "Anonymous Player    ");
  // Background 1 and foreground 15 give 1 x 16 + 15 = 31.
  for (int c = 25; c <= 44; ++c) EXPECT_EQ(TextCells[CellOffset(c, 6) + 1], 31) << c;
  // INS took effect before ENTER was read, and carries over.
  EXPECT_FALSE(InsertMode);
  EXPECT_EQ(RowText(25, 70, 9), "OVERWRITE");
  // 78 is 4 x 16 + 14: foreground 14 on background 4.
  for (int c = 70; c <= 78; ++c) EXPECT_EQ(TextCells[CellOffset(c, 25) + 1], 78) << c;
  // ENTER and ESC both return the text; only Key tells a caller which of them ended the edit.
  EXPECT_EQ(Key, KeyEnter);
  EXPECT_EQ(RowText(22, 72, 7), "       ");
  EXPECT_EQ(TextCells[CellOffset(72, 22) + 1], 7);
  EXPECT_EQ(CursorColumn, 79);
  EXPECT_EQ(CursorRow, 22);
  EXPECT_EQ(TextAttr, 7);

  // The next call starts in overwrite mode and shows it before its first key.
  Queue({Ins, 'X', Esc});
  // Result now holds the padded text of the first call, so inserting 'X' on cell 1 pushes out just
  // a trailing space.
  EditLine(1, 6, 0, 15, 1, 15, "Please enter your name:", Result, Result, 20, 'T');
  EXPECT_TRUE(InsertMode);
  // The three blanks matter: they cover the end of the longer word OVERWRITE.
  EXPECT_EQ(RowText(25, 70, 9), "INSERT   ");
  EXPECT_EQ(Result, "XAnonymous Player   "); // INS was the first key
  EXPECT_EQ(Key, KeyEsc);
}

TEST_F(EditLineTest, CharacterClasses) {
  InsertMode = true;
  // Class N: digits and % * + - . / : = only.
  EXPECT_EQ(Edit("", 20, 'N', Typed("a1 B%*+,-./:;=9!") + KeyList{Enter}),
            "1%*+-./:=9" + std::string(10, ' '));
  // The 7 is accepted as the first key, so it clears 42 instead of going in front of it.
  EXPECT_EQ(Edit("42", 4, 'N', Typed("7") + KeyList{Enter}), "7   ");
  // A refused character still counts as the first key: the preset stays.
  EXPECT_EQ(Edit("42", 4, 'N', Typed("x7") + KeyList{Enter}), "742 ");
  // Class L: h, i and n in either case, stored as typed.
  EXPECT_EQ(Edit("", 8, 'L', Typed("hHiInNaZ j") + KeyList{Enter}), "hHiInN  ");
  // Any other class takes no characters; the editing keys still work.
  EXPECT_EQ(Edit("abc", 4, 'X', {'z', Del, Enter}), "bc  ");
  // Class letters are case-sensitive: 't' is not 'T', so z is refused and the preset stays.
  EXPECT_EQ(Edit("abc", 4, 't', {'z', Enter}), "abc ");
}

TEST_F(EditLineTest, PresetLongerThanTheField) {
  InsertMode = true;
  // The cells past the field are kept unchanged and never shown.
  EXPECT_EQ(Edit("ABCDEFGHIJ", 5, 'T', {Enter}), "ABCDEFGHIJ");
  // The field is columns 7 to 11. The sixth character read, column 12, would be F if the text ran
  // on past the field.
  EXPECT_EQ(RowText(6, 7, 6), "ABCDE ");
  // Only the five field cells shift: X pushes E out, and F stays in cell 6.
  EXPECT_EQ(Edit("ABCDEFGHIJ", 5, 'T', {Home, 'X', Enter}), "XABCDFGHIJ");
  // The gap left in cell 5 becomes a space; F is not pulled in from beyond the field.
  EXPECT_EQ(Edit("ABCDEFGHIJ", 5, 'T', {Del, Enter}), "BCDE FGHIJ");
  // END goes to cell 6, just past this field, so BACKSPACE blanks the E in cell 5.
  EXPECT_EQ(Edit("ABCDEFGHIJ", 5, 'T', {End, Backspace, Enter}), "ABCD FGHIJ");
  // Replacing the preset clears cells 1 to 5 only, so FGHIJ is still in the result.
  EXPECT_EQ(Edit("ABCDEFGHIJ", 5, 'T', Typed("Q") + KeyList{Enter}), "Q    FGHIJ");
}

} // namespace
