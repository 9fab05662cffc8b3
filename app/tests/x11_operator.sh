#!/bin/bash
# The operator at Corvane's main window on a real X server, with real key auto-repeat:
#   held-key  Reset by the emergency button, then Right held for about a second with
#             auto-repeat on: the X reading rises while it is held and stands still
#             after it is let go (one jog, stopped at the release).
#   path      Reset by the emergency button, X and Y jogged by the arrows, X, Y and Z
#             zeroed by their buttons, Enter, "G0 X10 Y10", Enter: X and Y read 10.
# The readings are taken from the screen as the operator takes them: the DRO's region of
# a screenshot of the window, read by an OCR program (tesseract). Every step leaves a
# screenshot. Usage: x11_operator.sh PROGRAM_FOLDER PROFILE MODE [SCRATCH_FOLDER] (run
# under tools/with-xserver.sh; PROFILE is the demo mill profile as shipped, since the one in
# the program folder is the machine's own and may have been changed by an earlier session;
# the scratch folder defaults to $CORVANE_TEST_SCRATCH/x11-MODE).
set -u
program=$1
profile=$2
mode=$3
scratch=${4:-${CORVANE_TEST_SCRATCH:?no scratch folder}/x11-$mode}
shots=$scratch/screenshots
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in xdotool xset xwininfo import convert tesseract; do
  command -v $tool >/dev/null || fail "$tool is missing (packages xdotool, x11-xserver-utils, x11-utils, imagemagick, tesseract-ocr)"
done
[ -n "${DISPLAY:-}" ] || fail "no X display: run under tools/with-xserver.sh (package xvfb)"
unset QT_QPA_PLATFORM

folder=$scratch/Corvane
rm -rf "$folder" "$shots" "$scratch/home"
mkdir -p "$shots" "$scratch/home/run"
# A home and a runtime folder of its own: Corvane allows one instance per runtime folder,
# and the other tests on X servers run at the same time.
chmod 700 "$scratch/home/run"
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local \
  XDG_CACHE_HOME=$scratch/home/.cache XDG_RUNTIME_DIR=$scratch/home/run
cp -r "$program" "$folder"
rm -rf "$folder/xmlbackups"
cp "$profile" "$folder/Vexa3Mill.xml"
# The legal notice has been agreed to on this machine.
sed -i 's|<Syskey1>0</Syskey1>|<Syskey1>1</Syskey1>|' "$folder/Vexa3Mill.xml"
grep -q '<JogActive>1</JogActive>' "$folder/Vexa3Mill.xml" || fail "the demo profile does not jog by keys"

# Key auto-repeat as on an operator's desk: a held key sends press/release pairs.
xset r on
xset r rate 250 30

cd "$folder"
./corvane /p Vexa3Mill >"$scratch/corvane.out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT

frame=
for _ in $(seq 600); do
  kill -0 $pid 2>/dev/null || fail "Corvane ended at its start: $(cat "$scratch/corvane.out")"
  frame=$(xdotool search --limit 1 --name '^Corvane CNC Controller$' 2>/dev/null | head -1)
  [ -n "$frame" ] && break
  sleep 0.1
done
[ -n "$frame" ] || fail "no main window"
for _ in $(seq 300); do
  xdotool search --name '^Corvane Splash$' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --name '^Corvane Splash$' >/dev/null 2>&1 && fail "the splash stayed"

# Where the screen set's view coordinates start inside the frame: the screen set is 1024
# x 768 and the view fills the frame below its menu bar, so the view's top is the frame's
# height less 768 (no status bar below it) and its left edge is the frame's.
width=$(xwininfo -id "$frame" | awk '/Width:/ {print $2}')
height=$(xwininfo -id "$frame" | awk '/Height:/ {print $2}')
[ "$width" -ge 1024 ] && [ "$height" -gt 768 ] || fail "the frame is ${width}x$height, too small for the screen set"
top=$((height - 768))

shot() { import -window "$frame" "$shots/$1.png"; }
# Clicks at a point given in view coordinates.
click() {
  xdotool mousemove --window "$frame" $(($1)) $(($2 + top)) click 1
}
# The text a DRO shows, read from a fresh screenshot: its view rectangle LEFT TOP RIGHT BOTTOM.
read_dro() {
  local file=$scratch/dro.png
  import -window "$frame" -crop "$(($3 - $1))x$(($4 - $2))+$1+$(($2 + top))" +repage "$file" 2>/dev/null || return 1
  ocr "$file"
}
ocr() {
  convert "$1" -colorspace Gray -resize 300% -negate -normalize "$scratch/dro-ocr.png" 2>/dev/null || return 1
  # One thread: on a busy machine the reader's worker threads mostly wait for each other.
  OMP_THREAD_LIMIT=1 tesseract "$scratch/dro-ocr.png" - --psm 7 -c tessedit_char_whitelist=0123456789.+- 2>/dev/null | tr -d '[:space:]'
}
# The work X and Y DROs of page 1.
dro_x() { read_dro 48 60 268 104; }
dro_y() { read_dro 48 116 268 160; }
# A reading that two screenshots in a row agree on (the number is moving otherwise).
still() {
  local a b
  for _ in $(seq 60); do
    a=$($1)
    sleep 0.5
    b=$($1)
    if [ -n "$a" ] && [ "$a" = "$b" ]; then
      echo "$a"
      return 0
    fi
  done
  return 1
}
number() { [[ $1 =~ ^[+-]?[0-9]+\.[0-9]+$ ]]; }
# A > B as numbers.
greater() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 > b + 0) }'; }
equal() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 == b + 0) }'; }

