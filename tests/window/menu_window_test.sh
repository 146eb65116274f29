#!/usr/bin/env bash
# The game in its real window on a virtual X server: the main menu's red bar is seen on
# row 5, moves to row 6 with DOWN, and ESC ends the program with status 0. Keys go in
# through xdotool and the picture comes back from the X server, not from our renderer.
#
#   menu_window_test.sh STAVREK_BINARY SCRATCH_DIR
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  Binary=$1
  Scratch=$2
  for Tool in xvfb-run xdotool xwd convert; do
    command -v "$Tool" >/dev/null || { echo "missing $Tool (tools/dev installs it)" >&2; exit 1; }
  done
  mkdir -p "$Scratch"
  Dir=$(mktemp -d "$Scratch/window-XXXXXX")
  trap 'rm -rf "$Dir"' EXIT
  # The game keeps its files beside itself: a link in a folder of its own.
  ln "$Binary" "$Dir/stavrek" 2>/dev/null || cp "$Binary" "$Dir/stavrek"
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$0" --inside "$Dir"
  exit $?
fi

Dir=$2
cd "$Dir"
unset STAVREK_SCRIPT STAVREK_TONES
# In the sanitizer build: the X, D-Bus and GL libraries keep memory to the end, some of
# it in drivers already unloaded and so beyond any suppression; memory errors are still
# caught, and the scripted console's tests look for leaks in our own code.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
./stavrek 2>stderr.txt &
Game=$!

fail() {
  echo "FAIL: $*" >&2
  cat stderr.txt >&2 || true
  kill "$Game" 2>/dev/null || true
  exit 1
}

Window=
for _ in $(seq 100); do
  Window=$(xdotool search --name '^Stavrek$' 2>/dev/null | head -n 1) && [ -n "$Window" ] && break
  kill -0 "$Game" 2>/dev/null || fail "the game ended before its window opened"
  sleep 0.1
done
[ -n "$Window" ] || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$Window")"
# Without a window manager the keyboard goes where the input focus is set.
xdotool windowfocus --sync "$Window"
xdotool mousemove --window "$Window" 10 10

# The picture fills the largest 4:3 part of the window, centred.
if [ $((WIDTH * 3)) -ge $((HEIGHT * 4)) ]; then
  PicH=$HEIGHT
  PicW=$((HEIGHT * 4 / 3))
else
  PicW=$WIDTH
  PicH=$((WIDTH * 3 / 4))
fi
PicX=$(((WIDTH - PicW) / 2))
PicY=$(((HEIGHT - PicH) / 2))

# The text rows whose cell at column 3 (blank in every menu row) is red, 170,0,0.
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
  for _ in $(seq 50); do
    Got=$(red_rows)
    [ "$Got" = "$Want" ] && return 0
    sleep 0.1
  done
  fail "red bar on rows '$Got', wanted '$Want'"
}

wait_for_bar "5 "
xdotool key Down
wait_for_bar "6 "
xdotool key Escape

Status=0
for _ in $(seq 100); do
  kill -0 "$Game" 2>/dev/null || break
  sleep 0.1
done
wait "$Game" || Status=$?
[ "$Status" -eq 0 ] || fail "exit status $Status after ESC"
echo "window test passed"
