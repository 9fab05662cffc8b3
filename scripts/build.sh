#!/usr/bin/env bash
# Configures and builds everything (program, libraries, tests, tools, benchmarks)
# into build/ (or $CORVANE_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${CORVANE_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build"
