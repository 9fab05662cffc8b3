#!/usr/bin/env bash
# Runs the fuzz targets long, built in build-asan/ (AddressSanitizer, UndefinedBehaviorSanitizer,
# every library instrumented for libFuzzer):
#   scripts/fuzz.sh [-j JOBS] [--unsanitized] SECONDS [TARGET...]
# Each target (every one when none is named) runs for SECONDS over a corpus of its own in
# <tree>/fuzz/<target>/corpus, seeded from the tree and kept from run to run; a crash, leak,
# timeout or memory blow-up stops that target and lands in <tree>/fuzz/<target>/findings/.
# JOBS targets run at once (default 1). With --unsanitized the tree is build-fuzz/ instead:
# optimised and without the sanitizers, several times the executions a second (replay what it
# finds in build-asan/, which names the fault). At the end one line per target gives its
# executions, time, coverage and findings; the exit status is 1 when anything was found.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/sanitizer-trees.sh
. "$top/scripts/sanitizer-trees.sh"
build=${CORVANE_ASAN_BUILD_DIR:-$top/build-asan}
jobs=1
unsanitized=0
# The options come first, in either order.
while [ $# -gt 0 ]; do
    case $1 in
    -j) jobs=${2:?-j needs a number}; shift 2 ;;
    --unsanitized) unsanitized=1; build=${CORVANE_FUZZ_BUILD_DIR:-$top/build-fuzz}; shift ;;
    *) break ;;
    esac
done
seconds=${1:?usage: scripts/fuzz.sh [-j JOBS] [--unsanitized] SECONDS [TARGET...]}
shift

check_clang_runtimes
if [ $unsanitized -eq 1 ]; then
    configure_fuzz_tree "$build"
else
    configure_asan_tree "$build"
fi
declare -A seeds
while read -r name folder; do
    [ -n "$name" ] && seeds[$name]=$folder
done <"$build/fuzzers/targets.txt"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(printf '%s\n' "${!seeds[@]}" | sort)
fi
for t in "${targets[@]}"; do
    [ -n "${seeds[$t]:-}" ] || { echo "fuzz: no target $t (the targets: ${!seeds[*]})"; exit 2; }
done
cmake --build "$build" --target "${targets[@]}"

export LSAN_OPTIONS="suppressions=$top/cmake/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The targets that save files (profile, tools, fixtures, ...) write and sync on every input:
# their scratch folders go on the memory file system when there is one, where a sync costs
# nothing (a hundred times the executions a second); the corpus and findings stay in the tree.
scratch_root="$build/fuzz"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    scratch_root=$(mktemp -d /dev/shm/corvane-fuzz.XXXXXX)
    trap 'rm -rf "$scratch_root"' EXIT
fi
run_one()
{
    local t=$1 dir="$build/fuzz/$1" tmp="$scratch_root/$1/tmp"
    mkdir -p "$dir/corpus" "$dir/findings" "$tmp"
    rm -rf "${tmp:?}/"*
    TMPDIR="$tmp" "$build/fuzzers/$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/findings/" "$dir/corpus" "${seeds[$t]}" \
        >"$dir/log" 2>&1 || true
}
running=0
for t in "${targets[@]}"; do
    run_one "$t" &
    running=$((running + 1))
    if [ $running -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

found=0
printf '%-22s %14s %8s %8s %9s\n' target executions seconds coverage findings
for t in "${targets[@]}"; do
    log="$build/fuzz/$t/log"
    # A target that stopped before its first report has no figures: those read "?".
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
    secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1 || true)
    cov=$( (grep -o 'cov: [0-9]*' "$log" || true) | tail -1 | cut -d' ' -f2)
    n=$(find "$build/fuzz/$t/findings" -type f | wc -l)
    [ "$n" -eq 0 ] || found=1
    printf '%-22s %14s %8s %8s %9s\n' "$t" "${execs:-?}" "${secs:-?}" "${cov:-?}" "$n"
done
exit $found
