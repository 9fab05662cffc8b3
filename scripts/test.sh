#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$top/build}
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
cd "$build"
# Number text must not follow the user's locale: the whole suite runs once more
# under a German locale where the locale exists.
ctest --output-on-failure -j "$(nproc)" --timeout 600
if locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'; then
  LC_ALL=de_DE.UTF-8 ctest --output-on-failure -j "$(nproc)" --timeout 600 -L locale
fi
