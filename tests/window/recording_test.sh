#!/usr/bin/env bash

# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Sessions of random keys in the real window on a virtual X server, recorded there
# (STAVREK_RECORD) and replayed on the scripted console: the table, the saved game, every
# F12 picture (the last one just before the end) and the status must come out the same,
# byte for byte. Each session starts in an empty folder, plays through the screens with
# the keys they act on, with pauses short and long (the block timer's), takes pictures
# now and then, and ends in one of four ways: Ctrl+C in the window, a SIGTERM, the window
# closed as a window manager's close button does, or ESC until the program ends itself.
# The recording's picture comments become png lines for the replay. The sessions run
# WORKERS at a time, each worker with an X server of its own: a session mostly waits.
#
#   recording_test.sh STAVREK_BINARY WINDOW_PROBE SCRATCH_DIR COUNT [WORKERS]
set -euo pipefail

Binary=$1
Probe=$2
Scratch=$3
Count=$4
Workers=${5:-10}
source "$(dirname "$0")/../../tools/x11/xserver.sh"
require_tools Xvfb xdotool
mkdir -p "$Scratch"
Top=$(mktemp -d "$Scratch/recording-XXXXXX")
trap 'rm -rf "$Top"' EXIT
require_xserver "$Top"
unset STAVREK_SCRIPT STAVREK_TONES STAVREK_CLOCK STAVREK_REPLAY
export SDL_AUDIODRIVER=dummy
# As in the window's own test: the X and GL libraries keep memory to the end.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
Tries=300

fail() {
  echo "FAIL: session $Session: $*" >&2
  # Kept for a look, outside the folder that is cleaned up.
  local Kept="$Scratch/failed-recording-$Session"
  rm -rf "$Kept"
  cp -r "$Dir/$Session" "$Kept"
  echo "  its folder is kept in $Kept" >&2
  Failed=$((Failed + 1))
}

# The keys the screens act on, as xdotool names them; a block is put down as a player
# does, with turns, moves and ENTER.
Keys=(Return Return Return Escape space space Up Down Down Left Right Right alt+s alt+l
      Home End Delete Insert y n h p k m a z F1 BackSpace)

# One session's xdotool command line, the same for the same seed.
session_keys() {
  RANDOM=$1
  local Steps=$((6 + RANDOM % 26)) Line=() I K
  for ((I = 0; I < Steps; I++)); do
    case $((RANDOM % 20)) in
    0 | 1 | 2 | 3 | 4 | 5 | 6 | 7) Line+=(sleep "0.$((RANDOM % 25 + 1))") ;;
    8) Line+=(sleep "$((1 + RANDOM % 2)).$((RANDOM % 10))") ;;
    esac
    if ((RANDOM % 2 == 0)); then
      Line+=(key)
      for ((K = RANDOM % 3; K > 0; K--)); do Line+=(space); done
      for ((K = RANDOM % 10; K > 0; K--)); do Line+=(Down); done
      for ((K = RANDOM % 15; K > 0; K--)); do Line+=(Right); done
      Line+=(Return)
    else
      Line+=(key)
      for ((K = 1 + RANDOM % 3; K > 0; K--)); do
        local Key=${Keys[RANDOM % ${#Keys[@]}]}
        # ESC at a quarter of the weight: at the menu it ends the program, and the session
        # with it, before its ending.
        [ "$Key" = Escape ] && ((RANDOM % 4)) && Key=space
        Line+=("$Key")
      done
    fi
    ((RANDOM % 8 == 0)) && Line+=(sleep 0.05 key F12)
  done
  echo "${Line[*]}"
}

# Sessions Worker, Worker + Workers, ... below Count, on an X server of the worker's own;
# the number that failed is its status.
worker() {
  local Worker=$1 Session Failed=0
  Dir="$Top/worker-$Worker"
  mkdir -p "$Dir"
  Game=
  trap '[ -n "$Game" ] && kill -9 "$Game" 2>/dev/null; stop_xserver' EXIT
  start_xserver 800x600 "$Dir"
  for ((Session = Worker; Session < Count; Session += Workers)); do
    one_session
  done
  echo "$Failed" >"$Dir/failed"
}

one_session() {
  Work="$Dir/$Session"
  mkdir -p "$Work/window" "$Work/replay"
  ln "$Binary" "$Work/window/stavrek" 2>/dev/null || cp "$Binary" "$Work/window/stavrek"
  ln "$Binary" "$Work/replay/stavrek" 2>/dev/null || cp "$Binary" "$Work/replay/stavrek"
  cd "$Work/window"
  # Every third session starts after another one ended in its folder, beside the table and
  # the saved game that one left: its recording carries them, and its replay below starts
  # from an empty folder.
  if ((Session % 3 == 1)); then
    STAVREK_SCRIPT="$Top/before.txt" ./stavrek 2>/dev/null || true
    rm -f before.txt
  fi
  STAVREK_RECORD=session.txt ./stavrek 2>stderr.txt &
  Game=$!
  Window=$(find_window "$Game")
  if [ -z "$Window" ]; then
    fail "no window"
    kill -9 "$Game" 2>/dev/null || true
    wait "$Game" 2>/dev/null || true
    Game=
    return
  fi
  # Without a window manager the keyboard goes where the input focus is set.
  xdotool windowfocus --sync "$Window"
  # shellcheck disable=SC2046
  xdotool $(session_keys "$Session") sleep 0.1 key F12 sleep 0.1
  End=$((Session % 4))
  case $End in
  0) xdotool key ctrl+c ;;
  1) kill -TERM "$Game" 2>/dev/null || true ;;
  2) "$Probe" close "$Window" ;;
  3)
    for _ in 1 2 3 4 5 6; do
      kill -0 "$Game" 2>/dev/null || break
      xdotool key Escape sleep 0.3
    done
    kill -0 "$Game" 2>/dev/null && xdotool key ctrl+c
    ;;
  esac
  if ! await_end "$Game" "$Tries"; then
    Game=
    fail "the window did not end (ending $End)"
    return
  fi
  Game=

  Recorded=$(sed -n 's/^# the end: status \([0-9]*\)$/\1/p' session.txt)
  [ "$Recorded" = "$Status" ] || { fail "status $Status, recorded as '$Recorded'"; return; }
  # A break says what asked for it, where it was not the keyboard's (the random keys have
  # no Ctrl, so a break is the ending's).
  if [ "$Status" = 255 ]; then
    Cause=$(grep -B1 -x break session.txt | head -n 1)
    case $End in
    1) Want='# stopped by a signal' ;;
    2) Want='# the window was closed' ;;
    *) Want= ;;
    esac
    if [ -n "$Want" ] && [ "$Cause" != "$Want" ]; then
      fail "the break after ending $End is recorded after '$Cause', not '$Want'"
      return
    fi
  fi
  sed 's/^# picture stavrek-\([0-9]*\)\.png$/png stavrek-\1.png/' session.txt >../replay/replay.txt
  cd ../replay
  Replayed=0
  STAVREK_SCRIPT=replay.txt ./stavrek 2>stderr.txt || Replayed=$?
  [ "$Replayed" = "$Status" ] || { fail "replayed with status $Replayed, not $Status"; return; }
  Same=1
  for F in STAVREK.HSC STATE.STV ../window/stavrek-*.png; do
    F=$(basename "$F")
    [ -e "../window/$F" ] || [ -e "$F" ] || continue
    if ! cmp -s "../window/$F" "$F"; then
      fail "$F differs"
      Same=0
      break
    fi
  done
  [ $Same = 1 ] || return
  # What the session reached, for the summary.
  ((Session % 3 == 1)) && echo beside >>"$Dir/reached"
  [ -e STATE.STV ] && echo saved >>"$Dir/reached"
  cmp -s STAVREK.HSC "$Top/default.hsc" || echo ranked >>"$Dir/reached"
  ls ../window/stavrek-*.png >/dev/null 2>&1 && echo pictured >>"$Dir/reached"
  [ "$Status" = 255 ] && echo "ending $End" >>"$Dir/reached"
  rm -rf "$Work"
}

