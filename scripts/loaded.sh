#!/usr/bin/env bash
# Runs a command the way a busy CI machine runs it: pinned to a few cores that LOAD busy
# processes share with it. The busy processes run at the priority NICE (0: as much claim on
# the cores as the command has) and end with the command, whatever way it ends; each is
# ended by its own process id. Not run by CI: a developer's check that the suite's long cases
# and X server sessions keep within their time-outs on such a machine.
# Usage: loaded.sh [--cores LIST] [--load N] [--nice N] COMMAND [ARG...]
#   --cores  the cores, as taskset takes them (0-2)
#   --load   busy processes (30)
#   --nice   their priority (0)
# Example: scripts/loaded.sh --cores 0-2 --load 30 bash scripts/test.sh
set -euo pipefail
cores=0-2
load=30
nice=0
while [ $# -gt 0 ]; do
  case $1 in
  --cores) cores=$2; shift 2 ;;
  --load) load=$2; shift 2 ;;
  --nice) nice=$2; shift 2 ;;
  --) shift; break ;;
  -*) echo "loaded.sh: unknown option $1" >&2; exit 2 ;;
  *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: loaded.sh [--cores LIST] [--load N] [--nice N] COMMAND [ARG...]" >&2; exit 2; }
command -v taskset >/dev/null || { echo "loaded.sh: taskset is missing (package util-linux)" >&2; exit 1; }
busy=()
end_busy() {
  local p
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${busy[@]}"; do wait "$p" 2>/dev/null || true; done
  busy=()
}
trap end_busy EXIT
trap 'end_busy; exit 130' INT
trap 'end_busy; exit 143' TERM
for _ in $(seq "$load"); do
  taskset -c "$cores" nice -n "$nice" bash -c 'while :; do :; done' &
  busy+=($!)
done
echo "loaded.sh: $load busy processes at nice $nice on cores $cores; running $* there"
status=0
taskset -c "$cores" "$@" || status=$?
exit "$status"
