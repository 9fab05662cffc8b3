#!/bin/bash
# The legal notice of a first start on a real X server, with the program started as
# scripts/run.sh starts it and under no locale at all, as on a fresh machine without LANG:
# "Legal Notice.." shows, and a click on its left button, "我不同意，不运行Corvane", ends the
# program at once with status 255 and a line on standard error that says why; the profile
# still asks at the next start. Without "Liability.txt" the program says so in a box, whose OK
# ends it the same way. Usage: x11_legal_notice.sh PROGRAM_FOLDER PROFILE [SCRATCH_FOLDER] (run
# under tools/with-xserver.sh; PROFILE is the demo mill profile as shipped; the scratch folder
# defaults to $CORVANE_TEST_SCRATCH/x11-notice).
set -u
program=$1
profile=$2
scratch=${3:-${CORVANE_TEST_SCRATCH:?no scratch folder}/x11-notice}
shots=$scratch/screenshots
program_locale=
. "$(dirname "$0")/x11_screen.sh"
check_tools
prepare_folder
pid=
trap 'rm -rf "$runtime"; [ -n "$pid" ] && kill $pid 2>/dev/null' EXIT
grep -q '<Syskey1>0</Syskey1>' "$folder/Vexa3Mill.xml" || fail "the shipped profile does not ask for the notice"

start() {
  (cd "$folder" && run_corvane /pt Vexa3Mill GCode/Demo.tap) >"$scratch/corvane.out" 2>&1 &
  pid=$!
}
# frame := the window whose title is the pattern, once it is there; the program must not end
# meanwhile.
shown() {
  frame=$(xdotool search --onlyvisible --limit 1 --name "$1" 2>/dev/null | head -1)
  [ -n "$frame" ] && return
  kill -0 $pid 2>/dev/null || fail "Corvane ended before \"$1\" showed: $(cat "$scratch/corvane.out")"
  return 1
}
window() { wait_for "" shown "$1" || fail "no window \"$1\""; }
# status := the program's exit status once it has ended.
gone() { ! kill -0 $pid 2>/dev/null; }
ended() {
  wait_for "" gone || fail "Corvane still runs"
  status=0
  wait $pid || status=$?
  pid=
}

# The notice: its left button refuses.
start
window '^Legal Notice\.\.$'
shot notice
width=$(xwininfo -id "$frame" | awk '/Width:/ {print $2}')
height=$(xwininfo -id "$frame" | awk '/Height:/ {print $2}')
xdotool mousemove --window "$frame" $((width / 4)) $((height - 25)) click 1
ended
[ "$status" = 255 ] || fail "the refusal ended Corvane with status $status: $(cat "$scratch/corvane.out")"
grep -qF 'Corvane ends: the legal notice was not agreed to ("我不同意，不运行Corvane").' "$scratch/corvane.out" ||
  fail "the refusal printed no line saying why: $(cat "$scratch/corvane.out")"
grep -q '<Syskey1>0</Syskey1>' "$folder/Vexa3Mill.xml" || fail "the refusal changed Syskey1"

# Without the notice's text: a box, and its OK ends the program.
rm "$folder/Liability.txt"
start
window '^Corvane$'
shot missing-notice
xdotool windowfocus --sync "$frame" 2>/dev/null
xdotool key Return
ended
[ "$status" = 255 ] || fail "the missing notice ended Corvane with status $status: $(cat "$scratch/corvane.out")"
grep -qF 'Corvane ends: its legal notice, Liability.txt, is missing from the program folder.' "$scratch/corvane.out" ||
  fail "the missing notice printed no line saying why: $(cat "$scratch/corvane.out")"
echo "passed; screenshots in $shots"
