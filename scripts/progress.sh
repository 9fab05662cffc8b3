# Sourced by the scripts whose long steps write only to a log file, so that a first install
# and build on a fresh machine (half an hour and more) is not taken for a hang.
#
# run_with_progress NAME LOG REPORT COMMAND [ARG...]
# Runs COMMAND in the foreground (Ctrl-C reaches it as usual) with its output appended to
# LOG. Every CORVANE_PROGRESS_SECONDS (60) seconds while it runs, prints one line
# "NAME: <what REPORT LOG prints>, <minutes> min so far". Answers COMMAND's exit status.
run_with_progress() {
  local name=$1 log=$2 report=$3
  shift 3
  local every=${CORVANE_PROGRESS_SECONDS:-60} parent=$$ status=0
  (
    # One second at a time, so that this loop ends within a second of the command (or of
    # the script, should it be killed) and leaves nothing behind.
    elapsed=0
    while kill -0 "$parent" 2>/dev/null; do
      sleep 1
      elapsed=$((elapsed + 1))
      if [ $((elapsed % every)) -eq 0 ]; then
        echo "$name: $("$report" "$log"), $((elapsed / 60)) min so far"
      fi
    done
  ) &
  local reporter=$!
  "$@" >>"$log" 2>&1 || status=$?
  kill "$reporter" 2>/dev/null
  wait "$reporter" 2>/dev/null || true
  return "$status"
}

# What a Ninja build has done: its last "[done/total]" status line.
build_progress() {
  local step
  step=$(grep -o '^\[[0-9]*/[0-9]*\]' "$1" 2>/dev/null | tail -n 1 | tr -d '[]')
  if [ -n "$step" ]; then
    echo "step ${step%/*} of ${step#*/} built"
  else
    echo "configuring"
  fi
}

# What apt-get has done: packages fetched, unpacked and set up of those it installs.
apt_progress() {
  local total fetched unpacked set_up
  total=$(grep -o '[0-9]* newly installed' "$1" 2>/dev/null | tail -n 1 | cut -d' ' -f1)
  fetched=$(grep -c '^Get:' "$1" 2>/dev/null)
  unpacked=$(grep -c '^Unpacking ' "$1" 2>/dev/null)
  set_up=$(grep -c '^Setting up ' "$1" 2>/dev/null)
  if [ -z "$total" ]; then
    echo "reading the package lists"
  else
    echo "$total packages to install: ${fetched:-0} fetched, ${unpacked:-0} unpacked, ${set_up:-0} set up"
  fi
}
