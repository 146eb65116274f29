#!/usr/bin/env bash
# The game in its real window on a virtual X server. Keys go in through xdotool and the
# picture comes back from the X server, not from our renderer.
#   - the main menu's red bar is on row 5 and moves to row 6 with DOWN; F12 saves a
#     picture with the next free number and the menu stays as it was; ESC ends the
#     program with status 0 (Alt+Enter is left to the keyboard's unit test: fullscreen
#     needs a window manager, which this server lacks);
#   - a run-time error report stays in the window until a key, then the status is the
#     error's;
#   - closing (SDL turns a termination signal into the quit event of the close button)
#     ends the program as Ctrl+Break does, status 255, and so does Ctrl+C in the window.
#
#   window_test.sh STAVREK_BINARY SCRATCH_DIR
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  Binary=$1
  Scratch=$2
  for Tool in xvfb-run xdotool xwd convert identify; do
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
Game=

fail() {
  echo "FAIL: $*" >&2
  cat stderr.txt >&2 || true
  [ -n "$Game" ] && kill "$Game" 2>/dev/null
  exit 1
}

# Starts the game and waits for its window: Window, WIDTH, HEIGHT and the picture's
# 4:3 area PicX, PicY, PicW, PicH.
start_game() {
  ./stavrek 2>stderr.txt &
  Game=$!
  Window=
  for _ in $(seq 100); do
    Window=$(xdotool search --onlyvisible --name '^Stavrek$' 2>/dev/null | head -n 1) &&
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
  for _ in $(seq 100); do
    Got=$(red_rows)
    [ "$Got" = "$Want" ] && return 0
    sleep 0.1
  done
  fail "red bar on rows '$Got', wanted '$Want'"
}

# Waits for the game to end; its status in Status.
wait_for_end() {
  for _ in $(seq 100); do
    kill -0 "$Game" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$Game" 2>/dev/null && fail "the game did not end"
  Status=0
  wait "$Game" || Status=$?
  Game=
}

# The main menu.
start_game
wait_for_bar "5 "
xdotool key Down
wait_for_bar "6 "
xdotool key F12
for _ in $(seq 50); do [ -s stavrek-001.png ] && break; sleep 0.1; done
[ "$(identify -format %wx%h stavrek-001.png 2>/dev/null)" = 720x400 ] || fail "no 720x400 picture from F12"
xdotool key F12
for _ in $(seq 50); do [ -s stavrek-002.png ] && break; sleep 0.1; done
[ -s stavrek-002.png ] || fail "the second F12 did not take the next number"
wait_for_bar "6 "
xdotool key Escape
wait_for_end
[ "$Status" -eq 0 ] || fail "exit status $Status after ESC"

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
for _ in $(seq 50); do report_shown && break; sleep 0.1; done
report_shown || fail "no report in the window"
sleep 1
kill -0 "$Game" 2>/dev/null || fail "the window closed before a key"
xdotool key space
wait_for_end
[ "$Status" -eq 5 ] || fail "exit status $Status after the report, wanted 5"
grep -q "run-time error 5" stderr.txt || fail "no report on standard error"
rmdir STAVREK.HSC

# Closing ends the program as Ctrl+Break does, and so does Ctrl+C.
start_game
wait_for_bar "5 "
kill -TERM "$Game"
wait_for_end
[ "$Status" -eq 255 ] || fail "exit status $Status after closing, wanted 255"
start_game
wait_for_bar "5 "
xdotool key ctrl+c
wait_for_end
[ "$Status" -eq 255 ] || fail "exit status $Status after Ctrl+C, wanted 255"

echo "window test passed"
