# Sourced by the scripts that drive a program on a real X server (under tools/with-xserver.sh):
# what the screen showed when a session failed, printed where ctest's output keeps it, since a
# CI log is all a reader of a failed run has.
#
# x_session_report FOLDER [OUTPUT_FILE [PID [MAIN_WINDOW]]]
# Prints to standard error, each item on a line of its own:
#   - whether the program PID still runs, and the last lines it printed into OUTPUT_FILE;
#   - every window shown, with its title and size, and for each one other than MAIN_WINDOW
#     (a message box, a dialog, a menu) the text an OCR program reads in it;
#   - the screen at the failure, kept as FOLDER/at-failure.png, and the last picture the
#     session took before it (the newest other PNG in FOLDER).
# Every tool it calls is bounded in time: a server that stopped answering cannot hold it.
x_session_report() {
  local folder=$1 output=${2:-} program=${3:-} main=${4:-}
  local last= w name size text
  {
    if [ -n "$program" ]; then
      if kill -0 "$program" 2>/dev/null; then
        echo "seen: the program (process $program) still runs"
      else
        echo "seen: the program (process $program) has ended"
      fi
    fi
    if [ -n "$output" ] && [ -s "$output" ]; then
      echo "seen: the program's last output lines:"
      tail -n 12 "$output" | sed 's/^/    /'
    fi
    for w in $(timeout 20 xdotool search --onlyvisible --name '.' 2>/dev/null | head -n 12); do
      name=$(timeout 10 xdotool getwindowname "$w" 2>/dev/null) || continue
      size=$(timeout 10 xwininfo -id "$w" 2>/dev/null | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')
      text=
      if [ "$w" != "$main" ] && command -v tesseract >/dev/null && [ -n "$folder" ] &&
        timeout 20 import -window "$w" "$folder/window-$w.png" 2>/dev/null; then
        text=$(timeout 30 convert "$folder/window-$w.png" -colorspace Gray -resize 200% -normalize png:- 2>/dev/null |
          OMP_THREAD_LIMIT=1 timeout 60 tesseract - - --psm 6 2>/dev/null | tr -s '[:space:]' ' ' | cut -c1-240)
        rm -f "$folder/window-$w.png"
      fi
      if [ -n "$text" ]; then
        echo "seen: window \"$name\" ($size) reads: $text"
      else
        echo "seen: window \"$name\" ($size)"
      fi
    done
    if [ -n "$folder" ] && [ -d "$folder" ]; then
      last=$(ls -t "$folder"/*.png 2>/dev/null | head -n 1)
      if timeout 30 import -window root "$folder/at-failure.png" 2>/dev/null; then
        echo "seen: the screen at the failure: at-failure.png"
      fi
      [ -n "$last" ] && echo "seen: the last picture the session took: $(basename "$last")"
    fi
  } >&2
}
