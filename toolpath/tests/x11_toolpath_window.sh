#!/bin/bash
# The mill tool-path view's picture on a real X server is the picture it rendered: the view's
# area of a screenshot of its window (ImageMagick's import) differs from the render image in
# under 1 % of its pixels. The same comparison against the render turned upside down, and with
# red and blue swapped, must fail: a picture presented with its rows flipped or its colours in
# the wrong order would be caught. Usage: x11_toolpath_window.sh HELPER [SCRATCH_FOLDER]
# (run under tools/with-xserver.sh; HELPER is the toolpath_window program; the scratch folder
# defaults to $CORVANE_TEST_SCRATCH/x11-toolpath-window).
set -u
helper=$1
scratch=${2:-${CORVANE_TEST_SCRATCH:?no scratch folder}/x11-toolpath-window}
# A failure says what the session saw (the helper's last output, the windows shown, the
# screen at the failure) before the reason.
. "$(dirname "$0")/../../tools/x-session-report.sh"
fail() {
  x_session_report "${scratch:-}" "${scratch:+$scratch/helper.out}" "${pid:-}"
  echo "FAILED: $*" >&2
  exit 1
}
for tool in import convert compare; do
  command -v $tool >/dev/null || fail "$tool is missing (package imagemagick)"
done
[ -n "${DISPLAY:-}" ] || fail "no X display: run under tools/with-xserver.sh (package xvfb)"
unset QT_QPA_PLATFORM

rm -rf "$scratch"
mkdir -p "$scratch/home/run"
chmod 700 "$scratch/home/run"
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local \
  XDG_CACHE_HOME=$scratch/home/.cache XDG_RUNTIME_DIR=$scratch/home/run

"$helper" "$scratch" >"$scratch/helper.out" 2>&1 &
pid=$!
trap 'touch "$scratch/done"; kill $pid 2>/dev/null' EXIT
# The window comes when it comes: a loaded machine may take minutes (ten at the most).
end=$((SECONDS + 600))
while [ $SECONDS -lt $end ]; do
  [ -s "$scratch/ready.txt" ] && break
  kill -0 $pid 2>/dev/null || fail "the view's window ended: $(cat "$scratch/helper.out")"
  sleep 0.1
done
[ -s "$scratch/ready.txt" ] || fail "the view's window did not come up"
read -r window x y width height <"$scratch/ready.txt"
render=$scratch/render.png
shot=$scratch/screenshot.png
import -window "$window" "$scratch/window.png" || fail "no screenshot of the window"
convert "$scratch/window.png" -crop "${width}x$height+$x+$y" +repage "$shot" || fail "the view's area could not be cut"
pixels=$((width * height))

# The number of pixels in which two pictures of the view differ.
differing() {
  compare -metric AE "$1" "$2" "$scratch/diff-$3.png" 2>&1 >/dev/null | awk '{ printf "%d", $1 }'
}
same=$(differing "$shot" "$render" render)
[ -n "$same" ] || fail "compare gave no count"
echo "screenshot against the render: $same of $pixels pixels differ"
[ $((same * 100)) -lt "$pixels" ] || fail "the view on screen is not its render: $same of $pixels pixels differ"

# The picture must be one that a fault would show: flipped rows and swapped colours differ.
convert "$render" -flip "$scratch/render-flipped.png"
convert "$render" -separate -swap 0,2 -combine "$scratch/render-swapped.png"
for kind in flipped swapped; do
  n=$(differing "$shot" "$scratch/render-$kind.png" "$kind")
  echo "screenshot against the render $kind: $n pixels differ"
  [ $((n * 100)) -ge "$pixels" ] || fail "the render $kind is as close as the render itself ($n pixels)"
done
echo "passed; pictures in $scratch"
