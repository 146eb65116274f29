// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The virtual PC as the program sees it: display memory, console output, keyboard,
// speaker, tick count, random numbers, memory and the process exit.
//
// Game code talks to the machine only through these services. Which host presents
// the machine (a window, or the scripted console) is invisible from here.
#pragma once

#include <cstdint>
#include <string_view>

// ---- Display -------------------------------------------------------------------

inline constexpr int TextColumns = 80;
inline constexpr int TextRows = 25;
inline constexpr int ScreenWidth = 320;
inline constexpr int ScreenHeight = 200;
inline constexpr uint8_t TextMode80x25 = 3;
inline constexpr uint8_t GraphicsMode320x200 = 0x13;

extern uint8_t TextCells[TextColumns * TextRows * 2];    // 80x25 cells: character, attribute
extern uint8_t ScreenPixels[ScreenWidth * ScreenHeight]; // 320x200 palette indices
extern uint8_t VideoMode;        // 3 (80x25 colour text) or 13h (320x200, 256 colours)
extern uint8_t CursorColumn;     // console cursor, column 1..80
extern uint8_t CursorRow;        // console cursor, row 1..25
extern uint8_t TextAttr;         // the current colour of console output and clearing
extern uint8_t StartColor;       // attribute under the cursor at program start, blink cleared
extern uint8_t CharCursorRow;    // graphics text cursor, row 0..24
extern uint8_t CharCursorColumn; // graphics text cursor, column 0..39

// Byte offset of cell (Column, Row), both from 1, in TextCells.
inline constexpr int CellOffset(int Column, int Row) {
  return 2 * ((Row - 1) * TextColumns + Column - 1);
}

void SetVideoMode(uint8_t Mode);
void SetTextMode();
void ClearScreen();
void ClearToLineEnd();
void MoveCursor(int Column, int Row);
void SetTextColor(uint8_t Color);
void SetTextBackground(uint8_t Color);
void WriteText(std::string_view S, int Width = 0);
// As WriteText, but every byte stands as its glyph and none is obeyed as a control
// code: for text that comes from a file, such as a player's name.
void WriteGlyphs(std::string_view S, int Width = 0);
void WriteChar(char Ch, int Width = 0);
void WriteNumber(int32_t N, int Width = 0);
void NewLine();
void SetCharCursor(uint8_t Row, uint8_t Column);
void DrawCharAtCursor(uint8_t Ch, uint8_t Colour, uint8_t Background);

// The 8x8 character set of the graphics text service: row i of code c is
// Charset8x8[c][i], bit 7 the leftmost pixel.
extern const uint8_t Charset8x8[256][8];

// ---- Keyboard ------------------------------------------------------------------

bool KeyWaiting();
uint8_t ReadKeyCode();
// The key with which the player would end the wait at hand so that what was typed is
// kept: a host asked to close (its window closed, a logout) gives it to the program
// first, and ends the program only once it is taken and the key reset. 0, as at the
// start, for none: a close ends the program at once, as Ctrl+Break does.
void SetClosingKey(uint8_t Code);
// While the program waits for something other than a key (another copy's lock): the host
// is asked for its keys whatever is queued already, as the keyboard takes keys and
// Ctrl+Break meanwhile, so that a break typed after them ends the wait.
void LookForBreak();

// ---- Speaker and time ----------------------------------------------------------

void StartTone(uint16_t Hz);
void StopTone();
void Pause(uint16_t Ms);
// The BIOS tick count: 1193182/65536 counts a second since local midnight.
int32_t Ticks();

// ---- Random numbers ------------------------------------------------------------

uint16_t RandomBelow(uint16_t N);
void SeedRandom();

// ---- Memory and process --------------------------------------------------------

uint8_t* AllocateBlock(uint32_t Size);
void ReleaseBlock(uint8_t* Block, uint32_t Size);
[[noreturn]] void EndProgram(uint8_t Code);
// The run-time error report: one line naming Code (and the file concerned, when there
// is one) on the screen and on standard error, then the program ends with status Code.
// A failed strict file operation ends this way.
[[noreturn]] void RunError(uint8_t Code, std::string_view File = {});
// The run-time error of a failed AllocateBlock.
inline constexpr uint8_t ErrOutOfMemory = 203;

// ---- Beyond the PC -------------------------------------------------------------

// Tells the player something outside the screen (the window's title for a few seconds,
// and standard error), where the game carries on and its screen must stay as it was.
void Notify(std::string_view Text);
