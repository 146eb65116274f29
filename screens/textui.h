// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Positioned coloured text and the one-line editor of the text screens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The upper-case form of a character: only the letters a to z change.
uint8_t UpperCase(uint8_t Ch);

// The title line of the menu and the text screens, at the cursor in the current colour:
// 15 spaces, "Stavrek - v2.1", then a new line.
void WriteTitleLine();

// Hides the blinking cursor: the blank cell (Column, Row) gets attribute 0, black on
// black, and the cursor goes there.
void HideCursor(uint8_t Column, uint8_t Row);

void SetColors(uint8_t Background, uint8_t Foreground);
void WriteAt(uint8_t Column, uint8_t Row, std::string_view Text);
void EditLine(uint8_t PromptColumn, uint8_t PromptRow, uint8_t PromptBackground,
              uint8_t PromptForeground, uint8_t FieldBackground, uint8_t FieldForeground,
              std::string Prompt, std::string& Result, std::string Preset, uint8_t MaxLength,
              char CharClass);
