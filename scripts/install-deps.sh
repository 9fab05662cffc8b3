#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that the build, the tests and the
# benchmarks need. Each subsystem lists its packages in scripts/deps/*.txt (one
# package a line, # starts a comment). Packages already present are skipped, so a
# second run costs seconds. apt's own output goes to a log file (named on the line printed
# first), and how far it is to the terminal every minute; on a failure the log's end is shown.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/progress.sh
. "$here/progress.sh"
log=${CORVANE_DEPS_LOG:-${TMPDIR:-/tmp}/corvane-install-deps.log}

wanted=$(cat "$here"/deps/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "install-deps: installing ${#missing[@]} packages and what they need (log: $log)"
  export DEBIAN_FRONTEND=noninteractive
  # dpkg's fsync after every file is what makes a first install slow; a machine that
  # loses power meanwhile installs again anyway.
  install_missing() {
    $SUDO apt-get update -qq &&
      $SUDO apt-get install -y -q --no-install-recommends -o Dpkg::Options::=--force-unsafe-io \
        "${missing[@]}"
  }
  : >"$log"
  if ! run_with_progress install-deps "$log" apt_progress install_missing; then
    tail -n 40 "$log"
    echo "install-deps: apt-get failed; the whole output is in $log"
    exit 1
  fi
fi

# The tests prove that number text ignores the user's locale under de_DE.UTF-8, and show the
# operator's numbers and dates in en_US.UTF-8 and de_DE.UTF-8.
for loc in de_DE en_US; do
  if ! locale -a 2>/dev/null | grep -qi "^$loc.utf8$"; then
    if [ -f /etc/locale.gen ]; then
      $SUDO sed -i "s/^# *$loc.UTF-8 UTF-8/$loc.UTF-8 UTF-8/" /etc/locale.gen
      grep -q "^$loc.UTF-8 UTF-8" /etc/locale.gen || echo "$loc.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
      $SUDO locale-gen >/dev/null
    fi
  fi
done
echo "install-deps: everything is installed"
