#!/bin/bash
# An operator's whole session at Corvane's main window on a real X server: Demo.tap opened
# from the File menu, Reset by the emergency button, X and Y jogged by the arrow keys and Z
# down by Page Down (inside the soft limits), X, Y and Z zeroed by their buttons, "G0 X0 Y0"
# on the MDI line, then Cycle Start, and Cycle Start again at each of the program's two tool
# changes. While it runs the G-code
# list's band moves on over the lines being cut and the tool path grows a green trail; at the
# end the DROs read the program's last point, X40 Y30 Z0. The DROs, the band, the status line
# and the strip are read from screenshots by an OCR program, the trail by its colour; every
# step leaves a screenshot. Usage: x11_operator_session.sh PROGRAM_FOLDER PROFILE
# [SCRATCH_FOLDER] (run under tools/with-xserver.sh; PROFILE is the demo mill profile as
# shipped; the scratch folder defaults to $CORVANE_TEST_SCRATCH/x11-session). On a failure the
# screenshots are copied to $CORVANE_KEPT_SCREENSHOTS when it is set.
set -u
program=$1
profile=$2
scratch=${3:-${CORVANE_TEST_SCRATCH:?no scratch folder}/x11-session}
shots=$scratch/screenshots
. "$(dirname "$0")/x11_screen.sh"
check_tools
start_corvane
demo=$folder/GCode/Demo.tap
shot start

# The tool-path view's upper part (the compass sits in its lower left corner): pixels of a
# colour counted there. The path is drawn in blue, the trail in green. Every pixel not near
# the colour turns black first, so the view's white texts ("Tool:0") count for nothing.
count_colour() {
  grab 600 84 1016 320 "$scratch/path.png" || { echo 0; return; }
  convert "$scratch/path.png" -alpha off -fuzz 25% -fill black +opaque "$1" -fill white -opaque "$1" \
    -format '%[fx:round(mean*w*h)]' info:
}
# The G-code list's band: the seventh of its twelve 21-pixel rows.
band() {
  grab 14 417 560 437 "$scratch/band.png" || return 1
  ocr_text "$scratch/band.png"
}
log() { echo "$*" | tee -a "$scratch/session.log"; }

# File > Load G-Code: the menu's first item; the path typed into the file dialog.
xdotool mousemove --window "$frame" 20 10 click 1
sleep 0.5
xdotool key Down Return
# A search that meets a window closing meanwhile fails: ask again until the dialog is found.
dialog=
for _ in $(seq 300); do
  dialog=$(xdotool search --limit 1 --name '^Load G-Code$' 2>/dev/null | head -1)
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || fail "no file dialog"
shot file-dialog
xdotool windowfocus --sync "$dialog" 2>/dev/null
xdotool type --delay 20 "$demo"
xdotool key Return
# The dialog may lie over the tool path (its selection is blue too): it must be gone first.
for _ in $(seq 600); do
  xdotool search --name '^Load G-Code$' >/dev/null 2>&1 || break
  sleep 0.2
done
for _ in $(seq 600); do
  [ "$(count_colour 'rgb(0,0,255)')" -gt 200 ] && break
  sleep 0.2
done
feed=$(count_colour 'rgb(0,0,255)')
shot loaded
[ "$feed" -gt 200 ] || fail "Demo.tap's path is not drawn ($feed feed-coloured pixels)"
log "loaded: $feed feed-coloured pixels in the tool path"

xdotool windowactivate --sync "$frame" 2>/dev/null || xdotool windowfocus --sync "$frame"
reset_emergency
shot reset
# Keys reach the view after a click on an empty spot between the G-code list and the tool path.
click 590 300
x0=$(still dro_x) || fail "no steady X reading"
y0=$(still dro_y) || fail "no steady Y reading"
z0=$(still dro_z) || fail "no steady Z reading"
number "$x0" && number "$y0" && number "$z0" || fail "the DROs read \"$x0\" \"$y0\" \"$z0\" at the start"
log "reset: X $x0 Y $y0 Z $z0"

# The soft limits are X 0..300, Y 0..200, Z -120..0: right, up and down from the start stay in.
hold Right 0.6
x1=$(still dro_x) || fail "X did not stop"
greater "$x1" "$x0" || fail "X did not rise: $x0, then $x1"
shot jogged-x
hold Up 0.6
y1=$(still dro_y) || fail "Y did not stop"
greater "$y1" "$y0" || fail "Y did not rise: $y0, then $y1"
shot jogged-y
hold Next 0.6
z1=$(still dro_z) || fail "Z did not stop"
greater "$z0" "$z1" || fail "Z did not go down: $z0, then $z1"
shot jogged-z
log "jogged: X $x1 Y $y1 Z $z1"

