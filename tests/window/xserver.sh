# A virtual X server of one's own, for the window tests and the window benchmark.
# Sourced. The server picks a free display number itself and says which once it accepts
# connections (-displayfd), so two runs can never share a display or connect early, as
# they could with a number chosen beforehand from the lock files in /tmp.
#
#   start_xserver WIDTHxHEIGHT DIR   sets DISPLAY and XServer (its process id)
#   stop_xserver

start_xserver() {
  local Size=$1 Dir=$2 Number=
  rm -f "$Dir/xserver.display"
  # No -auth: only local clients may connect, over the server's own socket.
  Xvfb -displayfd 9 -screen 0 "${Size}x24" -nolisten tcp -noreset \
    9>"$Dir/xserver.display" 2>"$Dir/xserver.log" &
  XServer=$!
  for _ in $(seq 600); do
    # The number is written with a newline once the server is ready.
    if read -r Number <"$Dir/xserver.display" 2>/dev/null && [ -n "$Number" ]; then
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
