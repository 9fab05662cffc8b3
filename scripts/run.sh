#!/usr/bin/env bash
# Installs what is missing, builds, and starts Corvane on the demo machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$top/build}
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
if [ ! -x "$build/Corvane/corvane" ]; then
  echo "Corvane cannot start yet: its main window has not been built. The engine and its libraries are built and tested by scripts/test.sh."
  exit 1
fi
cd "$build/Corvane"
exec ./corvane "$@"