click 535 82
click 535 138
click 535 194
for _ in $(seq 60); do
  equal "$(dro_x)" 0 && equal "$(dro_y)" 0 && equal "$(dro_z)" 0 && break
  sleep 0.5
done
equal "$(dro_x)" 0 && equal "$(dro_y)" 0 && equal "$(dro_z)" 0 || { shot zero-failed; fail "X, Y and Z did not read 0 after zeroing"; }
shot zeroed

# Enter opens the MDI line, the block goes in, Enter runs it; the tool stays where it was zeroed.
xdotool key Return
sleep 1
xdotool type --delay 50 "G0 X0 Y0"
shot mdi-typed
xdotool key Return
sleep 2
x=$(still dro_x) && y=$(still dro_y) || fail "no steady reading after the MDI block"
equal "$x" 0 && equal "$y" 0 || fail "after G0 X0 Y0 the DROs read X \"$x\", Y \"$y\""
shot mdi-run
green0=$(count_colour 'rgb(0,255,0)')

# Cycle Start; at each tool change the run pauses (the Running LED, page 1 at 12,690, goes
# dark) and, once the machine stands, the status line asks "Press CycleStart after Tool
# Change" in red; Cycle Start goes on. The OCR program reads the red T poorly ("|ooi",
# "lool", "[ool"), so the line is known by "Cyc" before "Change": the message shown while the
# last moves before the tool change still run puts "Change" first.
cycle_start() { click 82 650; }
running() {
  grab 12 690 36 714 "$scratch/running.png"
  convert "$scratch/running.png" -resize 1x1\! -format '%[fx:g>0.65?1:0]' info:
}
# Waits for the pause for tool N; with GOING 0 the run must be seen going first (the first
# tool change comes before any move). Usage: wait_tool_change N GOING. The band's readings on
# the way are logged (the band follows the program), the most green trail pixels seen are
# kept, and a screenshot is taken now and then.
bands=0
cutting=0 # band readings that showed a cutting move
trail=0   # the most green trail pixels seen in the tool path during the run
last_band=
wait_tool_change() {
  local text n=0 green went=$2
  for _ in $(seq 400); do
    text=$(band)
    if [ "$text" != "$last_band" ]; then
      log "band: $text"
      last_band=$text
      bands=$((bands + 1))
      echo "$text" | grep -Eq 'G ?[123] ' && cutting=$((cutting + 1))
    fi
    n=$((n + 1))
    [ $((n % 10)) = 0 ] && shot "tool-change-$1-$n"
    green=$(count_colour 'rgb(0,255,0)')
    [ "$green" -gt "$trail" ] && trail=$green
    if [ "$(running)" = 1 ]; then
      went=1
    elif [ $went = 1 ] && status_text | grep -Eqi 'cyc.*change'; then
      shot "tool-change-$1"
      return 0
    fi
    sleep 0.5
  done
  shot "tool-change-$1-missed"
  return 1
}
cycle_start
wait_tool_change 1 1 || fail "no pause for tool 1"
cycle_start
wait_tool_change 2 0 || fail "no pause for tool 2"
log "trail: up to $trail green pixels during the facing and the pocket (before the run $green0)"
[ "$trail" -gt $((green0 + 80)) ] || fail "no trail along the cut: $green0 green pixels before the run, at most $trail during it"
[ "$cutting" -ge 2 ] || fail "the band showed $cutting cutting moves during the facing and the pocket"
cycle_start

# The end: the DROs stand at the program's last point.
for _ in $(seq 300); do
  x=$(still dro_x) && y=$(still dro_y) && z=$(still dro_z) &&
    equal "$x" 40 && equal "$y" 30 && equal "$z" 0 && break
  sleep 1
done
shot end
text=$(band)
log "end: X $x Y $y Z $z, band: $text"
equal "$x" 40 && equal "$y" 30 && equal "$z" 0 || fail "at the end the DROs read X \"$x\", Y \"$y\", Z \"$z\", not X40 Y30 Z0"
[ "$bands" -ge 4 ] || fail "the band showed only $bands lines during the run"
[ "$text" != "$last_band" ] || fail "the band did not move on during the drilling: \"$text\""
echo "passed; screenshots in $shots"
