#!/usr/bin/env bash

# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Recordings played back in the real window (STAVREK_REPLAY) on a virtual X server:
#   - every session of the corpus, all at once, ends with the corpus's table, saved game,
#     last text screen and state, byte for byte, at its recorded pace, while the player's
#     keys (other than ESC) go to one of the windows and change nothing;
#   - ESC twice stops a replay at once with the status of a break, and a recording of the
#     replay says so.
#
#   replay_test.sh STAVREK_BINARY RECORDINGS_DIR SCRATCH_DIR
set -euo pipefail

Binary=$1
Recordings=$2
Scratch=$3
source "$(dirname "$0")/../../tools/x11/xserver.sh"
require_tools Xvfb xdotool
mkdir -p "$Scratch"
Dir=$(mktemp -d "$Scratch/replay-XXXXXX")
Games=()
cleanup() {
  for G in "${Games[@]}"; do kill -9 "$G" 2>/dev/null || true; done
  stop_xserver
  rm -rf "$Dir"
}
trap cleanup EXIT
require_xserver "$Dir"
unset STAVREK_SCRIPT STAVREK_TONES STAVREK_CLOCK STAVREK_RECORD
export SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
start_xserver 800x600 "$Dir"
Failed=0
fail() {
  echo "FAIL: $*" >&2
  Failed=$((Failed + 1))
}

# Starts a replay of $2 in folder $1 (made here), its process id in Game.
start_replay() {
  local Folder=$1 Script=$2
  mkdir -p "$Folder"
  ln "$Binary" "$Folder/stavrek" 2>/dev/null || cp "$Binary" "$Folder/stavrek"
  cp "$Script" "$Folder/replay.txt"
  (cd "$Folder" && exec env STAVREK_REPLAY=replay.txt ${3:+STAVREK_RECORD=$3} ./stavrek \
    2>stderr.txt) &
  Game=$!
  Games+=("$Game")
}

# The corpus, each with the end's dumps after its clock line.
Names=()
Pids=()
for Session in "$Recordings"/*/; do
  Name=$(basename "$Session")
  { head -n 1 "$Session/session.txt"
    printf 'atexit text screen.txt\natexit state state.txt\n'
    tail -n +2 "$Session/session.txt"; } >"$Dir/$Name.txt"
  start_replay "$Dir/$Name" "$Dir/$Name.txt"
  Names+=("$Name")
  Pids+=("$Game")
done
# The player's keys, into the window of the longest session.
Window=$(find_window "${Pids[7]}")
if [ -n "$Window" ]; then
  xdotool windowfocus --sync "$Window"
  xdotool key --delay 80 Return space Down Right ctrl+c F1 y n Return Up Left BackSpace a z
else
  fail "no window for ${Names[7]}"
fi
for I in "${!Names[@]}"; do
  Name=${Names[$I]}
  Status=0
  wait "${Pids[$I]}" || Status=$?
  Want=$(sed -n 's/^# the end: status \([0-9]*\)$/\1/p' "$Recordings/$Name/session.txt")
  [ "$Status" = "$Want" ] || fail "$Name: status $Status, recorded $Want"
  for F in STAVREK.HSC STATE.STV screen.txt state.txt; do
    if [ -e "$Recordings/$Name/$F" ] || [ -e "$Dir/$Name/$F" ]; then
      cmp -s "$Recordings/$Name/$F" "$Dir/$Name/$F" || fail "$Name: $F differs"
    fi
  done
done

# ESC twice: the longest session stopped a moment after it starts.
# A recording that carries its files: replayed from an empty folder, the window lays them
# out and ends with what the scripted console ends with; beside another table it refuses to
# start, and the table stays.
Carried="$Recordings/10-name-entry/STAVREK.HSC"
{ head -n 1 "$Recordings/02-level-1/session.txt"
  echo "file STAVREK.HSC $(base64 -w 0 "$Carried")"
  tail -n +2 "$Recordings/02-level-1/session.txt"; } >"$Dir/carried.txt"
mkdir -p "$Dir/console"
ln "$Binary" "$Dir/console/stavrek" 2>/dev/null || cp "$Binary" "$Dir/console/stavrek"
(cd "$Dir/console" && STAVREK_SCRIPT=../carried.txt ./stavrek 2>/dev/null) || true
start_replay "$Dir/carried" "$Dir/carried.txt"
wait "$Game" || true
cmp -s "$Dir/console/STAVREK.HSC" "$Dir/carried/STAVREK.HSC" ||
  fail "a recording's table replayed in the window differs from the console's"
mkdir -p "$Dir/beside"
echo "the player's own" >"$Dir/beside/STAVREK.HSC"
start_replay "$Dir/beside" "$Dir/carried.txt"
Status=0
wait "$Game" || Status=$?
[ "$Status" = 2 ] || fail "a replay beside another table ended with status $Status, not 2"
grep -q "replay it in an empty folder" "$Dir/beside/stderr.txt" ||
  fail "a replay beside another table does not say why it did not start"
[ "$(cat "$Dir/beside/STAVREK.HSC")" = "the player's own" ] ||
  fail "a replay beside another table replaced it"

start_replay "$Dir/stopped" "$Recordings/08-block-timer/session.txt" again.txt
Window=$(find_window "$Game")
if [ -n "$Window" ]; then
  xdotool windowfocus --sync "$Window"
  sleep 0.5
  Started=$(date +%s%N)
  xdotool key Escape sleep 0.2 key Escape
  Status=0
  wait "$Game" || Status=$?
  Took=$((($(date +%s%N) - Started) / 1000000))
  [ "$Status" = 255 ] || fail "a replay stopped with ESC twice ended with status $Status"
  [ "$Took" -lt 3000 ] || fail "a replay stopped with ESC twice took $Took ms to end"
  grep -qx '# the replay was stopped' "$Dir/stopped/again.txt" ||
    fail "the recording of a stopped replay does not say so"
else
  fail "no window for the replay to stop"
fi

[ "$Failed" = 0 ] && echo "the corpus replayed the same in the window, and a recording's files;" \
  "ESC twice stopped a replay"
[ "$Failed" = 0 ]
