#!/bin/bash
# The machine's state as the operator sees it on a real X server, Corvane started as
# scripts/run.sh starts it ("/pt Vexa3Mill GCode/Demo.tap"):
#   - from the start the status line says that the machine is in emergency and how to leave
#     it, the emergency button is drawn, and the red LEDs beside the Ref buttons are lit;
#   - Ref X, refused in the emergency, says why;
#   - the help balloon of a right-clicked button stays while the mouse moves on, and goes with
#     the next key;
#   - Reset by the emergency button: the status line names the axes not referenced; Ref X
#     puts X's LED out;
#   - the MDI line keeps the keys after a second click on it and after a keyword that runs a
#     button code (REWIND): the next command typed runs.
# The status line and the DROs are read off screenshots by an OCR program, the LEDs by their
# pixels; every step leaves a screenshot. Usage: x11_operator_state.sh PROGRAM_FOLDER PROFILE
# [SCRATCH_FOLDER] (run under tools/with-xserver.sh; PROFILE is the demo mill profile as
# shipped; the scratch folder defaults to $CORVANE_TEST_SCRATCH/x11-state). On a failure the
# screenshots are copied to $CORVANE_KEPT_SCREENSHOTS when it is set. The program runs under
# no locale at all, as on a fresh machine without LANG.
set -u
program=$1
profile=$2
scratch=${3:-${CORVANE_TEST_SCRATCH:?no scratch folder}/x11-state}
shots=$scratch/screenshots
program_locale=
. "$(dirname "$0")/x11_screen.sh"
check_tools
start_corvane /pt Vexa3Mill GCode/Demo.tap

# Waits until the status line reads like PATTERN (an extended, case-insensitive expression,
# loose enough for the OCR); said holds the last reading.
status_says() {
  said=$(status_text)
  echo "$said" | grep -Eqi "$1"
}
wait_status() { wait_for "" status_says "$1"; }
# The LEDs beside Ref X and Ref Y, and the emergency button.
x_led() { led_on 716 428; }
y_led() { led_on 864 428; }
emergency_button() { grab 456 682 596 734 "$scratch/estop.png"; }

wait_status 'press reset|reset to cont' || { shot start; fail "the status line does not say how to leave the emergency: \"$said\""; }
shot start
echo "at the start: $said"
# The page's LEDs and pictures come with its refreshes, which a loaded machine may give after
# the status line's: each is waited for.
wait_led 752 690 1 || fail "the emergency LED is dark at the start"
wait_led 716 428 1 && wait_led 864 428 1 || { shot leds; fail "the LEDs of the axes not referenced are dark"; }
# The button's picture is a yellow plate: the area is far from the page's grey.
emergency_drawn() {
  emergency_button || return 1
  [ "$(convert "$scratch/estop.png" -resize 1x1\! -format '%[fx:(r+g)/2-b>0.3?1:0]' info:)" = 1 ]
}
wait_for "" emergency_drawn || { shot estop; fail "the emergency button is not drawn"; }

# Ref X in the emergency: refused, with the reason.
click 258 650 # Feed Hold: something else on the status line first
wait_status 'to feed' || fail "Feed Hold did not answer: \"$said\""
click 658 440
wait_status 'press reset|reset to cont' || { shot ref-refused; fail "Ref X in the emergency said nothing: \"$said\""; }
shot ref-refused

# The help balloon of Cycle Start: it stays while the mouse moves on, a key closes it. A search
# can miss a window that is there while others come and go: the balloon counts as there when
# one of three looks finds it, and as gone once three looks in a row have missed it.
balloon() { xdotool search --onlyvisible --name '^Corvane Help$' 2>/dev/null | head -1; }
balloon_shown() { [ -n "$(balloon)" ]; }
balloon_seen() {
  local look
  for look in 1 2 3; do
    balloon_shown && return 0
    sleep 0.2
  done
  return 1
}
balloon_missed=0
balloon_gone() {
  if balloon_shown; then balloon_missed=0; else balloon_missed=$((balloon_missed + 1)); fi
  [ $balloon_missed -ge 3 ]
}
xdotool mousemove --window "$frame" 82 $((650 + top)) click 3
wait_for "" balloon_shown || fail "no help balloon after a right click on Cycle Start"
xdotool mousemove --window "$frame" 300 $((200 + top))
sleep 1
xdotool mousemove --window "$frame" 320 $((240 + top))
sleep 1
import -window root "$shots/help-balloon.png"
balloon_seen || fail "the help balloon went when the mouse moved"
xdotool key shift
wait_for "" balloon_gone || fail "the help balloon stayed after a key"

# Out of the emergency: the axes not referenced are named; Ref X puts its LED out.
click 526 708
wait_led 752 690 0 || { shot reset-failed; fail "Reset by the emergency button did not end the emergency"; }
wait_status 'referenced\W+x\W+y\W+z' || { shot reset; fail "the status line does not name the axes not referenced: \"$said\""; }
shot reset
click 658 440
wait_led 716 428 0 || { shot ref-x; fail "X's LED stayed lit after Ref X"; }
[ "$(y_led)" = 1 ] || fail "Y's LED went out with X's"
wait_status 'referenced\W+y\W+z' || fail "the status line does not follow the referencing: \"$said\""
shot ref-x

# The MDI line: clicked twice, a move, a keyword, and the next move; it keeps the keys all along.
# The second click comes once the first has opened the line, and half a second later: a
# server that took both late stamps them apart all the same, never as one double click.
click 300 585
wait_for "" mdi_open || { shot mdi-shut; fail "the MDI line did not open at a click on it"; }
sleep 0.5
click 300 585
wait_for "" mdi_open || { shot mdi-shut; fail "the MDI line is shut after a second click on it"; }
# Waits until X reads V, steady: a move typed a moment ago may not have begun when the first
# reading is taken.
x_reads() { x=$(still dro_x) && equal "$x" "$1"; }
wait_x() { wait_for "" x_reads "$1"; }
xdotool type --delay 50 "G0 X5"
xdotool key Return
wait_x 5 || { shot mdi-first; fail "G0 X5 typed after a second click on the MDI line did not run (X reads \"$x\")"; }
xdotool type --delay 50 "REWIND"
xdotool key Return
wait_for "" mdi_open || { shot mdi-shut; fail "the MDI line is shut after REWIND"; }
xdotool type --delay 50 "G0 X7"
xdotool key Return
wait_x 7
shot mdi
equal "$x" 7 || fail "G0 X7 typed after REWIND on the MDI line did not run (X reads \"$x\")"
echo "the MDI line ran G0 X5, REWIND and G0 X7"
