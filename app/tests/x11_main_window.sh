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
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in xdotool import cmp; do
  command -v $tool >/dev/null || fail "$tool is missing (packages xdotool, imagemagick, diffutils)"
done
[ -n "${DISPLAY:-}" ] || fail "no X display: run under tools/with-xserver.sh (package xvfb)"
unset QT_QPA_PLATFORM

folder=$scratch/Corvane
rm -rf "$folder" "$shots"
mkdir -p "$shots"
cp -r "$program" "$folder"
rm -rf "$folder/xmlbackups"
# The legal notice has been agreed to on this machine.
sed -i 's|<Syskey1>0</Syskey1>|<Syskey1>1</Syskey1>|' "$folder/Vexa3Mill.xml"
demo=$folder/GCode/Demo.tap

cd "$folder"
./corvane /p Vexa3Mill >"$scratch/corvane.out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT

# The splash first, then the main window.
splash=$(xdotool search --sync --limit 1 --name '^Corvane Splash$' 2>/dev/null | head -1)
[ -n "$splash" ] || fail "no splash window"
import -window root "$shots/splash.png"
# A search that meets a window closing meanwhile (the splash) fails: ask again.
frame=
for _ in $(seq 600); do
  frame=$(xdotool search --limit 1 --name '^Corvane CNC Controller$' 2>/dev/null | head -1)
  [ -n "$frame" ] && break
  sleep 0.1
done
[ -n "$frame" ] || fail "no main window"
# The splash goes by itself.
for _ in $(seq 100); do
  xdotool search --name '^Corvane Splash$' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --name '^Corvane Splash$' >/dev/null 2>&1 && fail "the splash stayed"
sleep 1
import -window root "$shots/main-window.png"

# File > Load G-Code: a click on the menu title, the first item with the keyboard.
menu() {
  xdotool mousemove --window "$frame" 20 10 click 1
  sleep 0.5
  xdotool key "$1" Return
}
menu Down
dialog=$(xdotool search --sync --limit 1 --name '^Load G-Code$' | head -1)
[ -n "$dialog" ] || fail "no file dialog"
import -window root "$shots/file-dialog.png"
xdotool windowfocus --sync "$dialog" 2>/dev/null
xdotool type --delay 20 "$demo"
xdotool key Return
sleep 2
import -window root "$shots/loaded.png"

# File > Exit (the last item), then Yes.
menu Up
box=$(xdotool search --sync --limit 1 --name '^Are You sure\?$' | head -1)
[ -n "$box" ] || fail "no exit question"
xdotool windowfocus --sync "$box" 2>/dev/null
xdotool key y
for _ in $(seq 300); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
kill -0 $pid 2>/dev/null && fail "Corvane did not end"
wait $pid
grep -q "<GPath>$demo</GPath>" "$folder/Vexa3Mill.xml" || fail "the chosen program was not loaded (GPath)"
grep -q "<MRU1>$demo</MRU1>" "$folder/Vexa3Mill.xml" || fail "the chosen program is not the first recent file"
echo "passed; screenshots in $shots"
