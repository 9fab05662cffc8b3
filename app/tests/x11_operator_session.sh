#!/bin/bash
# An operator's whole session at Corvane's main window on a real X server: Demo.tap opened
# from the File menu, Reset by the emergency button, X and Y jogged by the arrow keys and Z
# down by Page Down (inside the soft limits), X, Y and Z zeroed by their buttons, "G0 X0 Y0"
# on the MDI line, then Cycle Start, and Cycle Start again at each of the program's two tool
# changes. While it runs the G-code list's band moves on over the lines being cut and the tool
# path grows a green trail; at the end the DROs read the program's last point, X40 Y30 Z0. The
# DROs, the band, the status line and the strip are read from screenshots by an OCR program,
# the trail by its colour; every step leaves a screenshot. Each step waits for what it must see,
# so that the session passes as well on a loaded machine: the run's pictures are taken while it
# cuts and read afterwards. Usage: x11_operator_session.sh PROGRAM_FOLDER PROFILE
# [SCRATCH_FOLDER] (run under tools/with-xserver.sh; PROFILE is the demo mill profile as
# shipped; the scratch folder defaults to $CORVANE_TEST_SCRATCH/x11-session). On a failure the
# screenshots are copied to $CORVANE_KEPT_SCREENSHOTS when it is set.
set -u
program=$1
profile=$2
scratch=${3:-${CORVANE_TEST_SCRATCH:?no scratch folder}/x11-session}
shots=$scratch/screenshots
# Jogs at a tenth of the shipped speed: however long the program takes to see a key, the demo
# still fits inside the soft limits from where the jogs leave the machine.
jog_speed=5
. "$(dirname "$0")/x11_screen.sh"
check_tools
start_corvane
demo=$folder/GCode/Demo.tap
shot start

# The tool-path view's upper part (the compass sits in its lower left corner): pixels of a
# colour counted there. The path is drawn in blue, the trail in green. Every pixel not near
# the colour turns black first, so the view's white texts ("Tool:0") count for nothing.
path_picture() { grab 600 84 1016 320 "$1"; }
colour_in() {
  convert "$1" -alpha off -fuzz 25% -fill black +opaque "$2" -fill white -opaque "$2" \
    -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0
}
count_colour() {
  path_picture "$scratch/path.png" || { echo 0; return; }
  colour_in "$scratch/path.png" "$1"
}
# The G-code list's band: the seventh of its twelve 21-pixel rows.
band() {
  grab 14 417 560 437 "$scratch/band.png" || return 1
  ocr_text "$scratch/band.png"
}
# Each line says how many seconds the session had run by then.
log() { echo "[$SECONDS s] $*" | tee -a "$scratch/session.log"; }

# File > Load G-Code: the menu's first item; the path typed into the file dialog once it has the
# keys.
menu_keys Down Return
wait_for "" window_named '^Load G-Code$' || fail "no file dialog"
dialog=$WINDOW
shot file-dialog
xdotool windowfocus --sync "$dialog" 2>/dev/null
xdotool type --delay 20 "$demo"
xdotool key Return
# The dialog may lie over the tool path (its selection is blue too): it must be gone first.
wait_for "" none_named '^Load G-Code$' || { shot file-dialog-stayed; fail "the file dialog stayed"; }
path_drawn() { [ "$(count_colour 'rgb(0,0,255)')" -gt 200 ]; }
wait_for "" path_drawn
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
# Each key is held until its DRO moves.
jog Right x || fail "X did not move while Right was held"
x1=$(still dro_x) || fail "X did not stop"
greater "$x1" "$x0" || fail "X did not rise: $x0, then $x1"
shot jogged-x
jog Up y || fail "Y did not move while Up was held"
y1=$(still dro_y) || fail "Y did not stop"
greater "$y1" "$y0" || fail "Y did not rise: $y0, then $y1"
shot jogged-y
jog Next z || fail "Z did not move while Page Down was held"
z1=$(still dro_z) || fail "Z did not stop"
greater "$z0" "$z1" || fail "Z did not go down: $z0, then $z1"
shot jogged-z
log "jogged: X $x1 Y $y1 Z $z1"

click 535 82
click 535 138
click 535 194
all_zero() { equal "$(dro_x)" 0 && equal "$(dro_y)" 0 && equal "$(dro_z)" 0; }
wait_for "" all_zero || { shot zero-failed; fail "X, Y and Z did not read 0 after zeroing"; }
shot zeroed

