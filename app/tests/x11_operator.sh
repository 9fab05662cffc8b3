#!/bin/bash
# The operator at Corvane's main window on a real X server, with real key auto-repeat:
#   held-key  Reset by the emergency button, then Right held with auto-repeat on until X
#             is seen moving and half a second longer: the X reading rises while it is held
#             and stands still after it is let go (one jog, stopped at the release).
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
# The path jogs at a tenth of the shipped speed: however long the program takes to see a key, the
# move after the zeroing stays inside the soft limits. The held key jogs at the shipped speed.
[ "$mode" = path ] && jog_speed=5
. "$(dirname "$0")/x11_screen.sh"
check_tools
start_corvane
shot start

reset_emergency
shot reset
# Keys reach the view: a click on an empty spot of it (between the G-code list and the
# tool path) gives it the focus without starting any entry.
click 590 300

x0=$(still dro_x) || fail "no steady X reading before the jog"
number "$x0" || fail "the X DRO reads \"$x0\" before the jog"

case $mode in
held-key)
  # The key repeats itself while it is held, as on an operator's keyboard.
  xset r on
  xset r rate 250 30
  dro_picture x "$scratch/before.png"
  began=$(date +%s.%N)
  xdotool keydown Right
  # Held until X is seen moving, then a little longer, so that the key repeats meanwhile.
  wait_for "" dro_moved x "$scratch/before.png" || { xdotool keyup Right; shot still; fail "X did not move while Right was held"; }
  dro_picture x "$scratch/held.png"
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
  # Each key is held until its DRO moves.
  jog Right x || fail "X did not move while Right was held"
  x1=$(still dro_x) || fail "X did not stop"
  greater "$x1" "$x0" || fail "X did not rise: $x0, then $x1"
  shot jogged-x
  jog Up y || fail "Y did not move while Up was held"
  y1=$(still dro_y) || fail "Y did not stop"
  greater "$y1" "$y0" || fail "Y did not rise: $y0, then $y1"
  shot jogged-y
  # Zero X, Y and Z: the buttons beside their DROs.
  click 535 82
  click 535 138
  click 535 194
  xy_zero() { equal "$(dro_x)" 0 && equal "$(dro_y)" 0; }
  wait_for "" xy_zero || { shot zero-failed; fail "X and Y did not read 0 after zeroing"; }
  shot zeroed
  mdi "G0 X10 Y10"
  wait_xy 10 10
  shot moved
  equal "$x" 10 && equal "$y" 10 || fail "after G0 X10 Y10 the DROs read X \"$x\", Y \"$y\""
  echo "X read $x0, $x1 after the jog, 0 after zeroing, $x after the MDI block; Y $y0, $y1, 0, $y"
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "passed; screenshots in $shots"
