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
# ctest in TREE with the arguments given; on a failure the end of what each failed case
# printed comes last, and the script ends.
run_ctest() {
  local tree=$1 name=$2 status
  shift 2
  mkdir -p "$tree/Testing"
  set +e
  (cd "$tree" && ctest --output-on-failure -j "$jobs" --timeout 900 "$@") 2>&1 | tee "$tree/Testing/$name.log"
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -ne 0 ]; then
    bash "$top/scripts/failed-output.sh" "$name" "$tree/Testing/$name.log"
    # X server sessions that were the only failures run once more on their own, as in
    # scripts/test.sh.
    local failed_list=$tree/Testing/Temporary/LastTestsFailed.log
    if [ -s "$failed_list" ] && ! grep -qv 'OnXServer' "$failed_list"; then
      echo "== $name: X server sessions that failed run once more on their own: $(cut -d: -f2 "$failed_list" | tr '\n' ' ')"
      set +e
      (cd "$tree" && ctest --output-on-failure --timeout 900 --rerun-failed) 2>&1 | tee "$tree/Testing/$name-again.log"
      status=${PIPESTATUS[0]}
      set -e
      [ "$status" -eq 0 ] && return 0
      bash "$top/scripts/failed-output.sh" "$name-again" "$tree/Testing/$name-again.log"
    fi
    exit "$status"
  fi
}

stage "AddressSanitizer and UndefinedBehaviorSanitizer: the whole suite"
configure_asan_tree "$asan" "$@"
cmake --build "$asan"
# One case runs in the plain passes only: it stops Brevond at its n-th system call of a kind,
# counted by strace, and the sanitizer's runtime makes calls of its own that shift the count.
run_ctest "$asan" asan -LE '^fuzz$' -E '^StoppedInstall\.KilledAnywhereTheNextRunTakesItBack$'

stage "Fuzz targets over their seed corpora"
run_ctest "$asan" fuzz -L '^fuzz$'

stage "ThreadSanitizer: the threaded tests"
configure_tsan_tree "$tsan" "$@"
cmake --build "$tsan" --target $(tr '|' ' ' <<<"$threaded")
# Two cases run in the other passes only: ThreadSanitizer's own runtime fails a check
# inside fork when the filter test starts its outside program, and the X server session
# outlasts its time under the thread checker's slowdown; the X server sessions need the
# program itself, which this tree does not build (every X server session is named ...OnXServer),
# and so do the termination-signal cases, which start it as the operator does. Four cases that
# run whole programs through tool changes, runs from a line and every run state outlast their
# time under the thread checker (in two of them its deadlock detector gives up at 64 locks held
# by one thread, and the process hangs); they run in the plain and the address-checked passes.
# So do the two macro sweeps that judge each cut by its drawn path and the sweep of lines
# handed in from outside in every run state: the drawing's software GL compiles its shaders
# under more than 64 locks, and the deadlock detector hangs there too. The sweep of spindle
# changes under a thread pass, which draws each program it runs, outlasts its time here.
# The sweep that interrupts the demo program all through its run takes the first sixth of the
# run for each way it is interrupted: the other five sixths run the same threads again.
run_ctest "$tsan" tsan -L "^($threaded)\$" \
  -E '^(MainFrameTest.FilterProgramLeavesTheFileToLoad|.*OnXServer(-.*)?|SignalEnd\..*|OffsetsInForce\.(RunFromHereChangesToTheProgramsTool|DrawingOrSimulatingChangesNoToolInForce|RunFromHereGivenUpOrKept)|ScreenEntry\.AnMdiLineTypedInEveryRunStateRunsOrStaysWithTheWayOn|MacroModes\.(G76CutsTheSameThreadWhateverModesTheProgramLeft|G12AndG13CutTheSameCircleWhateverModesTheProgramLeft)|SpindleFeeds\.EveryChangeOfTheSpindlesSpeedUnderAThreadPassWaitsForItsEnd|HandedLines\.TakeEffectWhereAskedOrAreRefusedAloud|DemoResume/AllThroughTheRun\..*_[2-6]of6)$'
stage "Sanitizer pass done"
