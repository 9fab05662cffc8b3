#!/bin/sh
# Runs a command under an X server of its own: Xvfb picks a free display number itself
# (-displayfd), so suites that start servers at the same moment never take the same one,
# and the server is gone when the command ends. Usage: with-xserver.sh COMMAND [ARG...]
# The screen is 1280 x 1024 at 24 bits unless CORVANE_XVFB_SCREEN names another (1024x768x24).
#
# The server does not reset when its last client leaves (-noreset): a test's clients come and
# go all the time (each xdotool call is one), and a program starting during a reset met a
# server rebuilding itself. When the command fails, the server's fate is told: still there,
# or ended, with its own last words.
command -v Xvfb >/dev/null || { echo "Xvfb is missing: install the Debian package xvfb" >&2; exit 1; }
numberfile=$(mktemp) || exit 1
serverlog=$(mktemp) || exit 1
Xvfb -displayfd 5 -screen 0 "${CORVANE_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 5>"$numberfile" 2>"$serverlog" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -f "$numberfile" "$serverlog"
}
trap cleanup EXIT
# A signal ends this script too: the command must not go on without its server.
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM
# The server writes its number once it accepts clients (within two minutes, on a loaded machine
# too).
tries=0
while [ ! -s "$numberfile" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 1200 ]; then
    echo "the X server did not start:" >&2
    tail -n 20 "$serverlog" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
DISPLAY=:$(tr -d '[:space:]' <"$numberfile")
export DISPLAY
# A client must get through before the command starts: a server that stops answering at
# once is reported here, by name, rather than as the command's own failure.
if command -v xdpyinfo >/dev/null; then
  tries=0
  until xdpyinfo >/dev/null 2>&1; do
    if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 600 ]; then
      echo "the X server on $DISPLAY does not answer" >&2
      exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
  done
fi
"$@"
status=$?
if [ "$status" -ne 0 ]; then
  if kill -0 "$server" 2>/dev/null; then
    echo "with-xserver.sh: the X server on $DISPLAY was still running when the command failed" >&2
  else
    echo "with-xserver.sh: the X server on $DISPLAY ended while the command ran; it said:" >&2
    tail -n 20 "$serverlog" >&2
  fi
fi
exit "$status"
