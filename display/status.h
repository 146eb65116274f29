// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The status line of the play screen and the number formats shared with the text screens.
// Where each field stands and in which colour is this file's own business: the play
// loop only says what a field shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void PutGraphicsChar(uint8_t Row, uint8_t Column, uint8_t Ch, uint8_t Colour);
void PutGraphicsText(uint8_t Row, uint8_t Column, uint8_t Colour, std::string_view Text);
std::string TwoDigits(uint8_t Value);
std::string FormatTime(int32_t Seconds);

// The band with its signature, once per game; its fields are empty until written.
void DrawStatusBand();
void ShowScore(int32_t Score);
void ShowClock(int32_t Seconds);         // as FormatTime writes it
void ShowCountdown(uint8_t SecondsLeft); // as TwoDigits writes it
void HideCountdown();                    // the timer is off

// What the fields show, as last written on the band (empty before then, and the countdown
// while the timer is off), for a reader of the screen.
struct StatusTexts {
  std::string Score, Clock, Countdown;
};
const StatusTexts& ShownStatus();