# The MDI line; the tool stays where it was zeroed.
mdi "G0 X0 Y0"
wait_xy 0 0 || fail "after G0 X0 Y0 the DROs read X \"$x\", Y \"$y\""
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
# The pause for a tool change: the run stands, asking for Cycle Start, with X and Y where the
# program changes that tool (X0 Y0 for the first, before any move; X40 Y30 for the second).
paused_at() {
  [ "$(running)" = 0 ] && status_text | grep -Eqi 'cyc.*change' && xy_read "$1" "$2"
}
# While the program cuts, pictures of the G-code list's band and of the tool path are taken as
# often as the machine allows, into $scratch/run, until $scratch/run/stop appears; they are read
# once the run has paused, so that how fast the OCR program reads has no bearing on what is seen.
record_run() {
  local n=0
  mkdir -p "$scratch/run"
  until [ -e "$scratch/run/stop" ]; do
    n=$((n + 1))
    grab 14 417 560 437 "$scratch/run/$(printf %05d $n)-band.png"
    path_picture "$scratch/run/$(printf %05d $n)-path.png"
  done
}

cycle_start
wait_for "" paused_at 0 0 || { shot no-pause-1; fail "no pause for tool 1"; }
shot tool-change-1
log "paused for tool 1"
rm -rf "$scratch/run"
record_run &
recorder=$!
cycle_start
wait_for "" paused_at 40 30 || { touch "$scratch/run/stop"; wait $recorder; shot no-pause-2; fail "no pause for tool 2"; }
touch "$scratch/run/stop"
wait $recorder
shot tool-change-2
log "paused for tool 2"

# The band's readings while the facing and the pocket were cut: it follows the program. The
# trail: the most green pixels the tool path showed meanwhile, and how often a picture showed
# more than the one before. The trail is a point where the tool stood at each frame the view
# drew, so a loaded machine, drawing fewer frames, draws fewer of them: the trail is judged to
# grow, not by how many points it has.
# Most pictures repeat the one before (the band moves on once a line): each picture is read
# once, and a copy of it takes the reading kept under its checksum.
bands=0
cutting=0 # band readings that showed a cutting move
trail=0
rises=0
green_before=$green0
last_band=
declare -A band_read green_read
for band_picture in "$scratch"/run/*-band.png; do
  [ -e "$band_picture" ] || continue
  sum=$(md5sum <"$band_picture")
  if [ -z "${band_read[$sum]+read}" ]; then
    band_read[$sum]=$(ocr_text "$band_picture") || { unset "band_read[$sum]"; continue; }
  fi
  text=${band_read[$sum]}
  if [ "$text" != "$last_band" ]; then
    log "band: $text"
    last_band=$text
    bands=$((bands + 1))
    echo "$text" | grep -Eq 'G ?[123] ' && cutting=$((cutting + 1))
  fi
  path_picture=${band_picture%-band.png}-path.png
  if sum=$(md5sum <"$path_picture" 2>/dev/null); then
    [ -n "${green_read[$sum]+read}" ] || green_read[$sum]=$(colour_in "$path_picture" 'rgb(0,255,0)')
    green=${green_read[$sum]}
  else
    green=0
  fi
  [ "${green:-0}" -gt "$trail" ] && trail=$green
  [ "${green:-0}" -gt "$green_before" ] && rises=$((rises + 1))
  green_before=${green:-0}
done
log "$(ls "$scratch"/run/*-band.png 2>/dev/null | wc -l) pictures of the run"
log "trail: up to $trail green pixels during the facing and the pocket (before the run $green0), $rises pictures with more than the one before"
[ "$trail" -gt $((green0 + 20)) ] && [ "$rises" -ge 2 ] ||
  fail "no trail along the cut: $green0 green pixels before the run, at most $trail during it, $rises pictures with more than the one before"
[ "$cutting" -ge 2 ] || fail "the band showed $cutting cutting moves during the facing and the pocket"
[ "$bands" -ge 4 ] || fail "the band showed only $bands lines during the facing and the pocket"
cycle_start

# The end: the DROs stand at the program's last point.
at_end() { xy_read 40 30 && z=$(still dro_z) && equal "$z" 0; }
wait_for "" at_end
shot end
text=$(band)
log "end: X $x Y $y Z $z, band: $text"
equal "$x" 40 && equal "$y" 30 && equal "$z" 0 || fail "at the end the DROs read X \"$x\", Y \"$y\", Z \"$z\", not X40 Y30 Z0"
[ "$text" != "$last_band" ] || fail "the band did not move on during the drilling: \"$text\""
echo "passed; screenshots in $shots"
