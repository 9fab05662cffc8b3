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
# Number text must not follow the user's locale.
if locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'; then
  run_pass german-locale LC_ALL=de_DE.UTF-8 -- -L locale
else
  echo "== test pass german-locale: no de_DE.UTF-8 locale on this machine"
  failed=1
fi
echo "== summary"
for name in "${passes[@]}"; do
  echo "-- $name:"
  sed -n '/tests passed,/,$p' "$build/Testing/$name.log"
done
exit $failed
