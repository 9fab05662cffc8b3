#!/bin/bash
# The main window's size and the DROs on X servers without a window manager, as a user meets
# them. Corvane started on a 1024 x 768 screen fills it; Tab brings the side panel out, which
# narrows the page to some 670 pixels, and a number pasted into the work X DRO there (by a
# middle click, from the primary selection, then by Ctrl+V from the clipboard) shows whole, its
# minus sign and all, read off the screen. It ends by SIGTERM, which ends it as File > Exit does,
# keeping the window's place; started again on larger screens (this server's 1280 x 1024, then
# one of 1920 x 1080) the window kept on the smaller one fills the larger screen whole, though
# no window manager maximises it. Each session leaves screenshots.
# Usage: x11_window_size.sh PROGRAM_FOLDER PROFILE [SCRATCH_FOLDER] (run under
# tools/with-xserver.sh; PROFILE is the demo mill profile as shipped; the scratch folder defaults
# to $CORVANE_TEST_SCRATCH/x11-window-size).
set -u
here=$(cd "$(dirname "$0")" && pwd)
program=$1
profile=$2
scratch=${3:-${CORVANE_TEST_SCRATCH:?no scratch folder}/x11-window-size}
shots=$scratch/screenshots
. "$here/x11_screen.sh"

# The first DRO along the line of $scratch/frame.png given by the crop geometry: from the first
# pixel of the DRO's ground (160,255,160, or 224,255,224 while it takes keys) to the last before
# the page's ground (240,240,240) comes again, over the digits drawn on it; prints the two,
# nothing when there is none.
green_run() {
  convert "$scratch/frame.png" -crop "$1" +repage txt:- 2>/dev/null |
    awk -F'[,:]' -v along="$2" '{ p = (along == "x") ? $1 : $2 }
      /#A0FFA0|#E0FFE0/ { if (first == "") first = p; last = p }
      /#F0F0F0/ { if (first != "") exit } END { if (first != "") print first, last }'
}

# The work X DRO of page 1 as the window shows it now, found by its colour: its left, top, right
# and bottom in the window's pixels, into dro (the page may be scaled to the view's size).
find_dro_x() {
  import -window "$frame" "$scratch/frame.png" 2>/dev/null || return 1
  local rows cols
  # Down a column through the X DRO at a fifth of the narrowest page's width, then across its
  # middle row.
  rows=$(green_run 1x400+100+0 y)
  [ -n "$rows" ] || return 1
  set -- $rows
  local top=$1 bottom=$2
  cols=$(green_run 400x1+0+$(((top + bottom) / 2)) x)
  [ -n "$cols" ] || return 1
  set -- $cols
  dro=($1 $top $2 $bottom)
}
# Whether the X DRO reads NUMBER, its sign and every digit before the point (the reading of
# trailing zeros is the OCR program's weak spot).
dro_x_reads() {
  find_dro_x || return 1
  import -window "$frame" -crop "$((dro[2] - dro[0] + 1))x$((dro[3] - dro[1] + 1))+${dro[0]}+${dro[1]}" +repage \
    "$scratch/dro.png" 2>/dev/null || return 1
  reading=$(ocr "$scratch/dro.png")
  number "$reading" && equal "$reading" "$1"
}

# On the small screen, the side panel out: the X DRO narrowed, a number pasted into it.
pastes() {
  xdotool windowfocus --sync "$frame" 2>/dev/null
  xdotool key Tab
  local width
  narrowed() { find_dro_x && [ $((dro[2] - dro[0])) -lt 160 ]; }
  wait_for "" narrowed || { shot panel-not-out; fail "Tab did not bring the side panel out (X DRO ${dro[*]:-not found})"; }
  shot side-panel-out
  # A middle click pastes the primary selection; the DRO then takes keys and shows the number.
  printf '%s' '-22,5' | xclip -selection primary -loops 1 &
  local cx=$(((dro[0] + dro[2]) / 2)) cy=$(((dro[1] + dro[3]) / 2))
  sleep 0.5
  xdotool mousemove --window "$frame" $cx $cy click 2
  wait_for 60 dro_x_reads -22.5000 || { shot middle-click; fail "the middle-click paste reads \"$reading\", not -22.5000"; }
  shot middle-click-paste
  # Ctrl+V in the same entry pastes the clipboard in its place.
  printf '%s' '-7.25' | xclip -selection clipboard -loops 1 &
  sleep 0.5
  xdotool key ctrl+v
  wait_for 60 dro_x_reads -7.2500 || { shot ctrl-v; fail "the Ctrl+V paste reads \"$reading\", not -7.2500"; }
  shot ctrl-v-paste
  xdotool key Escape
}

# One session on the X server of $DISPLAY: Corvane started in $folder, its main window
# measured once the splash has gone, then ended by SIGTERM. Fails unless the window is as large
# as the screen.
session() {
  local name=$1 screen width height
  screen=$(xwininfo -root | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')
  (cd "$folder" && run_corvane /p Vexa3Mill) >"$scratch/corvane.out" 2>&1 &
  pid=$!
  args=(/p Vexa3Mill)
  frame=
  wait_for "" main_window_up
  [ -n "$frame" ] || fail "no main window on the $screen screen"
  wait_splash_gone || fail "the splash stayed"
  # The window's size as it stays: no window manager changes it afterwards.
  sleep 1
  width=$(xwininfo -id "$frame" | awk '/Width:/ {print $2}')
  height=$(xwininfo -id "$frame" | awk '/Height:/ {print $2}')
  import -window root "$shots/$name.png"
  [ "${width}x$height" = "$screen" ] ||
    fail "$name: on the $screen screen the main window is ${width}x$height: $(tail -n 20 "$scratch/corvane.out")"
  [ "$screen" = 1024x768 ] && pastes
  kill -TERM "$pid"
  wait "$pid"
  pid=
  grep -q '^workright=' "$XDG_CONFIG_HOME/Corvane CNC Application/Corvane CNC.conf" ||
    fail "$name: the session's end kept no window place"
}

# A session on a server of its own with the screen WxH, started through this script again.
if [ "${4:-}" = --session ]; then
  folder=$5
  session "$6"
  exit 0
fi

check_tools
command -v xclip >/dev/null || fail "xclip is missing (package xclip)"
prepare_folder
sed -i 's|<Syskey1>0</Syskey1>|<Syskey1>1</Syskey1>|' "$folder/Vexa3Mill.xml"
trap 'kill $pid 2>/dev/null; rm -rf "$runtime"' EXIT
pid=
nested() {
  CORVANE_XVFB_SCREEN=$1x24 "$here/../../tools/with-xserver.sh" "$0" "$program" "$profile" "$scratch" --session \
    "$folder" "$2" || exit 1
}
# A first start on a 1024 x 768 screen, then the window kept there on larger ones.
nested 1024x768 first-start-1024x768
session kept-on-1024x768-shown-on-1280x1024
nested 1920x1080 kept-on-1280x1024-shown-on-1920x1080
