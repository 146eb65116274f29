// The status line of the play screen and the number formats shared with the text screens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void PutGraphicsChar(uint8_t Row, uint8_t Column, uint8_t Ch, uint8_t Colour);
void PutGraphicsText(uint8_t Row, uint8_t Column, uint8_t Colour, std::string_view Text);
std::string TwoDigits(uint8_t Value);
std::string FormatTime(int32_t Seconds);
void DrawStatusBand();
