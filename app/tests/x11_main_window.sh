#!/bin/bash
# Corvane on a real X server, driven as a user drives it: started as scripts/run.sh
# starts it, it shows its splash, then the main window with its menu bar; the File
# menu opens the file dialog, the typed path and Enter load the program, and File >
# Exit with Yes ends the session, which keeps the chosen file as "GPath".
# Usage: x11_main_window.sh PROGRAM_FOLDER [SCRATCH_FOLDER] (run under tools/with-xserver.sh;
# the scratch folder defaults to the test's own, $CORVANE_TEST_SCRATCH/x11)
set -u
program=$1
scratch=${2:-${CORVANE_TEST_SCRATCH:?no scratch folder}/x11}
shots=$scratch/screenshots
profile=$program/Vexa3Mill.xml
# No locale at all for the program, as on a fresh machine.
program_locale=
. "$(dirname "$0")/x11_screen.sh"
for tool in xdotool import cmp; do
  command -v $tool >/dev/null || fail "$tool is missing (packages xdotool, imagemagick, diffutils)"
done
[ -n "${DISPLAY:-}" ] || fail "no X display: run under tools/with-xserver.sh (package xvfb)"

# A home and a run-time folder of its own: other sessions of the suite run meanwhile.
prepare_folder
# The legal notice has been agreed to on this machine.
sed -i 's|<Syskey1>0</Syskey1>|<Syskey1>1</Syskey1>|' "$folder/Vexa3Mill.xml"
demo=$folder/GCode/Demo.tap

cd "$folder"
run_corvane /p Vexa3Mill >"$scratch/corvane.out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; rm -rf "$runtime"' EXIT

# The first window named NAME (a pattern), waited for while the program runs; empty when
# there is none.
found_while_running() {
  found=$(xdotool search --limit 1 --name "$1" 2>/dev/null | head -1)
  [ -n "$found" ] || ! kill -0 $pid 2>/dev/null
}
window() {
  found=
  wait_for "" found_while_running "$1"
  echo "$found"
}

# The splash first, then the main window.
splash=$(window '^Corvane Splash$')
[ -n "$splash" ] || fail "no splash window"
import -window root "$shots/splash.png"
frame=$(window '^Corvane CNC Controller$')
[ -n "$frame" ] || fail "no main window"
# The splash goes by itself.
wait_splash_gone || fail "the splash stayed"
sleep 1
import -window root "$shots/main-window.png"

# File > Load G-Code: a click on the menu title, the first item with the keyboard once the menu
# is open.
menu() { menu_keys "$1" Return; }
menu Down
dialog=$(window '^Load G-Code$')
[ -n "$dialog" ] || fail "no file dialog"
import -window root "$shots/file-dialog.png"
xdotool windowfocus --sync "$dialog" 2>/dev/null
xdotool type --delay 20 "$demo"
xdotool key Return
sleep 2
import -window root "$shots/loaded.png"

# File > Exit (the last item), then Yes.
menu Up
box=$(window '^Are You sure\?$')
[ -n "$box" ] || fail "no exit question"
xdotool windowfocus --sync "$box" 2>/dev/null
xdotool key y
ended() { ! kill -0 $pid 2>/dev/null; }
wait_for "" ended || fail "Corvane did not end"
wait $pid
grep -q "<GPath>$demo</GPath>" "$folder/Vexa3Mill.xml" || fail "the chosen program was not loaded (GPath $(grep -o '<GPath>.*</GPath>' "$folder/Vexa3Mill.xml"))"
grep -q "<MRU1>$demo</MRU1>" "$folder/Vexa3Mill.xml" || fail "the chosen program is not the first recent file"
echo "passed; screenshots in $shots"
