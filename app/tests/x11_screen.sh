# Sourced by the scripts that drive Corvane's main window on a real X server: a home of its
# own, the program started on the demo mill profile, its window found, and the screen read as an
# operator reads it (DROs and texts through an OCR program, LEDs and pictures by their pixels).
# The caller sets: program (the program folder), profile (the demo mill profile as shipped),
# scratch (its scratch folder) and shots (where screenshots go), and jog_speed when it jogs
# slower than the profile; then calls start_corvane.

# The tools read and match the screen's texts in UTF-8 and compare numbers with a decimal
# point, whatever the caller's locale; the program gets the locale the test names in
# program_locale (a locale name, or empty for none at all, as on a fresh machine without LANG;
# C.UTF-8 when unset).
export LC_ALL=C.UTF-8
unset LANGUAGE

# A session judges what the screen shows, never how soon it shows it: every wait is for a
# state, and gives up only after $patience seconds (ten minutes unless CORVANE_X_PATIENCE says
# otherwise), which a machine with two cores and a load of 30 stays well inside.
patience=${CORVANE_X_PATIENCE:-600}
# Runs the command until it succeeds, a fifth of a second between tries, for SECONDS at most
# ($patience when empty); false when it never did.
# Once start_corvane has found the main window, a program that ended meanwhile fails the wait
# at once (the failure says what it printed): nothing it waits for can come then.
wait_for() {
  local end=$((SECONDS + ${1:-$patience}))
  shift
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    if [ -n "${watch_program:-}" ] && ! kill -0 "$pid" 2>/dev/null; then
      fail "Corvane ended while the session waited for $*"
    fi
    sleep 0.2
  done
}

