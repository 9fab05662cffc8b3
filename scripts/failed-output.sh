#!/usr/bin/env bash
# Prints the end of what each failed case printed in a ctest log written with
# --output-on-failure: a line naming the pass and the case, then its last 25 lines.
# Usage: failed-output.sh PASS_NAME LOG
set -euo pipefail
awk -v pass="$1" '
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { keep = /\*\*\*/ && !/\*\*\*Skipped/ && !/Not Run \(Disabled\)/
      if (keep) { head[++cases] = pass ": " $0 } next }
    /^ *Start +[0-9]+: / { keep = 0; next }
    /^(The following tests|Label Time Summary|Total Test time|[0-9]+% tests passed)/ { keep = 0 }
    keep && NF { body[cases, ++count[cases]] = $0 }
    END { for (c = 1; c <= cases; c++) { print "== failed: " head[c]
            from = count[c] > 25 ? count[c] - 24 : 1
            for (i = from; i <= count[c]; i++) print "   " body[c, i] } }
  ' "$2"
