#!/usr/bin/env bash
# Installs what is missing, builds, and starts Corvane on the demo machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$top/build}
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
cd "$build/Corvane"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "Corvane needs a graphical display (X11 or Wayland). Run it from a desktop session, or for a headless check: QT_QPA_PLATFORM=offscreen scripts/run.sh"
  exit 1
fi
exec ./corvane /pt Vexa3Mill GCode/Demo.tap "$@"
