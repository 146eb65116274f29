#!/usr/bin/env bash

# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# A name being typed for the Hall of Fame in the real window on a virtual X server is kept
# when the window is closed as a window manager's close button does, or a SIGTERM (a
# logout, a shutdown) or a SIGHUP (a terminal gone) comes: the table holds the name as
# typed, as ENTER would have entered it, and the program then ends as a break ends it,
# status 255. The table beside the program ranks any score, so that a game ended at once
# asks for a name.
#
#   name_entry_test.sh STAVREK_BINARY WINDOW_PROBE SCRATCH_DIR
set -euo pipefail

Binary=$1
Probe=$2
Scratch=$3
source "$(dirname "$0")/../../tools/x11/xserver.sh"
require_tools Xvfb xdotool xwd convert python3
enter_window_folder "$Scratch" name-entry "$Binary"
unset STAVREK_SCRIPT STAVREK_TONES STAVREK_CLOCK STAVREK_RECORD STAVREK_REPLAY
export SDL_AUDIODRIVER=dummy
export HOME=$Dir/home
mkdir "$HOME"
# As in the window's own test: the X and GL libraries keep memory to the end.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
Tries=300
start_xserver 800x600 "$Dir" || exit 1
Failed=0

fail() {
  echo "FAIL: $Ending: $*" >&2
  cat stderr.txt >&2 || true
  Failed=$((Failed + 1))
}

# A table of ten entries of -1 points: every score places first.
low_table() {
  python3 -c '
import struct, sys
entry = struct.pack("<iB20sBH", -1, 6, b"Nobody".ljust(20, b"\0"), 1, 0)
sys.stdout.buffer.write(entry * 10)' >STAVREK.HSC
}

# The colour of text cell (Column, Row) of the window's picture, at the cell's middle.
cell_colour() {
  local Column=$1 Row=$2 Width Height PicW PicH X Y
  eval "$(xdotool getwindowgeometry --shell "$Window" | grep -E '^(WIDTH|HEIGHT)=')"
  if [ $((WIDTH * 3)) -ge $((HEIGHT * 4)) ]; then
    PicH=$HEIGHT PicW=$((HEIGHT * 4 / 3))
  else
    PicW=$WIDTH PicH=$((WIDTH * 3 / 4))
  fi
  X=$(((WIDTH - PicW) / 2 + ((Column - 1) * 9 + 4) * PicW / 720))
  Y=$(((HEIGHT - PicH) / 2 + ((Row - 1) * 16 + 8) * PicH / 400))
  xwd -id "$Window" -silent -out shot.xwd
  convert shot.xwd -crop "1x1+${X}+${Y}" +repage -depth 8 txt:- |
    awk '!/^#/ { gsub(/[()]/, "", $2); print $2 }'
}

# Waits for the name's field: blue on row 6, black beyond it.
wait_for_name_entry() {
  for _ in $(seq $Tries); do
    [ "$(cell_colour 40 6)" = "0,0,170" ] && [ "$(cell_colour 60 6)" = "0,0,0" ] && return 0
    kill -0 "$Game" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

for Ending in close TERM HUP; do
  rm -rf "$Ending"
  mkdir "$Ending"
  ln stavrek "$Ending/stavrek" 2>/dev/null || cp stavrek "$Ending/stavrek"
  (
    cd "$Ending"
    low_table
    exec ./stavrek 2>stderr.txt
  ) &
  Game=$!
  cd "$Ending"
  Window=$(find_window "$Game")
  if [ -z "$Window" ]; then
    fail "no window"
    cd ..
    continue
  fi
  xdotool windowfocus --sync "$Window"
  # Play, end the game at once: the first place, and its name asked for.
  xdotool key Return sleep 0.3 key Escape
  if ! wait_for_name_entry; then
    fail "no name entry"
    kill -9 "$Game" 2>/dev/null || true
    wait "$Game" 2>/dev/null || true
    Game=
    cd ..
    continue
  fi
  xdotool type --delay 50 Zed
  sleep 0.5
  case $Ending in
  close) "$Probe" close "$Window" ;;
  *) kill "-$Ending" "$Game" ;;
  esac
  if ! await_end "$Game" "$Tries"; then
    fail "the program did not end"
  elif [ "$Status" != 255 ]; then
    fail "status $Status, wanted 255"
  fi
  Game=
  Name=$(python3 -c '
import sys
b = open("STAVREK.HSC", "rb").read()
sys.stdout.write(b[5:5 + b[4]].decode("latin-1"))')
  [ "$Name" = Zed ] || fail "the table's first name is '$Name', not the name typed"
  cd ..
done
[ "$Failed" = 0 ]