# A failure first says what the session saw (tools/x-session-report.sh: the program and its
# last output, the windows shown and what each reads, the screen at the failure and the last
# picture taken), then the status line as it reads at that moment, and ends with the reason,
# the line a reader of only the end of a log finds. The screenshots so far are copied to
# $kept_shots, when the caller names it or else $CORVANE_KEPT_SCREENSHOTS (the scratch folder may
# be removed after the run).
. "$(dirname "${BASH_SOURCE[0]}")/../../tools/x-session-report.sh"
kept_shots=${kept_shots:-${CORVANE_KEPT_SCREENSHOTS:-}}
fail() {
  if [ -z "${failing:-}" ]; then
    failing=1
    x_session_report "${shots:-}" "${scratch:+$scratch/corvane.out}" "${pid:-}" "${frame:-}"
    if [ -n "${frame:-}" ] && [ -n "${top:-}" ] && [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null; then
      echo "seen: the status line reads: \"$(status_text)\"" >&2
    fi
    if [ -n "${kept_shots:-}" ] && [ -d "${shots:-}" ]; then
      rm -rf "$kept_shots" && mkdir -p "$kept_shots" && cp -r "$shots"/. "$kept_shots"/ &&
        echo "seen: the screenshots are kept in $kept_shots" >&2
    fi
  fi
  echo "FAILED: $*" >&2
  exit 1
}

check_tools() {
  local tool
  for tool in xdotool xset xwininfo xprop import convert compare tesseract; do
    command -v $tool >/dev/null || fail "$tool is missing (packages xdotool, x11-xserver-utils, x11-utils, imagemagick, tesseract-ocr)"
  done
  [ -n "${DISPLAY:-}" ] || fail "no X display: run under tools/with-xserver.sh (package xvfb)"
}

# Runs ./corvane of the current folder with the arguments given, in the locale of
# program_locale and in none of the caller's.
run_corvane() {
  local locale_env=(-u LANG -u LANGUAGE) v
  for v in $(compgen -e); do
    [[ $v == LC_* ]] && locale_env+=(-u "$v")
  done
  [ -n "${program_locale-C.UTF-8}" ] && locale_env+=("LANG=${program_locale-C.UTF-8}")
  exec env "${locale_env[@]}" ./corvane "$@"
}

# Copies the program folder into the scratch folder ($folder) with the shipped profile, a home
# of its own and a private run-time folder ($runtime, removed at the end).
prepare_folder() {
  unset QT_QPA_PLATFORM
  folder=$scratch/Corvane
  rm -rf "$folder" "$shots" "$scratch/home"
  mkdir -p "$shots" "$scratch/home"
  # Corvane allows one instance per runtime folder, and other X sessions run at the same time.
  # The folder is short, whatever the checkout's depth: the key-commands pipe's socket lies in it.
  runtime=$(mktemp -d /tmp/corvane-run.XXXXXX) || fail "no runtime folder"
  trap 'rm -rf "$runtime"' EXIT
  export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local \
    XDG_CACHE_HOME=$scratch/home/.cache XDG_RUNTIME_DIR=$runtime
  cp -r "$program" "$folder"
  rm -rf "$folder/xmlbackups"
  cp "$profile" "$folder/Vexa3Mill.xml"
}

# Keeps the main window's place as the end of a session on this X server keeps it, not
# maximised: LEFT TOP RIGHT BOTTOM, on the screen of the server's own size.
keep_window() {
  local screen
  screen=$(xwininfo -root | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
  mkdir -p "$XDG_CONFIG_HOME/Corvane CNC Application"
  printf '[Window]\nshow=1\nleft=%s\ntop=%s\nright=%s\nbottom=%s\nworkleft=0\nworktop=0\nworkright=%s\nworkbottom=%s\n' \
    "$1" "$2" "$3" "$4" $screen >"$XDG_CONFIG_HOME/Corvane CNC Application/Corvane CNC.conf"
}

# Prepares the folder, the legal notice agreed to, and starts Corvane there, with the arguments
# given or "/p Vexa3Mill"; sets pid, frame (the main window) and top (where the screen set's
# view coordinates start below the menu bar).
start_corvane() {
  local args=("$@")
  [ ${#args[@]} -gt 0 ] || args=(/p Vexa3Mill)
  prepare_folder
  sed -i 's|<Syskey1>0</Syskey1>|<Syskey1>1</Syskey1>|' "$folder/Vexa3Mill.xml"
  grep -q '<JogActive>1</JogActive>' "$folder/Vexa3Mill.xml" || fail "the demo profile does not jog by keys"
  # A session may jog slower than the shipped profile does ($jog_speed per cent of each axis'
  # velocity): a key is held until its DRO is seen moving, which on a loaded machine can take
  # many seconds, and the jog must not carry the machine so far that the program no longer fits
  # inside the soft limits.
  if [ -n "${jog_speed:-}" ]; then
    grep -q '<JogSpeed>50</JogSpeed>' "$folder/Vexa3Mill.xml" || fail "the demo profile's jog speed is not 50 %"
    sed -i "s|<JogSpeed>50</JogSpeed>|<JogSpeed>$jog_speed</JogSpeed>|" "$folder/Vexa3Mill.xml"
  fi
  # No key repeats itself: a key's press and release reach the program in their order however
  # late it takes them, where a repeat would type a character twice (a session that holds a
  # key to see it repeat switches it on for itself).
  xset r off
  # The main window as an operator left it at the end of a session on this screen: 1024 pixels
  # by the screen set's 768 and the menu bar's 24 above it, at the top left, so that the session
  # reads the screen set at its designed places (a first start fills the whole screen).
  keep_window 0 0 1024 792
  (cd "$folder" && run_corvane "${args[@]}") >"$scratch/corvane.out" 2>&1 &
  pid=$!
  trap 'kill $pid 2>/dev/null; rm -rf "$runtime"' EXIT
  frame=
  wait_for "" main_window_up
  [ -n "$frame" ] || fail "no main window"
  watch_program=1
  wait_splash_gone || fail "the splash stayed"
  # The screen set is 1024 x 768 and fills the frame below its menu bar.
  local width height
  width=$(xwininfo -id "$frame" | awk '/Width:/ {print $2}')
  height=$(xwininfo -id "$frame" | awk '/Height:/ {print $2}')
  [ "$width" -ge 1024 ] && [ "$height" -gt 768 ] || fail "the frame is ${width}x$height, too small for the screen set"
  top=$((height - 768))
  sleep 1
  xdotool windowactivate --sync "$frame" 2>/dev/null || xdotool windowfocus --sync "$frame"
}

# frame := the main window once it shows; the program must not end meanwhile. A program the
# X server did not take as a client on a loaded machine (the environment's fault, not the
# program's) is started once more.
main_window_up() {
  if ! kill -0 $pid 2>/dev/null; then
    if [ -z "${started_again:-}" ] && grep -q 'could not connect to display' "$scratch/corvane.out"; then
      started_again=1
      sleep 1
      (cd "$folder" && run_corvane "${args[@]}") >"$scratch/corvane.out" 2>&1 &
      pid=$!
      return 1
    fi
    fail "Corvane ended at its start"
  fi
  frame=$(xdotool search --onlyvisible --limit 1 --name '^Corvane CNC Controller$' 2>/dev/null | head -1)
  [ -n "$frame" ]
}

# The splash is shown before the main window is, and goes by itself a few seconds after it
# came. Once the main window shows, the splash counts as gone when three looks in a row have
# missed it (a search can miss a window that exists while others come and go).
splash_missed=0
splash_missed_thrice() {
  if xdotool search --name '^Corvane Splash$' >/dev/null 2>&1; then
    splash_missed=0
  else
    splash_missed=$((splash_missed + 1))
  fi
  [ $splash_missed -ge 3 ]
}
wait_splash_gone() {
  splash_missed=0
  wait_for "" splash_missed_thrice
}

shot() { import -window "$frame" "$shots/$1.png"; }
# Clicks at a point given in view coordinates.
click() { xdotool mousemove --window "$frame" $(($1)) $(($2 + top)) click 1; }
# The view rectangle LEFT TOP RIGHT BOTTOM of a fresh screenshot, into FILE.
grab() { import -window "$frame" -crop "$(($3 - $1))x$(($4 - $2))+$1+$(($2 + top))" +repage "$5" 2>/dev/null; }
# The OCR program runs on one thread: on a busy machine its worker threads mostly wait for
# each other.
export OMP_THREAD_LIMIT=1
# Digits read off a picture of a DRO.
ocr() {
  convert "$1" -colorspace Gray -resize 300% -negate -normalize "$scratch/ocr.png" 2>/dev/null || return 1
  tesseract "$scratch/ocr.png" - --psm 7 -c tessedit_char_whitelist=0123456789.+- 2>/dev/null | tr -d '[:space:]'
}
# Text read off a picture of dark letters on a light ground.
ocr_text() {
  convert "$1" -colorspace Gray -resize 300% -normalize "$scratch/ocr.png" 2>/dev/null || return 1
  tesseract "$scratch/ocr.png" - --psm 7 2>/dev/null | tr -s '[:space:]' ' '
}
read_dro() { grab "$@" "$scratch/dro.png" || return 1; ocr "$scratch/dro.png"; }
# The status line at the foot of every page.
status_text() {
  grab 92 738 1016 760 "$scratch/status.png" || return 1
  ocr_text "$scratch/status.png"
}
# The work X, Y and Z DROs of page 1.
dro_x() { read_dro 48 60 268 104; }
dro_y() { read_dro 48 116 268 160; }
dro_z() { read_dro 48 172 268 216; }
# A reading that two screenshots in a row agree on (the number is moving otherwise).
still() {
  local a b end=$((SECONDS + patience))
  while [ $SECONDS -lt $end ]; do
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
greater() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 > b + 0) }'; }
equal() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 == b + 0) }'; }
# 1 when the 24-pixel LED at LEFT TOP shows its bright frame, 0 when dark, in any of the LED
# colours: its brightest channel tells.
led_on() {
  grab "$1" "$2" $(($1 + 24)) $(($2 + 24)) "$scratch/led.png"
  convert "$scratch/led.png" -resize 1x1\! -format '%[fx:max(r,max(g,b))>0.65?1:0]' info:
}
# The emergency LED (page 1, 752,690).
led_lit() { led_on 752 690; }
# Whether the LED at LEFT TOP shows STATE (1 lit, 0 dark).
led_is() { [ "$(led_on "$1" "$2")" = "$3" ]; }
# Waits for the LED at LEFT TOP to show STATE; false when it never did.
wait_led() { wait_for "" led_is "$1" "$2" "$3"; }
# Reset by the emergency button: its LED goes dark.
reset_emergency() {
  wait_led 752 690 1 || fail "the emergency LED is not lit at the start"
  click 526 708
  wait_led 752 690 0 || { shot reset-failed; fail "Reset by the emergency button did not end the emergency"; }
}
# The MDI line (page 1) takes keys: its right end, past any text typed, is nearly white; shut,
# it is lavender.
mdi_open() {
  grab 420 574 570 590 "$scratch/mdi.png" || return 1
  [ "$(convert "$scratch/mdi.png" -resize 1x1\! -format '%[fx:r>0.8?1:0]' info:)" = 1 ]
}
# Enter opens the MDI line (the view must have the keys), the block goes in once it is open,
# Enter runs it.
mdi() {
  xdotool key Return
  wait_for "" mdi_open || { shot mdi-shut; fail "Enter did not open the MDI line"; }
  shot mdi-open
  xdotool type --delay 50 "$1"
  shot mdi-typed
  xdotool key Return
}
# Whether the X and Y DROs read X and Y, each reading steady; x and y hold the readings.
xy_read() {
  x=$(still dro_x) && y=$(still dro_y) && number "$x" && number "$y" && equal "$x" "$1" && equal "$y" "$2"
}
# Waits until the X and Y DROs read X and Y; false when they did not come there.
wait_xy() { wait_for "" xy_read "$1" "$2"; }
# The DRO of AXIS (x, y, z) as a picture, into FILE.
dro_picture() {
  case $1 in
  x) grab 48 60 268 104 "$2" ;;
  y) grab 48 116 268 160 "$2" ;;
  z) grab 48 172 268 216 "$2" ;;
  esac
}
# Whether AXIS's DRO shows something else than the picture in FILE.
dro_moved() {
  dro_picture "$1" "$scratch/dro-now.png" || return 1
  [ "$(compare -metric AE "$2" "$scratch/dro-now.png" null: 2>&1)" != 0 ]
}
# A jog by the key KEY, held down until AXIS's DRO has moved, however long the program takes
# to see the key; then let go. False when the DRO never moved.
jog() {
  dro_picture "$2" "$scratch/dro-before.png" || return 1
  xdotool keydown "$1"
  wait_for "" dro_moved "$2" "$scratch/dro-before.png"
  local moved=$?
  xdotool keyup "$1"
  return $moved
}
# Whether a menu of the menu bar is open: a window of the program's own that no window manager
# places (a popup).
menu_open() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^corvane$' 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
  done
  return 1
}
# A click on the File menu's title; the keys go to the menu once it is open.
menu_keys() {
  xdotool mousemove --window "$frame" 20 10 click 1
  wait_for "" menu_open || { shot no-menu; fail "the File menu did not open"; }
  xdotool key "$@"
}
# WINDOW := the first visible window whose title is the pattern, once it is there.
window_named() {
  WINDOW=$(xdotool search --onlyvisible --limit 1 --name "$1" 2>/dev/null | head -1)
  [ -n "$WINDOW" ]
}
# Whether no visible window has a title like the pattern.
none_named() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
