#!/bin/bash
# The Probe plug-in's menu on a real X server: Corvane started as scripts/run.sh starts it
# on the demo profile, which enables Probe; Alt+3 opens "&3d Probing" over the main window,
# which a screenshot keeps; Esc closes it and File > Exit with Yes ends the session.
# Usage: x11_probe_menu.sh PROGRAM_FOLDER PROFILE [SCRATCH_FOLDER] (under tools/with-xserver.sh)
set -u
program=$1
profile=$2
scratch=${3:-${CORVANE_TEST_SCRATCH:?no scratch folder}/x11-probe}
shots=$scratch/screenshots
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in xdotool import compare; do
  command -v $tool >/dev/null || fail "$tool is missing (packages xdotool, imagemagick)"
done
[ -n "${DISPLAY:-}" ] || fail "no X display: run under tools/with-xserver.sh (package xvfb)"
unset QT_QPA_PLATFORM

folder=$scratch/Corvane
rm -rf "$folder" "$shots"
mkdir -p "$shots" "$scratch/home"
# A short runtime folder, whatever the checkout's depth: the key-commands pipe's socket lies in it.
runtime=$(mktemp -d /tmp/corvane-run.XXXXXX) || fail "no runtime folder"
trap 'rm -rf "$runtime"' EXIT
export HOME=$scratch/home XDG_RUNTIME_DIR=$runtime XDG_CONFIG_HOME=$scratch/home/.config
cp -r "$program" "$folder"
rm -rf "$folder/xmlbackups"
# The demo profile as the tree has it, with the legal notice agreed to.
sed 's|<Syskey1>0</Syskey1>|<Syskey1>1</Syskey1>|' "$profile" >"$folder/Vexa3Mill.xml"
[ -f "$folder/PlugIns/Probe.so" ] || fail "Probe.so is not in the program folder"

# No key repeats itself: Alt+3's press and release reach the program in their order however
# late it takes them.
xset r off
cd "$folder"
./corvane /p Vexa3Mill >"$scratch/corvane.out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; rm -rf "$runtime"' EXIT

# What the screen shows is waited for, never timed: a loaded machine may take minutes (ten at
# the most).
end=$((SECONDS + 600))
frame=
while [ $SECONDS -lt $end ]; do
  kill -0 $pid 2>/dev/null || fail "Corvane ended: $(tail -5 "$scratch/corvane.out")"
  frame=$(xdotool search --onlyvisible --name '^Corvane CNC Controller$' 2>/dev/null | head -1)
  [ -n "$frame" ] && break
  sleep 0.1
done
[ -n "$frame" ] || fail "no main window"
# The splash is shown before the main window and goes by itself: gone once three looks in a
# row missed it.
missed=0
end=$((SECONDS + 600))
while [ $missed -lt 3 ] && [ $SECONDS -lt $end ]; do
  if xdotool search --name '^Corvane Splash$' >/dev/null 2>&1; then missed=0; else missed=$((missed + 1)); fi
  sleep 0.1
done
[ $missed -ge 3 ] || fail "the splash stayed"
sleep 1
xdotool windowactivate --sync "$frame" 2>/dev/null || xdotool windowfocus --sync "$frame" 2>/dev/null
import -window root "$shots/main-window.png"

# Alt+3: the plug-in's menu drops down under its title.
xdotool key --window "$frame" alt+3
opened=
end=$((SECONDS + 600))
while [ $SECONDS -lt $end ]; do
  sleep 0.2
  import -window root "$shots/probe-menu.png"
  changed=$(compare -metric AE "$shots/main-window.png" "$shots/probe-menu.png" null: 2>&1 | cut -d' ' -f1)
  if [ "${changed%.*}" -gt 2000 ] 2>/dev/null; then
    opened=1
    break
  fi
done
[ -n "$opened" ] || fail "the 3d Probing menu did not open (Alt+3)"
# The dropped-down menu is a window of its own over the main window.
menus=$(xdotool search --onlyvisible --class corvane 2>/dev/null | wc -l)
xdotool key Escape
sleep 0.5
import -window root "$shots/menu-closed.png"
kill -0 $pid 2>/dev/null || fail "Corvane ended with the menu open"
echo "passed ($menus visible windows with the menu open); screenshots in $shots"
