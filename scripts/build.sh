#!/usr/bin/env bash
# Configures and builds the program, its libraries, the tests and the developer tools into
# build/ (or $CORVANE_BUILD_DIR). The compiler's output goes to build.log in that folder, and
# the step count every minute to the terminal; on a failure the log's end is shown. Benchmarks are built by scripts/bench.sh in a tree of their own
# (or here with CORVANE_BUILD_BENCH=ON). Extra arguments go to cmake.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$top/build}
# shellcheck source=scripts/progress.sh
. "$top/scripts/progress.sh"
mkdir -p "$build"
log=$build/build.log
echo "build: configuring and building in $build (log: $log)"
# By default an optimised build without debug information (nothing here reads it), which
# builds in far less time; CORVANE_BUILD_TYPE names another CMake build type.
type=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG")
if [ -n "${CORVANE_BUILD_TYPE:-}" ]; then type=(-DCMAKE_BUILD_TYPE="$CORVANE_BUILD_TYPE"); fi
configure_and_build() {
  cmake -S "$top" -B "$build" -G Ninja "${type[@]}" -DCORVANE_BUILD_BENCH="${CORVANE_BUILD_BENCH:-OFF}" "$@" &&
    cmake --build "$build"
}
: >"$log"
if ! run_with_progress build "$log" build_progress configure_and_build "$@"; then
  grep -A 30 -m 5 -E '^FAILED:|CMake Error' "$log" || tail -n 60 "$log"
  echo "build: failed; the whole output is in $log"
  exit 1
fi
echo "build: done"
