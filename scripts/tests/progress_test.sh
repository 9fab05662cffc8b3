#!/usr/bin/env bash
# The progress lines of the long install and build steps: a command that runs for a few
# seconds is reported every second (the minute shortened), its output goes to the log only,
# its exit status comes back, and nothing of the reporter is left running. The apt report
# reads a log as apt-get writes it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../progress.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/progress-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# A build of four steps that fails after the third; it goes on only once its last step has
# been reported, so that a loaded machine's slow clock cannot make the test miss a line.
reported() {
  for _ in $(seq 300); do
    grep -qx "build: step $1 of 4 built, 0 min so far" "$work/out" && return 0
    sleep 0.1
  done
  return 1
}
slow_build() {
  echo "[1/4] Building one"
  reported 1 || return 1
  echo "[3/4] Building three"
  reported 3 || return 1
  return 3
}
status=0
CORVANE_PROGRESS_SECONDS=1 run_with_progress build "$work/build.log" build_progress slow_build >"$work/out" || status=$?
[ "$status" -eq 3 ] || fail "the command's status 3 came back as $status: $(cat "$work/out")"
grep -q 'Building' "$work/out" && fail "the command's own output reached the terminal"
grep -q '^\[3/4\] Building three$' "$work/build.log" || fail "the command's output is not in its log"
lines=$(wc -l <"$work/out")
sleep 2
[ "$(wc -l <"$work/out")" -eq "$lines" ] || fail "the reporter went on after the command: $(cat "$work/out")"
[ -z "$(jobs -p)" ] || fail "a reporter is still running"

# Before Ninja's first step the build is configuring.
: >"$work/empty.log"
[ "$(build_progress "$work/empty.log")" = configuring ] || fail "an empty build log: $(build_progress "$work/empty.log")"

# apt-get's log, part way through.
cat >"$work/apt.log" <<'LOG'
The following NEW packages will be installed:
  a b c
0 upgraded, 3 newly installed, 0 to remove and 0 not upgraded.
Get:1 http://deb.example/debian bookworm/main amd64 a amd64 1 [10 kB]
Get:2 http://deb.example/debian bookworm/main amd64 b amd64 1 [10 kB]
Get:3 http://deb.example/debian bookworm/main amd64 c amd64 1 [10 kB]
Unpacking a (1) ...
Unpacking b (1) ...
Setting up a (1) ...
LOG
got=$(apt_progress "$work/apt.log")
[ "$got" = "3 packages to install: 3 fetched, 2 unpacked, 1 set up" ] || fail "apt report: $got"
: >"$work/apt-start.log"
[ "$(apt_progress "$work/apt-start.log")" = "reading the package lists" ] || fail "apt report at the start"
echo "passed"
