#!/bin/bash
# The Probe plug-in's menu on a real X server: Corvane started on the demo profile, which
# enables Probe; Alt+3 opens "&3d Probing" over the main window, which a screenshot keeps; Esc
# closes it and the program still runs.
# Usage: x11_probe_menu.sh PROGRAM_FOLDER PROFILE [SCRATCH_FOLDER] (under tools/with-xserver.sh;
# the scratch folder defaults to $CORVANE_TEST_SCRATCH/x11-probe). On a failure the screenshots
# are copied to $CORVANE_KEPT_SCREENSHOTS when it is set.
set -u
program=$1
profile=$2
scratch=${3:-${CORVANE_TEST_SCRATCH:?no scratch folder}/x11-probe}
shots=$scratch/screenshots
. "$(dirname "$0")/../../../app/tests/x11_screen.sh"
check_tools
[ -f "$program/PlugIns/Probe.so" ] || fail "Probe.so is not in the program folder"
start_corvane
import -window root "$shots/main-window.png"

# Alt+3: the plug-in's menu drops down under its title, a window of its own over the main
# window, and is drawn there.
menu_drawn() {
  menu_open || return 1
  import -window root "$shots/probe-menu.png"
  local changed
  changed=$(compare -metric AE "$shots/main-window.png" "$shots/probe-menu.png" null: 2>&1 | cut -d' ' -f1)
  [ "${changed%.*}" -gt 2000 ] 2>/dev/null
}
xdotool key --window "$frame" alt+3
wait_for "" menu_drawn || fail "the 3d Probing menu did not open (Alt+3)"
menus=$(xdotool search --onlyvisible --class corvane 2>/dev/null | wc -l)
menu_shut() { ! menu_open; }
xdotool key Escape
wait_for "" menu_shut || { shot menu-stayed; fail "the 3d Probing menu stayed open after Esc"; }
import -window root "$shots/menu-closed.png"
kill -0 $pid 2>/dev/null || fail "Corvane ended with the menu open"
echo "passed ($menus visible windows with the menu open); screenshots in $shots"
