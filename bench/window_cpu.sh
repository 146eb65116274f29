#!/usr/bin/env bash
# CPU used by the game in its window, on a virtual X server at the default window size,
# as a share of one core. Each scene is reached by xdotool key names from the main menu
# and measured for a while once it has settled; the X server's share is shown beside
# it, since presenting a picture costs the server too.
#
#   bench/window_cpu.sh [-b BINARY] [-t SECONDS] [SCENE...]
#   SCENE is LABEL:KEYS, for example
#     menu:                        the main menu, waiting for a key
#     "hall of fame:Down Down Return"   menu item 3, a twinkling screen
#     "play:Return"                menu item 1, the play loop's wait
# Without scenes it measures the main menu. Goals: below 1% in the menu, below 5% elsewhere.
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  shift
  Seconds=$1
  Dir=$2
  shift 2
  cd "$Dir"
  # Nanoseconds on the CPU, all threads together.
  cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }
  Server=$(pgrep -n Xvfb || true)
  printf '%-24s %10s %10s\n' scene game server
  for Scene in "$@"; do
    Label=${Scene%%:*}
    Keys=${Scene#*:}
    ./stavrek 2>/dev/null &
    Game=$!
    Window=
    for _ in $(seq 100); do
      Window=$(xdotool search --onlyvisible --name '^Stavrek$' 2>/dev/null | head -n 1) && [ -n "$Window" ] && break
      sleep 0.1
    done
    [ -n "$Window" ] || { echo "no window for $Label" >&2; kill "$Game"; exit 1; }
    xdotool windowfocus --sync "$Window"
    for Key in $Keys; do
      xdotool key "$Key"
      sleep 0.3
    done
    sleep 2 # let it settle
    G0=$(cpu_ns "$Game")
    S0=$( [ -n "$Server" ] && cpu_ns "$Server" || echo 0)
    T0=$(date +%s%N)
    sleep "$Seconds"
    G1=$(cpu_ns "$Game")
    S1=$( [ -n "$Server" ] && cpu_ns "$Server" || echo 0)
    T1=$(date +%s%N)
    kill "$Game" 2>/dev/null || true
    wait "$Game" 2>/dev/null || true
    awk -v l="$Label" -v g=$((G1 - G0)) -v s=$((S1 - S0)) -v ns=$((T1 - T0)) \
      'BEGIN { printf "%-24s %9.2f%% %9.2f%%\n", l, 100 * g / ns, 100 * s / ns }'
  done
  exit 0
fi

cd "$(dirname "$0")/.."
Binary=build/stavrek
Seconds=10
while getopts b:t: Opt; do
  case $Opt in
  b) Binary=$OPTARG ;;
  t) Seconds=$OPTARG ;;
  *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- "menu:"
[ -x "$Binary" ] || { echo "no $Binary; build first" >&2; exit 1; }

Dir=$(mktemp -d)
trap 'rm -rf "$Dir"' EXIT
ln "$Binary" "$Dir/stavrek" 2>/dev/null || cp "$Binary" "$Dir/stavrek"
unset STAVREK_SCRIPT STAVREK_TONES
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$0" --inside "$Seconds" "$Dir" "$@"
