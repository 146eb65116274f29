#!/usr/bin/env bash

# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# The game in its window on a virtual X server of its own, measured from outside, on
# each drawing path in turn (SDL_RENDER_DRIVER unset, software, opengl) and for each
# binary given, side by side in one run:
#   - CPU: the share of one core that the game (all its threads) and this run's own
#     X server use over SECONDS, per scene, reached by xdotool key names from the menu;
#   - key to picture: in the play loop, from an XTest key event to the first change of
#     the window's picture (window_probe latency), in milliseconds;
#   - start and end: the time to the first drawn menu, the resident memory then, and
#     the time from a SIGTERM sent at once to the end (window_probe start).
#
#   bench/window_cpu.sh [-b BINARY]... [-t SECONDS] [-n STARTS] [-k KEYS] [-p PATHS] [SCENE...]
# PATHS is a comma-separated list of default, software and opengl (all three unless
# given, only default when scenes are). A SCENE is LABEL:KEYS, as "hall of fame:Down Down
# Return"; given scenes are measured for CPU alone, in place of the whole set. Goals: menu at most 0.1% of a core, twinkling at most 1.5%, the play loop's
# wait at most 1%, a key every 100 ms at most 2%; a key's change within one display
# frame at the median and 1.5 at the 99th percentile; the first menu within 40 ms, at
# most 25 MiB on the CPU path; the end within 100 ms of a SIGTERM. SDL_AUDIODRIVER is
# dummy unless set.
set -euo pipefail
cd "$(dirname "$0")/.."
Root=$PWD

Binaries=()
Seconds=10
Starts=20
Keys=60
Paths=default,software,opengl
while getopts b:t:n:k:p: Opt; do
  case $Opt in
  b) Binaries+=("$OPTARG") ;;
  t) Seconds=$OPTARG ;;
  n) Starts=$OPTARG ;;
  k) Keys=$OPTARG ;;
  p) Paths=$OPTARG ;;
  *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
Scenes=("$@")
if [ ${#Scenes[@]} -gt 0 ] && [ "$Paths" = default,software,opengl ]; then Paths=default; fi
[ ${#Binaries[@]} -gt 0 ] || Binaries=(build/stavrek)
Probe=$Root/build/window_probe
for B in "${Binaries[@]}"; do [ -x "$B" ] || { echo "no $B; build first" >&2; exit 1; }; done
[ -x "$Probe" ] || { echo "no $Probe (needs libxtst-dev); build first" >&2; exit 1; }

source "$Root/tools/x11/xserver.sh"
Dir=$(mktemp -d)
Game=
cleanup() {
  [ -n "$Game" ] && kill -9 "$Game" 2>/dev/null
  stop_xserver
  rm -rf "$Dir"
}
trap cleanup EXIT
unset STAVREK_SCRIPT STAVREK_TONES
# A sound device that is always there, as on a desktop with a sound card; without one,
# SDL may pick a driver that writes the sound to a file.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
start_xserver 1920x1080 "$Dir" || exit 1

# Nanoseconds on the CPU, all threads together.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }

# Starts the game in the current folder and waits for its window: Window.
start_game() {
  ./stavrek >/dev/null 2>&1 &
  Game=$!
  Window=
  for _ in $(seq 200); do
    Window=$(xdotool search --onlyvisible --name '^Stavrek' 2>/dev/null | head -n 1) && [ -n "$Window" ] && break
    sleep 0.05
  done
  [ -n "$Window" ] || { echo "no window" >&2; exit 1; }
  xdotool windowfocus --sync "$Window"
}

# Ends the game; one that does not end within 3 s of a SIGTERM is killed, and counted.
Hung=0
end_game() {
  kill "$Game" 2>/dev/null || true
  for _ in $(seq 60); do kill -0 "$Game" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$Game" 2>/dev/null; then
    kill -9 "$Game" 2>/dev/null || true
    Hung=$((Hung + 1))
    echo "  (a game did not end within 3 s of SIGTERM; killed)"
  fi
  wait "$Game" 2>/dev/null || true
  Game=
}

# scene LABEL KEYS [WHILE]: CPU of the game and the server over Seconds, after KEYS;
# WHILE, when given, is a key name sent every 100 ms while measuring (in turn with its
# opposite, so that the block moves to and fro).
scene() {
  local Label=$1 Keys=$2 While=${3:-}
  start_game
  for Key in $Keys; do
    xdotool key "$Key"
    sleep 0.3
  done
  sleep 2 # let it settle
  local Sender=
  if [ -n "$While" ]; then
    (while :; do xdotool key --window "$Window" Right; sleep 0.1; xdotool key --window "$Window" Left; sleep 0.1; done) &
    Sender=$!
  fi
  local G0 S0 T0 G1 S1 T1
  G0=$(cpu_ns "$Game")
  S0=$(cpu_ns "$XServer")
  T0=$(date +%s%N)
  sleep "$Seconds"
  G1=$(cpu_ns "$Game")
  S1=$(cpu_ns "$XServer")
  T1=$(date +%s%N)
  [ -n "$Sender" ] && { kill "$Sender"; wait "$Sender" 2>/dev/null || true; }
  end_game
  awk -v l="$Label" -v g=$((G1 - G0)) -v s=$((S1 - S0)) -v ns=$((T1 - T0)) \
    'BEGIN { printf "  %-32s %8.2f%% %8.2f%%\n", l, 100 * g / ns, 100 * s / ns }'
}

for Binary in "${Binaries[@]}"; do
  rm -f "$Dir/stavrek" "$Dir"/STAVREK.* "$Dir"/*.png
  ln "$Binary" "$Dir/stavrek" 2>/dev/null || cp "$Binary" "$Dir/stavrek"
  for Path in ${Paths//,/ }; do
    (
      cd "$Dir"
      if [ "$Path" = default ]; then unset SDL_RENDER_DRIVER; else export SDL_RENDER_DRIVER=$Path; fi
      echo "$Binary, path $Path"
      printf '  %-32s %9s %9s\n' scene game server
      if [ ${#Scenes[@]} -gt 0 ]; then
        for Scene in "${Scenes[@]}"; do scene "${Scene%%:*}" "${Scene#*:}"; done
        exit 0
      fi
      scene "main menu" ""
      scene "Options, waiting for a key" "Down Return"
      scene "Hall of Fame, twinkling" "Down Down Return"
      scene "help page, twinkling" "Down Down Down Return"
      scene "the play loop's wait" "Return"
      scene "play, a key every 100 ms" "Return" yes
      start_game
      xdotool key Return
      sleep 1
      read -r Median P99 Most < <("$Probe" latency "$Window" "$Keys") || true
      end_game
      echo "  key to picture, ms: median $Median, 99th percentile $P99, largest $Most ($Keys keys)"
      read -r Menu MenuMost MenuLate Memory End EndMost EndLate BadStatus < <("$Probe" start "$Starts" ./stavrek) || true
      echo "  first drawn menu, ms: median $Menu, largest $MenuMost, $MenuLate of $Starts over 40 ms"
      echo "  resident at the menu: median $Memory MiB"
      echo "  SIGTERM to the end, ms: median $End, largest $EndMost, $EndLate of $Starts over 100 ms, $BadStatus without status 255"
    )
  done
done
