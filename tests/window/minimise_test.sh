#!/usr/bin/env bash

# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Time stands still while the window is minimised: a game with the block timer on,
# its window unmapped (as a window manager does when it minimises one) for longer than
# the timer's ten seconds, is still being played once the window is back; and the timer
# runs again from there, so that ten more seconds in sight end the game. The game's mode
# shows in the size of its F12 picture: 640x400 in play, 720x400 in the text mode of the
# game's end.
#
#   minimise_test.sh STAVREK_BINARY SCRATCH_DIR
set -euo pipefail

Binary=$1
Scratch=$2
source "$(dirname "$0")/../../tools/x11/xserver.sh"
require_tools Xvfb xdotool identify
enter_window_folder "$Scratch" minimise "$Binary"
unset STAVREK_SCRIPT STAVREK_TONES STAVREK_REPLAY STAVREK_RECORD
export HOME=$Dir/home
mkdir "$HOME"
export SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

fail() {
  echo "FAIL: $*" >&2
  cat stderr.txt >&2 || true
  exit 1
}

# F12, and the size of the picture it saved as NAME.
picture_size() {
  local Name=$1
  xdotool key F12
  for _ in $(seq 100); do [ -s "$Name" ] && break; sleep 0.1; done
  identify -format %wx%h "$Name" 2>/dev/null || echo none
}

start_xserver 1024x768 "$Dir" || exit 1
./stavrek 2>stderr.txt &
Game=$!
Window=$(find_window "$Game")
[ -n "$Window" ] || fail "no window"
xdotool windowfocus --sync "$Window"
sleep 1
# Options: keep the level and the sound, timer on; then the first item, a game.
for Key in Down Return Return Return y Up Return; do
  xdotool key "$Key"
  sleep 0.3
done
sleep 0.5
[ "$(picture_size stavrek-001.png)" = 640x400 ] || fail "no game started"

xdotool windowunmap --sync "$Window"
sleep 12
xdotool windowmap --sync "$Window"
xdotool windowfocus --sync "$Window"
sleep 0.5
Size=$(picture_size stavrek-002.png)
[ "$Size" = 640x400 ] || fail "the block timer ran out while the window was minimised ($Size)"

# In sight again, the timer runs out as ever.
sleep 11
Size=$(picture_size stavrek-003.png)
[ "$Size" = 720x400 ] || fail "the block timer did not run again once the window was back ($Size)"
kill "$Game"
wait "$Game" 2>/dev/null || true
Game=
echo "minimise test passed"
