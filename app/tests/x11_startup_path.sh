#!/bin/bash
# Corvane on a real X server, started as scripts/run.sh starts it: "/pt Vexa3Mill GCode/Demo.tap".
# Before any button is pressed the tool-path view shows the demo's path in the path's own colours
# (feed moves blue, arcs in the arc colour, rapids red). Then, after Reset, the "Tool Path" button
# (OEM code 132) switches the display off: its LED goes dark, "G0 X30 Y25" on the MDI line moves
# the machine (the DROs read it) and the view's picture stays as it was, pixel for pixel. Pressed
# again, the LED lights and the view draws anew, the tool where it now stands. Every step leaves
# a screenshot. Usage: x11_startup_path.sh PROGRAM_FOLDER PROFILE [SCRATCH_FOLDER] (run under
# tools/with-xserver.sh; PROFILE is the demo mill profile as shipped; the scratch folder defaults
# to $CORVANE_TEST_SCRATCH/x11-startup-path). On a failure the screenshots are copied to
# $CORVANE_KEPT_SCREENSHOTS when it is set.
set -u
program=$1
profile=$2
scratch=${3:-${CORVANE_TEST_SCRATCH:?no scratch folder}/x11-startup-path}
shots=$scratch/screenshots
. "$(dirname "$0")/x11_screen.sh"
check_tools
start_corvane /pt Vexa3Mill GCode/Demo.tap
shot start

# The tool-path view of page 1; and the pixels of one colour (within FUZZ) where the demo's
# pocket is drawn, away from the cross-hair at the program's origin and from the compass, whose
# lines share the path's colours. Every pixel not near the colour turns black first, so white
# (the highlight, the texts) counts for nothing.
view_picture() { grab 600 60 1016 400 "$1"; }
count_colour() {
  grab 740 136 900 276 "$scratch/pocket.png" || { echo 0; return; }
  convert "$scratch/pocket.png" -alpha off -fuzz "$2" -fill black +opaque "$1" -fill white -opaque "$1" \
    -format '%[fx:round(mean*w*h)]' info:
}
log() { echo "$*" | tee -a "$scratch/session.log"; }

# 1. Nothing pressed: the program named on the command line is drawn.
feed=0 arc=0 rapid=0
feed_drawn() {
  feed=$(count_colour 'rgb(0,0,255)' 10%)
  [ "$feed" -gt 200 ]
}
wait_for "" feed_drawn
arc=$(count_colour 'rgb(179,51,179)' 10%)
rapid=$(count_colour 'rgb(255,0,0)' 10%)
shot drawn
log "drawn at the start: $feed feed, $arc arc and $rapid rapid pixels"
[ "$feed" -gt 200 ] || fail "Demo.tap is not drawn at the start ($feed feed-coloured pixels)"
[ "$arc" -gt 50 ] || fail "the demo's arcs are not drawn at the start ($arc arc-coloured pixels)"
[ "$rapid" -gt 30 ] || fail "the demo's rapids are not drawn at the start ($rapid rapid-coloured pixels)"

# 2. Reset; the display is on (its LED lit) and the view stands still.
reset_emergency
wait_led 928 690 1 || { shot led-dark; fail "the tool-path LED is dark with the display on"; }
click 590 300
# The view's picture into FILE once two pictures half a second apart agree.
same_twice() {
  local a=$scratch/steady-a.png b=$scratch/steady-b.png
  view_picture "$a"
  sleep 0.5
  view_picture "$b"
  [ "$(compare -metric AE "$a" "$b" null: 2>&1)" = 0 ] && cp "$b" "$1"
}
steady() { wait_for "" same_twice "$1"; }
steady "$scratch/before.png" || fail "the view does not stand still after Reset"
shot before-off

# 3. "Tool Path" switches the display off; the machine moves, the picture does not.
click 860 702
wait_led 928 690 0 || { shot led-lit; fail "the tool-path LED stayed lit after Tool Path"; }
shot off
click 590 300
mdi "G0 X30 Y25"
wait_xy 30 25
shot moved-off
equal "$x" 30 && equal "$y" 25 || fail "after G0 X30 Y25 the DROs read X \"$x\", Y \"$y\""
view_picture "$scratch/while-off.png"
changed=$(compare -metric AE "$scratch/before.png" "$scratch/while-off.png" "$scratch/diff-off.png" 2>&1)
log "with the display off, $changed pixels of the view changed during the move"
[ "$changed" = 0 ] || fail "the view was repainted with the display off ($changed pixels changed)"

# 4. On again: the LED lights and the view draws the picture anew, the path with it.
click 860 702
wait_led 928 690 1 || { shot led-dark-again; fail "the tool-path LED stayed dark after Tool Path again"; }
drawn_anew() {
  view_picture "$scratch/on-again.png"
  changed=$(compare -metric AE "$scratch/while-off.png" "$scratch/on-again.png" null: 2>&1)
  [ "$changed" -gt 50 ] 2>/dev/null
}
wait_for "" drawn_anew
shot on-again
log "switched on again, $changed pixels of the view changed"
[ "$changed" -gt 50 ] 2>/dev/null || fail "the view did not draw again when switched on ($changed pixels changed)"
feed=$(count_colour 'rgb(0,0,255)' 10%)
[ "$feed" -gt 200 ] || fail "the path is gone after the display came back ($feed feed-coloured pixels)"
echo "passed; screenshots in $shots"
