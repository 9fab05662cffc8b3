#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, then runs one of them:
#   scripts/fuzz.sh TARGET SECONDS [CORPUS_DIR...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_FUZZ_BUILD_DIR:-$top/build-fuzz}
target=${1:?target name}
seconds=${2:-60}
shift 2 || true
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_FUZZ=ON -DCORVANE_BUILD_BENCH=OFF -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target "$target"
corpus=$(mktemp -d)
"$build/fuzzers/$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "$@"
