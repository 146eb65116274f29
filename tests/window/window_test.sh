#!/usr/bin/env bash

# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# The game in its real window on a virtual X server. Keys go in through xdotool and the
# picture comes back from the X server, not from our renderer.
#   - the main menu's red bar is on row 5 and moves to row 6 with DOWN; F12 saves a
#     picture with the next free number and the menu stays as it was; ESC ends the
#     program with status 0 (Alt+Enter is left to the keyboard's unit test: fullscreen
#     needs a window manager, which this server lacks);
#   - a run-time error report stays in the window until a key, then the status is the
#     error's;
#   - without a display, a runtime folder or a sound card, standard error has one line
#     of the program's own for each, and nothing from the libraries; without a home
#     folder, nothing but the sound library's lines that say so;
#   - F12 and the report tell the player in the window's title and on standard error;
#   - SIGTERM and SIGINT, even right after the first picture, end the program as
#     Ctrl+Break does, status 255, and so does Ctrl+C in the window;
#   - on small desktops (1366x768, 640x480) the window's picture is the scripted
#     console's picture scaled by the rule: whole pixels, then a linear filter, or an
#     area average when smaller; a picture that drops columns fails; and in play, after
#     the block has moved about, the game's own picture, scaled so.
# The drawing path is the environment's: SDL_RENDER_DRIVER names one, or none.
#
#   window_test.sh STAVREK_BINARY SCRATCH_DIR
set -euo pipefail

Binary=$1
Scratch=$2
source "$(dirname "$0")/../../tools/x11/xserver.sh"
require_tools Xvfb xdotool xwd convert compare identify
enter_window_folder "$Scratch" window "$Binary"
unset STAVREK_SCRIPT STAVREK_TONES
# The libraries below the window keep settings in the home folder (the sound server's
# client makes ~/.config/pulse at its first connection, and the folders above it): the
# game gets a home of its own here, so that nothing lands in the builder's home, which
# may not exist or be writable (a packager's build, a build daemon).
export HOME=$Dir/home
mkdir "$HOME"
unset XDG_CONFIG_HOME
# In the sanitizer build: the X, D-Bus and GL libraries keep memory to the end, some of
# it in drivers already unloaded and so beyond any suppression; memory errors are still
# caught, and the scripted console's tests look for leaks in our own code.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
# Waits are long: on a small machine that is busy with other tests a start can be slow.
Tries=300

fail() {
  echo "FAIL: $*" >&2
  cat stderr.txt >&2 || true
  exit 1
}

# Starts the game and waits for its window: Window, WIDTH, HEIGHT and the picture's
# 4:3 area PicX, PicY, PicW, PicH.
start_game() {
  ./stavrek 2>stderr.txt &
  Game=$!
  Window=
  for _ in $(seq $Tries); do
    Window=$(xdotool search --onlyvisible --name '^Stavrek' 2>/dev/null | head -n 1) &&
      [ -n "$Window" ] && break
    kill -0 "$Game" 2>/dev/null || fail "the game ended before its window opened"
    sleep 0.1
  done
  [ -n "$Window" ] || fail "no window"
  eval "$(xdotool getwindowgeometry --shell "$Window")"
  # Without a window manager the keyboard goes where the input focus is set.
  xdotool windowfocus --sync "$Window"
  xdotool mousemove --window "$Window" 10 10
  if [ $((WIDTH * 3)) -ge $((HEIGHT * 4)) ]; then
    PicH=$HEIGHT
    PicW=$((HEIGHT * 4 / 3))
  else
    PicW=$WIDTH
    PicH=$((WIDTH * 3 / 4))
  fi
  PicX=$(((WIDTH - PicW) / 2))
  PicY=$(((HEIGHT - PicH) / 2))
}

# The text rows whose cell at column 3, blank in every menu row, is red (170,0,0).
red_rows() {
  xwd -id "$Window" -silent -out shot.xwd
  local X=$((PicX + (2 * 9 + 4) * PicW / 720))
  convert shot.xwd -crop "1x${HEIGHT}+${X}+0" +repage -depth 8 txt:- |
    awk -v top="$PicY" -v h="$PicH" '
      /^#/ { next }
      { split($1, at, /[,:]/); y[at[2]] = $2 }
      END {
        for (r = 1; r <= 25; r++) {
          c = y[int(top + (r - 0.5) * 16 * h / 400)]
          gsub(/[()]/, "", c)
          if (c == "170,0,0") printf "%d ", r
        }
      }'
}

wait_for_bar() {
  local Want=$1 Got=
  for _ in $(seq $Tries); do
    Got=$(red_rows)
    [ "$Got" = "$Want" ] && return 0
    sleep 0.1
  done
  fail "red bar on rows '$Got', wanted '$Want'"
}

# Waits for the game to end; its status in Status.
wait_for_end() {
  for _ in $(seq $Tries); do
    kill -0 "$Game" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$Game" 2>/dev/null && fail "the game did not end"
  Status=0
  wait "$Game" || Status=$?
  Game=
}

