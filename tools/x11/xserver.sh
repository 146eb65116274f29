# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# A virtual X server of one's own, for the window tests (tests/window/) and the window
# benchmark (bench/window_cpu.sh). Sourced. The server picks a free display number itself
# and says which once it accepts connections (-displayfd), so two runs can never share a
# display or connect early, as they could with a number chosen beforehand from the lock
# files in /tmp.
#
#   start_xserver WIDTHxHEIGHT DIR   sets DISPLAY and XServer (its process id)
#   stop_xserver
#   require_tools TOOL...            skips the test when one is missing
#   require_xserver DIR              skips the test when no X server starts
#   skip_test REASON                 ends the test as skipped, status 77 (CTest's
#                                    SKIP_RETURN_CODE), saying why on standard error; where
#                                    STAVREK_REQUIRE_ALL_TESTS is set (tools/dev test sets
#                                    it), as failed instead, so that no test goes untold
#   find_window PID                  prints the window of process PID once it is shown

start_xserver() {
  local Size=$1 Dir=$2 Number=
  rm -f "$Dir/xserver.display"
  # No -auth: only local clients may connect, over the server's own socket.
  Xvfb -displayfd 9 -screen 0 "${Size}x24" -nolisten tcp -noreset \
    9>"$Dir/xserver.display" 2>"$Dir/xserver.log" &
  XServer=$!
  for _ in $(seq 600); do
    # The number is written with a newline once the server is ready. The file itself may
    # not be there yet, made by the server's own start: standard error goes first.
    if read -r Number 2>/dev/null <"$Dir/xserver.display" && [ -n "$Number" ]; then
      export DISPLAY=:$Number
      return 0
    fi
    kill -0 "$XServer" 2>/dev/null || break
    sleep 0.05
  done
  echo "the X server did not start:" >&2
  cat "$Dir/xserver.log" >&2
  return 1
}

stop_xserver() {
  if [ -n "${XServer:-}" ]; then
    kill "$XServer" 2>/dev/null || true
    wait "$XServer" 2>/dev/null || true
    XServer=
  fi
}

skip_test() {
  if [ -n "${STAVREK_REQUIRE_ALL_TESTS:-}" ]; then
    echo "FAIL: $* (STAVREK_REQUIRE_ALL_TESTS is set, so this test may not skip)" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit 77
}

require_tools() {
  local Tool
  for Tool in "$@"; do
    command -v "$Tool" >/dev/null ||
      skip_test "the window's tests need $Tool, which is missing (tools/dev test installs it)"
  done
}

# A build without a display or a place for the server's socket can still build the game.
require_xserver() {
  start_xserver 320x240 "$1" ||
    skip_test "no X server starts here: $(tail -n 1 "$1/xserver.log" 2>/dev/null)"
  stop_xserver
}

# A window test's folder of its own under SCRATCH as Dir, holding the program BINARY (the
# game keeps its files beside itself, so a link in a folder of its own), entered, where an
# X server can start; at the exit the game ($Game, once set) is killed, the server
# stopped and the folder removed.
enter_window_folder() { # SCRATCH NAME BINARY
  mkdir -p "$1"
  Dir=$(cd "$(mktemp -d "$1/$2-XXXXXX")" && pwd)
  Game=
  trap leave_window_folder EXIT
  require_xserver "$Dir"
  ln "$3" "$Dir/stavrek" 2>/dev/null || cp "$3" "$Dir/stavrek"
  cd "$Dir"
}
leave_window_folder() {
  [ -n "$Game" ] && kill -9 "$Game" 2>/dev/null
  stop_xserver
  rm -rf "$Dir"
}

# Nothing when the process ends first or no window shows within 15 s.
find_window() {
  local W=
  for _ in $(seq 300); do
    W=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1) && [ -n "$W" ] && break
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  echo "$W"
}

# Waits up to TRIES twentieths of a second for the game PID to end, its exit status then in
# Status; one that has not ended by then is killed, and the call fails.
await_end() { # PID TRIES
  for _ in $(seq "$2"); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  Status=0
  if kill -0 "$1" 2>/dev/null; then
    kill -9 "$1"
    wait "$1" 2>/dev/null || true
    return 1
  fi
  wait "$1" || Status=$?
}
