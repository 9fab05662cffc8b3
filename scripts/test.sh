#!/usr/bin/env bash
# Installs what is missing, builds everything the tests need and runs every test: the whole
# suite, then the cases that read or write number text once more under a German locale. Both
# passes run whatever the first finds; the script fails at the end, with both summaries, when
# either failed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$top/build}
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
cd "$build"
mkdir -p Testing
passes=()
failed=0
# run_pass NAME [ENV=value...] -- ctest arguments...
run_pass() {
  local name=$1 log=$build/Testing/$1.log
  shift
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  echo "== test pass: $name"
  set +e
  env "${envs[@]}" ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  set -e
  [ "$status" -eq 0 ] || failed=1
  passes+=("$name")
}
run_pass whole-suite --
# The X server sessions drive the program through a real X server and read its screen by
# OCR, at the pace of a machine busy with the rest of the suite. When they are the only
# cases that failed, they run once more on their own; the pass stands if they pass then,
# and the summary still names each one that failed first, with what it printed.
again=()
if [ "$failed" -eq 1 ] && [ -s Testing/Temporary/LastTestsFailed.log ] &&
  ! grep -qv 'OnXServer' Testing/Temporary/LastTestsFailed.log; then
  again=($(cut -d: -f2 Testing/Temporary/LastTestsFailed.log))
  failed=0
  run_pass x-sessions-again -- --rerun-failed
fi
# Number text must not follow the user's locale.
if locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'; then
  run_pass german-locale LC_ALL=de_DE.UTF-8 -- -L locale
else
  echo "== test pass german-locale: no de_DE.UTF-8 locale on this machine"
  failed=1
fi
echo "== summary"
if [ ${#again[@]} -ne 0 ]; then
  echo "-- X server sessions that failed in the whole suite and ran once more on their own: ${again[*]}"
fi
for name in "${passes[@]}"; do
  echo "-- $name:"
  sed -n '/tests passed,/,$p' "$build/Testing/$name.log"
done
# The end of what each failed case printed comes last, where a reader of only the last
# lines of the output still finds why it failed.
for name in "${passes[@]}"; do
  bash "$top/scripts/failed-output.sh" "$name" "$build/Testing/$name.log"
done
exit $failed
