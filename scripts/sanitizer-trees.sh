# Sourced by scripts/sanitize.sh and scripts/fuzz.sh: the check that clang can build with the
# sanitizers and libFuzzer, and the configuration of the sanitizer build trees.
#   build-asan/  AddressSanitizer and UndefinedBehaviorSanitizer, every library instrumented
#                for libFuzzer: the whole suite and every fuzz target
#   build-tsan/  ThreadSanitizer: the threaded tests
#   build-fuzz/  the fuzz targets alone, optimised, with coverage feedback but without the
#                sanitizers: long runs at several times the speed

# Fails, naming the package, unless clang++ links a one-line program with the address and
# undefined-behaviour sanitizers and one with libFuzzer.
check_clang_runtimes()
{
    local dir
    dir=$(mktemp -d)
    printf 'int main() { return 0; }\n' >"$dir/plain.cpp"
    printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' \
        >"$dir/fuzz.cpp"
    local ok=1
    if ! clang++ -fsanitize=address,undefined "$dir/plain.cpp" -o "$dir/plain" 2>"$dir/log"; then
        cat "$dir/log"
        echo "sanitizers: clang++ -fsanitize=address,undefined cannot link a one-line program."
        ok=0
    elif ! clang++ -fsanitize=fuzzer "$dir/fuzz.cpp" -o "$dir/fuzz" 2>"$dir/log"; then
        cat "$dir/log"
        echo "sanitizers: clang++ -fsanitize=fuzzer cannot link a one-line fuzz target."
        ok=0
    fi
    rm -rf "$dir"
    if [ $ok -eq 0 ]; then
        echo "Install the Debian package libclang-rt-14-dev (clang's sanitizer and libFuzzer runtimes)."
        return 1
    fi
}

# Sanitizer trees build at -O1 with line tables only: reports name file and line, and the
# build costs far less than with full debug information.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG")

# configure_asan_tree DIR [cmake arguments...]
configure_asan_tree()
{
    local dir=$1
    shift
    CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja "${sanitizer_flags[@]}" \
        -DCORVANE_SANITIZE=ON -DCORVANE_FUZZ=ON -DCORVANE_BUILD_BENCH=OFF "$@" >/dev/null
}

# configure_tsan_tree DIR [cmake arguments...]
configure_tsan_tree()
{
    local dir=$1
    shift
    CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja "${sanitizer_flags[@]}" \
        -DCORVANE_TSAN=ON -DCORVANE_BUILD_BENCH=OFF "$@" >/dev/null
}

# configure_fuzz_tree DIR [cmake arguments...]
configure_fuzz_tree()
{
    local dir=$1
    shift
    CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -gline-tables-only -DNDEBUG" \
        "-DCMAKE_C_FLAGS_RELEASE=-O2 -gline-tables-only -DNDEBUG" \
        -DCORVANE_FUZZ=ON -DCORVANE_FUZZ_UNSANITIZED=ON -DCORVANE_BUILD_TESTS=OFF \
        -DCORVANE_BUILD_BENCH=OFF "$@" >/dev/null
}
