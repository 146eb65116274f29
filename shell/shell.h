// The program's spine: start-up, the main menu and shutdown, and the options that
// last for the whole run.
#pragma once

#include <cstdint>

extern uint8_t MenuChoice; // the highlighted menu item and the one last chosen, 1..5
extern uint8_t Level;      // 1..6: tile kinds and the shortest run that clears
extern bool SoundOn;       // whether the scoring and end-of-game sounds play
extern bool TimerOn;       // whether each block must be put down within ten seconds
extern bool InsertMode;    // whether the line editor inserts (else overwrites)
extern uint8_t Key;        // the last key code read by the menu, the game and the editor

// Reads one key into Key; for an extended key, its second code.
void ReadKey();

// The program's entry: start-up, the menu loop and shutdown. Never returns.
[[noreturn]] void MainRoutine();
uint8_t MainMenu();