# The window's title, to find a note in it.
title_has() {
  local Want=$1
  for _ in $(seq $Tries); do
    xdotool getwindowname "$Window" 2>/dev/null | grep -qF "$Want" && return 0
    sleep 0.1
  done
  fail "no '$Want' in the title: '$(xdotool getwindowname "$Window" 2>/dev/null)'"
}

# The lines of standard error that are neither the program's own nor match one of the
# arguments (glob patterns).
library_lines() {
  local Line Pattern
  while IFS= read -r Line || [ -n "$Line" ]; do
    [[ $Line == "stavrek: "* ]] && continue
    # shellcheck disable=SC2053 # the arguments are patterns
    for Pattern in "$@"; do [[ $Line == $Pattern ]] && continue 2; done
    printf '%s\n' "$Line"
  done <stderr.txt
}

# A quiet terminal: nothing on standard error but the program's own lines, none of them
# twice. The arguments match lines of a library's own that name no fault of the
# program's, and are tolerated where the test has made what they name so, as often as
# the library says them: how often, and in which words, depends on the builder's
# libraries and on whether a sound server runs (PulseAudio's client says a missing home
# for each way it tries to reach a server, and ALSA leads to it too where it is
# installed).
quiet() {
  local Lines
  Lines=$(library_lines "$@")
  [ -z "$Lines" ] || { printf '%s\n' "$Lines" >&2; fail "lines from the libraries on standard error"; }
  [ -z "$(grep '^stavrek: ' stderr.txt | sort | uniq -d)" ] ||
    fail "a line of the program's said twice on standard error"
}

# Without a display, and without a runtime folder: a line of our own for each, status 1.
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR ./stavrek 2>stderr.txt && Status=0 || Status=$?
[ "$Status" -eq 1 ] || fail "exit status $Status without a display, wanted 1"
grep -q '^stavrek: no display' stderr.txt || fail "no line about the display"
grep -q '^stavrek: no runtime folder' stderr.txt || fail "no line about the runtime folder"
quiet

start_xserver 1920x1080 "$Dir" || exit 1

# The sound servers and a Wayland desktop are met in the runtime folder: from here on one
# of the test's own, so that the game never reaches the builder's sound server (nor beeps
# on it), and what the libraries say does not hang on whether one runs there. PulseAudio's
# client, where it is installed, starts no server of its own in it.
export XDG_RUNTIME_DIR=$Dir/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
printf 'autospawn = no\n' >pulse-client.conf
export PULSE_CLIENTCONFIG=$PWD/pulse-client.conf

# Without a sound card (a device that does not exist): one line of our own.
SDL_AUDIODRIVER=alsa AUDIODEV=stavrek-no-such-device start_game
wait_for_bar "5 "
xdotool key Escape
wait_for_end
[ "$Status" -eq 0 ] || fail "exit status $Status without sound, wanted 0"
grep -q '^stavrek: no sound' stderr.txt || fail "no line about the sound"
quiet

# Without a home folder (a path beneath a file, which not even root can make) the game
# runs as with one. A library may say that it cannot keep or read its settings there:
# those lines, naming that home or the error the test made (ENOTDIR), are the only ones
# tolerated.
touch not-a-folder
NoHome=$Dir/not-a-folder/home
HOME=$NoHome start_game
wait_for_bar "5 "
xdotool key Escape
wait_for_end
[ "$Status" -eq 0 ] || fail "exit status $Status without a home folder, wanted 0"
quiet "*: Not a directory" "*$NoHome*"

# The main menu.
start_game
wait_for_bar "5 "
xdotool key Down
wait_for_bar "6 "
xdotool key F12
for _ in $(seq $Tries); do [ -s stavrek-001.png ] && break; sleep 0.1; done
[ "$(identify -format %wx%h stavrek-001.png 2>/dev/null)" = 720x400 ] || fail "no 720x400 picture from F12"
title_has "picture saved: stavrek-001.png"
grep -q "picture saved: stavrek-001.png" stderr.txt || fail "no note of the picture on standard error"
xdotool key F12
for _ in $(seq $Tries); do [ -s stavrek-002.png ] && break; sleep 0.1; done
[ -s stavrek-002.png ] || fail "the second F12 did not take the next number"
title_has "picture saved: stavrek-002.png"
wait_for_bar "6 "
xdotool key Escape
wait_for_end
[ "$Status" -eq 0 ] || fail "exit status $Status after ESC"
quiet

