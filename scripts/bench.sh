#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks optimised in build-bench/ (or
# $CORVANE_BENCH_BUILD_DIR) and runs every one of them; extra arguments go to each benchmark.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BENCH_BUILD_DIR:-$top/build-bench}
bash "$top/scripts/install-deps.sh"
CORVANE_BUILD_DIR=$build CORVANE_BUILD_TYPE=Release CORVANE_BUILD_BENCH=ON bash "$top/scripts/build.sh"
# Each benchmark runs in a folder of its own, with its own home and XDG folders, so that
# neither it nor an outside program it starts writes into the user's home or the tree.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for b in "$build"/benchmarks/*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  run="$scratch/$(basename "$b")"
  mkdir -p "$run/home" "$run/config" "$run/data" "$run/cache" "$run/cwd"
  (cd "$run/cwd" && HOME="$run/home" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" \
    XDG_CACHE_HOME="$run/cache" "$b" "$@")
done