# A session that ranks a game and saves another, ended before the window's session starts.
Blocks="key DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT ENTER
key SPACE DOWN DOWN DOWN DOWN DOWN DOWN RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT ENTER
key DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT ENTER
key DOWN DOWN DOWN DOWN DOWN DOWN RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT ENTER
key SPACE DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT ENTER"
printf 'key ENTER\n%s\nkey ESC\ntype Before\nkey ENTER\nkey ENTER\n%s\nkey ALT+S\nwait 1s\nkey ESC\nwait 600ms\nkey ESC\nkey ESC\n' \
  "$Blocks" "key SPACE DOWN DOWN DOWN DOWN DOWN RIGHT RIGHT RIGHT RIGHT RIGHT ENTER" >"$Top/before.txt"

# The table a start writes into an empty folder, to tell the sessions that ranked.
mkdir "$Top/default"
ln "$Binary" "$Top/default/stavrek" 2>/dev/null || cp "$Binary" "$Top/default/stavrek"
(cd "$Top/default" && STAVREK_SCRIPT=/dev/null ./stavrek 2>/dev/null) || true
cp "$Top/default/STAVREK.HSC" "$Top/default.hsc"

for ((W = 0; W < Workers; W++)); do
  (worker "$W") &
done
wait
Failed=0
for ((W = 0; W < Workers; W++)); do
  Failed=$((Failed + $(cat "$Top/worker-$W/failed" 2>/dev/null || echo "$Count")))
done
reached() { cat "$Top"/worker-*/reached 2>/dev/null | grep -c "^$1\$" || true; }
echo "$((Count - Failed)) of $Count sessions replayed the same, $(reached beside) of them" \
  "from the files another session left; $(reached saved) ended with a saved game" \
  "(saved there or before), $(reached ranked) with a table not the default," \
  "$(reached pictured) took pictures; ended by" \
  "Ctrl+C $(reached 'ending 0'), SIGTERM $(reached 'ending 1'), the close button" \
  "$(reached 'ending 2'), ESC and then Ctrl+C $(reached 'ending 3'), the program itself" \
  "$((Count - Failed - $(reached 'ending [0-3]')))"
[ "$Failed" = 0 ]