# A run-time error at start-up: the high-score file's name is taken by a folder.
rm -f STAVREK.HSC
mkdir STAVREK.HSC
start_game
# The report is a line of light grey text on the first row.
report_shown() {
  xwd -id "$Window" -silent -out shot.xwd
  convert shot.xwd -crop "${PicW}x$((PicH / 25))+${PicX}+${PicY}" +repage -depth 8 \
    -format %c histogram:info:- | grep -q '(170,170,170)'
}
for _ in $(seq $Tries); do report_shown && break; sleep 0.1; done
report_shown || fail "no report in the window"
title_has "press any key to close"
grep -q "press any key to close" stderr.txt || fail "no note of the key on standard error"
sleep 1
kill -0 "$Game" 2>/dev/null || fail "the window closed before a key"
xdotool key space
wait_for_end
[ "$Status" -eq 5 ] || fail "exit status $Status after the report, wanted 5"
grep -q "run-time error 5" stderr.txt || fail "no report on standard error"
rmdir STAVREK.HSC

# A termination signal ends the program as Ctrl+Break does, also when it comes the
# moment the first picture is up; and so does Ctrl+C.
for Signal in TERM INT TERM INT TERM; do
  start_game
  wait_for_bar "5 "
  kill -$Signal "$Game"
  wait_for_end
  [ "$Status" -eq 255 ] || fail "exit status $Status after SIG$Signal, wanted 255"
done
start_game
wait_for_bar "5 "
xdotool key ctrl+c
wait_for_end
[ "$Status" -eq 255 ] || fail "exit status $Status after Ctrl+C, wanted 255"
stop_xserver

# Legible on small desktops. The scripted console's picture of the menu, scaled by the
# rule one axis at a time (ImageMagick's -scale averages areas; a triangle filter
# enlarging is linear), against the window's own.
printf 'png menu.png\n' >menu.txt
STAVREK_SCRIPT=menu.txt ./stavrek 2>/dev/null || true
[ -s menu.png ] || fail "no picture from the scripted console"
scale_axis() { # IN OUT FROM TO AXIS(x|y)
  local In=$1 Out=$2 From=$3 To=$4 Axis=$5 Geometry
  geometry() { if [ "$Axis" = x ]; then echo "${1}x400!"; else echo "$(identify -format %w "$In")x${1}!"; fi; }
  if [ "$To" -lt "$From" ]; then
    convert "$In" -scale "$(geometry "$To")" "$Out"
  else
    convert "$In" -filter Point -resize "$(geometry $((To / From * From)))" \
      -filter Triangle -resize "$(geometry "$To")" "$Out"
  fi
}
for Desktop in 1366x768 640x480; do
  start_xserver "$Desktop" "$Dir" || exit 1
  start_game
  wait_for_bar "5 "
  xwd -id "$Window" -silent -out shot.xwd
  convert shot.xwd -crop "${PicW}x${PicH}+${PicX}+${PicY}" +repage -depth 8 window.png
  scale_axis menu.png wide.png 720 "$PicW" x
  scale_axis wide.png want.png 400 "$PicH" y
  # Pixels that differ by more than a rounding or a filter's edge.
  Off=$(compare -metric AE -fuzz 12% window.png want.png null: 2>&1 || true)
  Off=${Off%% *}
  Limit=$((PicW * PicH / 500))
  echo "at $Desktop: $Off of $((PicW * PicH)) pixels off the rule (at most $Limit)"
  [ "${Off%.*}" -le "$Limit" ] 2>/dev/null ||
    fail "at $Desktop the picture (${PicW}x${PicH}) is not the rule's: $Off pixels differ, at most $Limit"
  # In play, after the block has moved about: the window shows what the game's own F12
  # picture shows, scaled by the rule, so that nothing drawn before lingers where only the
  # changed parts were drawn. The status line, whose clock ticks, is left out.
  rm -f stavrek-*.png
  xdotool key Return
  sleep 0.5
  for Key in Right Right Down space Right Down Down Left Up Right space Down; do
    xdotool key "$Key"
    sleep 0.15
  done
  sleep 0.5
  xdotool key F12
  for _ in $(seq $Tries); do [ -s stavrek-001.png ] && break; sleep 0.1; done
  [ "$(identify -format %wx%h stavrek-001.png 2>/dev/null)" = 640x400 ] || fail "no picture of the game"
  xwd -id "$Window" -silent -out shot.xwd
  Board=$((PicH * 188 / 200))
  convert shot.xwd -crop "${PicW}x${Board}+${PicX}+${PicY}" +repage -depth 8 window.png
  scale_axis stavrek-001.png wide.png 640 "$PicW" x
  scale_axis wide.png want.png 400 "$PicH" y
  convert want.png -crop "${PicW}x${Board}+0+0" +repage want.png
  Off=$(compare -metric AE -fuzz 12% window.png want.png null: 2>&1 || true)
  Off=${Off%% *}
  Limit=$((PicW * Board / 500))
  echo "at $Desktop in play: $Off of $((PicW * Board)) pixels off the game's picture (at most $Limit)"
  [ "${Off%.*}" -le "$Limit" ] 2>/dev/null ||
    fail "at $Desktop in play the window is not the game's picture: $Off pixels differ, at most $Limit"
  kill "$Game"
  wait_for_end
  stop_xserver
done

echo "window test passed"
