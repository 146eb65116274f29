// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The program's spine: start-up, the main menu and shutdown.
#pragma once

#include <cstdint>

extern uint8_t MenuChoice; // the highlighted menu item and the one last chosen, 1..5

// The program's entry: start-up, the menu loop and shutdown. Never returns.
[[noreturn]] void MainRoutine();
uint8_t MainMenu();
