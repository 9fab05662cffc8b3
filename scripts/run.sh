#!/usr/bin/env bash
# Installs what is missing, builds, and starts Corvane on the demo machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$top/build}
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Corvane needs a graphical display (X11 or Wayland): run it from a desktop session."
  exit 1
fi
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
cd "$build/Corvane"
echo "run: starting Corvane on the demo mill with GCode/Demo.tap"
exec ./corvane /pt Vexa3Mill GCode/Demo.tap "$@"
