// The status line of the play screen and the number formats shared with the text screens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern uint8_t ScoreFieldLength; // characters the score field was last written with
extern uint8_t ClockFieldLength; // characters the game clock field was last written with

void PutGraphicsChar(uint8_t Row, uint8_t Column, uint8_t Ch, uint8_t Colour);
void PutGraphicsText(uint8_t Row, uint8_t Column, uint8_t Colour, std::string_view Text);
std::string TwoDigits(uint8_t Value);
std::string FormatTime(int32_t Seconds);
void DrawStatusBand();
// Writes Text into the status line's field at Column; where the field last showed a
// longer text (ShownLength characters), the rest of it becomes spaces.
void PutStatusField(uint8_t Column, uint8_t Colour, std::string_view Text, uint8_t& ShownLength);
