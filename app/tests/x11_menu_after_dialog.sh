#!/bin/bash
# The menu bar after a configuration dialog, on a real X server without a window manager:
# Configure > General configuration is opened from the menu and closed with Esc, then a
# click on the menu bar opens the File menu again, whose first item opens the file dialog.
# Five rounds. Esc is pressed as a keyboard presses it, down and up on the focused dialog: a
# key sent to the dialog's window id (xdotool key --window) loses its release when the press
# has already closed that window, and the X server then repeats Esc into the main window,
# where every repeat closes the menu just opened. The program runs under no locale at all, as
# on a fresh machine without LANG: the dialog's Chinese title must still reach the X server
# as a window manager (and xdotool) reads it. Usage: x11_menu_after_dialog.sh
# PROGRAM_FOLDER PROFILE [SCRATCH_FOLDER] (run under tools/with-xserver.sh; PROFILE is the
# demo mill profile as shipped; the scratch folder defaults to $CORVANE_TEST_SCRATCH/x11-menu).
set -u
program=$1
profile=$2
scratch=${3:-${CORVANE_TEST_SCRATCH:?no scratch folder}/x11-menu}
shots=$scratch/screenshots
program_locale=
. "$(dirname "$0")/x11_screen.sh"
check_tools
start_corvane
shot start

# The window whose title is the pattern, once it is there (empty when it never comes).
window() {
  WINDOW=
  wait_for "" window_named "$1"
  echo "$WINDOW"
}
gone() { wait_for "" none_named "$1"; }

for round in 1 2 3 4 5; do
  # Configure (the next menu to the right, its first item chosen) > the fourth item, General
  # configuration.
  menu_keys Right Down Down Down Return
  dialog=$(window '^一般逻辑配置$')
  [ -n "$dialog" ] || { shot "round-$round-no-dialog"; fail "round $round: the general configuration did not open"; }
  shot "round-$round-dialog"
  if [ $round = 1 ]; then
    # The title in UTF-8 for the window manager, and in WM_NAME in an encoding X can convert.
    names=$(xprop -id "$dialog" _NET_WM_NAME WM_NAME)
    grep -qx '_NET_WM_NAME(UTF8_STRING) = "一般逻辑配置"' <<<"$names" || fail "the dialog's _NET_WM_NAME: $names"
    grep -qE '^WM_NAME\((STRING|COMPOUND_TEXT|UTF8_STRING)\) = "一般逻辑配置"$' <<<"$names" || fail "the dialog's WM_NAME: $names"
  fi
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool key Escape
  gone '^一般逻辑配置$' || fail "round $round: Esc did not close the general configuration"
  sleep 0.5
  # The menu bar still opens its menus: File > Load G-Code brings up the file dialog.
  menu_keys Down Return
  files=$(window '^Load G-Code$')
  [ -n "$files" ] || { shot "round-$round-menu-dead"; fail "round $round: after Esc the menu bar opened no menu"; }
  xdotool windowfocus --sync "$files" 2>/dev/null
  xdotool key Escape
  gone '^Load G-Code$' || fail "round $round: the file dialog stayed"
  sleep 0.3
done
shot end
echo "passed; screenshots in $shots"
