#!/usr/bin/env bash
# Installs what is missing, builds and runs every benchmark in build/benchmarks.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$top/build}
bash "$top/scripts/install-deps.sh"
CORVANE_BUILD_TYPE=Release bash "$top/scripts/build.sh"
for b in "$build"/benchmarks/*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
