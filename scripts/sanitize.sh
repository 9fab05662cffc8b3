#!/usr/bin/env bash
# The sanitizer pass CI runs after scripts/test.sh (the packages are installed by then):
#   1. clang must link with the sanitizers and libFuzzer (else: the package to install);
#   2. the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (undefined
#      behaviour is fatal), in build-asan/;
#   3. each fuzz target over its seed corpus from the tree for a short fixed number of runs
#      (the ctest cases labelled "fuzz" of the same tree);
#   4. the threaded tests (engine, Zelm, platform, application) under ThreadSanitizer, in
#      build-tsan/.
# Extra arguments go to both cmake configurations.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/sanitizer-trees.sh
. "$top/scripts/sanitizer-trees.sh"
asan=${CORVANE_ASAN_BUILD_DIR:-$top/build-asan}
tsan=${CORVANE_TSAN_BUILD_DIR:-$top/build-tsan}
jobs=$(nproc)
threaded='engine_tests|zelm_tests|platform_core_tests|app_core_tests|app_ui_tests|scripting_tests'

check_clang_runtimes
start=$SECONDS
stage() { echo "== [$(((SECONDS - start) / 60)) min] $*"; }

stage "AddressSanitizer and UndefinedBehaviorSanitizer: the whole suite"
configure_asan_tree "$asan" "$@"
cmake --build "$asan"
(cd "$asan" && ctest --output-on-failure -j "$jobs" --timeout 900 -LE '^fuzz$')

stage "Fuzz targets over their seed corpora"
(cd "$asan" && ctest --output-on-failure -j "$jobs" --timeout 900 -L '^fuzz$')

stage "ThreadSanitizer: the threaded tests"
configure_tsan_tree "$tsan" "$@"
cmake --build "$tsan" --target $(tr '|' ' ' <<<"$threaded")
# Two cases run in the other passes only: ThreadSanitizer's own runtime fails a check
# inside fork when the filter test starts its outside program, and the X server session
# outlasts its time under the thread checker's slowdown; the X server sessions need the
# program itself, which this tree does not build (every X server session is named ...OnXServer),
# and so do the termination-signal cases, which start it as the operator does.
(cd "$tsan" && ctest --output-on-failure -j "$jobs" --timeout 900 -L "^($threaded)\$" \
    -E '^(MainFrameTest.FilterProgramLeavesTheFileToLoad|.*OnXServer(-.*)?|SignalEnd\..*)$')
stage "Sanitizer pass done"