sleep 1
xdotool windowactivate --sync "$frame" 2>/dev/null || xdotool windowfocus --sync "$frame"
shot start

# Reset by the emergency button; the emergency LED (page 1, 752,690) goes from its bright
# frame to its dark one.
led_lit() {
  import -window "$frame" -crop "24x24+752+$((690 + top))" +repage "$scratch/led.png" 2>/dev/null
  convert "$scratch/led.png" -resize 1x1\! -format '%[fx:g>0.65?1:0]' info:
}
for _ in $(seq 300); do
  [ "$(led_lit)" = 1 ] && break
  sleep 0.1
done
[ "$(led_lit)" = 1 ] || fail "the emergency LED is not lit at the start"
click 526 708
for _ in $(seq 300); do
  [ "$(led_lit)" = 0 ] && break
  sleep 0.1
done
[ "$(led_lit)" = 0 ] || { shot reset-failed; fail "Reset by the emergency button did not end the emergency"; }
shot reset
# Keys reach the view: a click on an empty spot of it (between the G-code list and the
# tool path) gives it the focus without starting any entry.
click 590 300

x0=$(still dro_x) || fail "no steady X reading before the jog"
number "$x0" || fail "the X DRO reads \"$x0\" before the jog"

hold() {
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
}

case $mode in
held-key)
  began=$(date +%s.%N)
  xdotool keydown Right
  sleep 0.5
  import -window "$frame" -crop "220x44+48+$((60 + top))" +repage "$scratch/held.png"
  sleep 0.5
  xdotool keyup Right
  ended=$(date +%s.%N)
  shot holding
  during=$(ocr "$scratch/held.png")
  x1=$(still dro_x) || { shot moving; fail "X did not stop after Right was let go"; }
  shot released
  number "$x1" || fail "the X DRO reads \"$x1\" after the jog"
  greater "$x1" "$x0" || fail "X did not rise: $x0 before, $x1 after"
  if number "$during" && ! greater "$during" "$x0"; then fail "X had not risen while Right was held ($x0, then $during)"; fi
  # It stays stopped: no repeat left a jog running.
  sleep 3
  x2=$(still dro_x) || fail "X moved again"
  shot later
  equal "$x2" "$x1" || fail "X went on moving after the release: $x1, then $x2"
  # The profile jogs X at 25 units/s at its jog speed of 50 %: the distance is bounded by
  # the time the key was down (twice over, for a loaded machine), not by how long the
  # program took to notice the release.
  bound=$(awk -v a="$began" -v b="$ended" 'BEGIN { print 2 * 12.5 * (b - a) + 2 }')
  greater "$x1" "$(awk -v a="$x0" -v d="$bound" 'BEGIN { print a + d }')" &&
    fail "X ran on after the release: $x0 to $x1 for a key held $(awk -v a="$began" -v b="$ended" 'BEGIN { print b - a }') s"
  echo "X read $x0, $during while Right was held, $x1 after, $x2 three seconds later"
  ;;
path)
  y0=$(still dro_y) || fail "no steady Y reading"
  hold Right 0.6
  x1=$(still dro_x) || fail "X did not stop"
  greater "$x1" "$x0" || fail "X did not rise: $x0, then $x1"
  shot jogged-x
  hold Up 0.6
  y1=$(still dro_y) || fail "Y did not stop"
  greater "$y1" "$y0" || fail "Y did not rise: $y0, then $y1"
  shot jogged-y
  # Zero X, Y and Z: the buttons beside their DROs.
  click 535 82
  click 535 138
  click 535 194
  for _ in $(seq 60); do
    equal "$(dro_x)" 0 && equal "$(dro_y)" 0 && break
    sleep 0.5
  done
  equal "$(dro_x)" 0 && equal "$(dro_y)" 0 || { shot zero-failed; fail "X and Y did not read 0 after zeroing"; }
  shot zeroed
  # Enter opens the MDI line, the block goes in, Enter runs it.
  xdotool key Return
  sleep 1
  shot mdi-open
  xdotool type --delay 50 "G0 X10 Y10"
  shot mdi-typed
  xdotool key Return
  for _ in $(seq 60); do
    x=$(still dro_x)
    y=$(still dro_y)
    number "$x" && number "$y" && equal "$x" 10 && equal "$y" 10 && break
  done
  shot moved
  equal "$x" 10 && equal "$y" 10 || fail "after G0 X10 Y10 the DROs read X \"$x\", Y \"$y\""
  echo "X read $x0, $x1 after the jog, 0 after zeroing, $x after the MDI block; Y $y0, $y1, 0, $y"
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "passed; screenshots in $shots"
