// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The process entry: start the machine, then the program. The game itself takes no
// command-line arguments; --help and --version are answered before anything else
// happens, and --data-folder, which only the desktop entry passes, starts the game in the
// player's data folder, so that a saved game and screenshots do not land in the home
// folder that a desktop starts programs in. Every other argument is ignored.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "hosts/host_list.h"
#include "pc/datafolder.h"
#include "shell/shell.h"

namespace {

constexpr const char* Usage = R"(Usage: stavrek [--data-folder]
       stavrek --help | --version

Stavrek, a tile-matching puzzle game. Steer a block of three tiles over the
board, cycle its tiles and put it down: runs of equal tiles vanish and score.

Options:
  --data-folder  start in the data folder (see Files), so that the saved game
                 and screenshots go there; the desktop entry starts it so
  --help         print this usage and exit
  --version      print the version and exit

Keys:
  main menu   UP and DOWN choose, ENTER runs the item, ESC quits
  play        the arrows move the block, SPACE cycles its tiles, ENTER puts it
              down, ALT+S saves the game, ALT+L loads it, ESC ends the game
  Options     LEFT and RIGHT choose the level, ENTER keeps it, ESC restores it;
              then Y or N for the sound and for the block timer
  name entry  letters, LEFT, RIGHT, HOME, END, INS, DEL, BACKSPACE; ENTER ends
  window      Alt+Enter fullscreen, F12 a screenshot stavrek-NNN.png in the
              current folder; Ctrl+C or closing the window ends at once

Files:
  STAVREK.HSC  the high-score table: beside the program, or in the data folder
               $XDG_DATA_HOME/stavrek/ (by default ~/.local/share/stavrek/)
               for a copy whose folder cannot be written
  STATE.STV    the saved game, in the current folder

Environment:
  STAVREK_SCRIPT=FILE     run headless on the scripted console, taking keys and
                          commands from FILE
  STAVREK_CLOCK=HH:MM:SS  the scripted console's time of day at the start
  STAVREK_TONES=FILE      write a line "MS HZ" for each change of the speaker
  STAVREK_RECORD=FILE     write the session down as a script that replays it
  STAVREK_REPLAY=FILE     play a recorded session back in the window (ESC twice
                          stops it)

The manual page: man 6 stavrek
)";

// Both answers end the program at once; a failed write to standard output (a closed
// pipe, a full disk) is an error as for any command-line tool, and said as one.
int Answer(const char* Text) {
  errno = 0;
  if (std::fputs(Text, stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  int Error = errno;
  std::fprintf(stderr, "stavrek: cannot write to standard output: %s\n",
               Error != 0 ? std::strerror(Error) : "write error");
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  bool InDataFolder = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view Arg = argv[i];
    if (Arg == "--help") return Answer(Usage);
    if (Arg == "--version") return Answer("stavrek " STAVREK_VERSION "\n");
    if (Arg == "--data-folder") InDataFolder = true;
  }
  if (InDataFolder) {
    // The game still runs where it was started; only its files are at stake.
    std::string Error = EnterDataFolder();
    if (!Error.empty()) std::fprintf(stderr, "stavrek: no data folder: %s\n", Error.c_str());
  }
  StartMachine();
  MainRoutine();
}
