// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Takes what the process was given and starts the host that presents the virtual PC.
#include "hosts/host_list.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "hosts/environment.h"
#include "hosts/recorder.h"
#ifdef STAVREK_SEND
#include "hosts/send.h"
#endif
#include "pc/datafolder.h"
#include "pc/host.h"
#include "pc/ownfile.h"
#include "pc/pc.h"

namespace {

// Printed as typed, line breaks included, since it is a raw string; the text must not contain a
// closing parenthesis directly followed by a double quote, which would end it.
constexpr const char* Usage = R"(Usage: stavrek [--data-folder]
       stavrek --send URL FILE
       stavrek --help | --version

Stavrek, a tile-matching puzzle game. Steer a block of three tiles over the
board, cycle its tiles and put it down: runs of equal tiles vanish and score.

Options:
  --data-folder  start in the data folder (see Files), so that the saved game
                 and screenshots go there; the desktop entry starts it so
  --send URL FILE
                 send the recording FILE (see STAVREK_RECORD) to the shared
                 Hall of Fame at URL, which replays it and enters what it
                 ranks; print the answer and exit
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
              current folder; Ctrl+C or closing the window ends at once, but
              a name being typed is entered first on a close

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
  STAVREK_EVENTS=FILE     on the scripted console, a line for each mode set and
                          each read and write of the table and the saved game
  STAVREK_RECORD=FILE     write the session down as a script that replays it
  STAVREK_REPLAY=FILE     play a recorded session back in the window (ESC twice
                          stops it)

The manual page: man 6 stavrek
)";

// Both answers end the program at once; a failed write to standard output (a closed
// pipe, a full disk) is an error as for any command-line tool, and said as one.
int Answer(const char* Text) {
  // Cleared first so that a value left by an earlier call is not reported as the cause of this
  // failure.
  errno = 0;
  // The flush matters: fputs may only fill the buffer, and a full disk would then show only after
  // success had been returned.
  if (std::fputs(Text, stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  // Kept at once, before the calls below can change it; zero means that no cause was given, and
  // the message falls back to "write error".
  int Error = errno;
  std::fprintf(stderr, "stavrek: cannot write to standard output: %s\n",
               Error != 0 ? std::strerror(Error) : "write error");
  return 1;
}

} // namespace

// The order matters: options that end the program come first, then the environment and the data
// folder, then the host, and last the recording, which needs the platform started.
void StartMachine(int argc, char** argv, const HostChoice& Choice) {
  bool InDataFolder = false;
  // Taken from left to right, so the first option that ends the program wins. --data-folder is
  // only noted here: with "--data-folder --help" the usage is printed and no folder is entered.
  for (int i = 1; i < argc; ++i) {
    std::string_view Arg = argv[i];
    if (Arg == "--help") std::exit(Answer(Usage));
    if (Arg == "--version") std::exit(Answer("stavrek " STAVREK_VERSION "\n"));
    if (Arg == "--data-folder") InDataFolder = true;
#ifdef STAVREK_SEND
    if (Arg == "--send") {
      // Both values must follow: "stavrek --send URL" has argc 3 and i 1, and 1 + 2 >= 3 ends with
      // status 2; with FILE added argc is 4 and the sending goes ahead.
      if (i + 2 >= argc) {
        std::fputs("stavrek: --send takes the Hall of Fame's URL and the recording\n", stderr);
        std::exit(2);
      }
      std::exit(SendRecording(argv[i + 1], argv[i + 2]));
    }
#endif
  }
  Environment Env = ReadEnvironment();
  SetDataHomes(Env.DataHome, Env.Home);
  if (InDataFolder) {
    // The game still runs where it was started; only its files are at stake.
    std::string Error = EnterDataFolder(Env);
    if (!Error.empty()) std::fprintf(stderr, "stavrek: no data folder: %s\n", Error.c_str());
  }
  UsePngEncoder(Choice.Png);
  // Looked at only after EnterDataFolder, which takes Env by a reference it can write through.
  bool Scripted = Choice.Scripted && !Env.Script.empty();
  // Past this check the factory called below is never null.
  if (!Scripted && !Choice.Otherwise) {
    std::fprintf(stderr, "stavrek: this build runs only the scripted console: set "
                         "STAVREK_SCRIPT=FILE\n");
    std::exit(1);
  }
  // Env is local to this function, so the reference and the script path handed to the factory are
  // valid only until StartMachine returns.
  Host* H = Scripted ? Choice.Scripted(Env.Script.c_str(), Env) : Choice.Otherwise(Env);
  StartPlatform(H);
  std::string Error;
  // A file named in the environment goes before AlwaysRecord. StartRecording also reads the
  // program's own files as they stand, so it comes after the data folder is settled.
  if (const std::string& Path = Env.Record; !Path.empty()) {
    if (!StartRecording(Path.c_str(), Error)) {
      std::fprintf(stderr, "stavrek: cannot write the recording %s: %s\n", Printable(Path).c_str(),
                   Error.c_str());
      // A recording that was asked for by name and cannot be written ends the run with status 2,
      // unlike the one below.
      EndProgram(2);
    }
  } else if (Choice.AlwaysRecord && !StartRecording(Choice.AlwaysRecord, Error)) {
    H->Notify("this session is not recorded: " + Error);
  }
}
