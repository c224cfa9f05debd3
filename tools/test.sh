#!/bin/sh
# Installs what is missing, then checks the project three ways, each a separate build directory:
#   1. build/       -Werror build, every test through CTest
#   2. build-asan/  the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
#   3. build-fuzz/  every libFuzzer target for 30 s on its seed corpus (tools/fuzz.sh)
# `--quick` does only the first. Any failure ends the run with a non-zero status.
#
# The suite spends its time waiting on the device protocol's pauses, not computing, so its tests
# run several per core, the longest first, and the next configuration compiles at low priority
# beside them: the tests keep the processor whenever they want it.
set -e
cd "$(dirname "$0")/.."
./tools/setup.sh
jobs=$(nproc)
test_jobs=$((jobs * 2))
full=1
[ "$1" = "--quick" ] && full=0
step() { printf '\n== %s (%s UTC)\n' "$1" "$(date -u +%H:%M:%S)"; }

# Starts building configuration $1 (a build directory; target $2 if given) at low priority, its
# output in $1.log; `finish_build $1` waits for it and shows the log when it failed. A run that
# ends early stops the build it left behind.
building=
background_build() {
    nice -n 19 cmake --build "$1" ${2:+--target "$2"} >"$1.log" 2>&1 &
    building=$!
}
finish_build() {
    pid=$building
    building=
    if wait "$pid"; then
        step "$1 built"
        return 0
    fi
    tail -n 60 "$1.log"
    echo "building $1 failed (whole output: $1.log)"
    return 1
}
trap '[ -z "$building" ] || kill "$building" 2>/dev/null' EXIT

step "build with -Werror"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_WERROR=ON >/dev/null
cmake --build build

if [ "$full" = 1 ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DKX_SANITIZE=ON -DKX_BENCH=OFF >/dev/null
    background_build build-asan
fi

step "run the tests"
(cd build && ctest --output-on-failure -j "$test_jobs")
[ "$full" = 1 ] || exit 0

finish_build build-asan
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DKX_FUZZ=ON -DKX_BENCH=OFF >/dev/null
background_build build-fuzz fuzz

step "run the tests under ASan and UBSan"
# The umockdev preload comes before the ASan runtime in the test bed's processes, which ASan
# tolerates once told to. Leaks are reported except those tools/lsan.supp names (inside Qt); the
# slow unwinder gives the whole stacks that those suppressions match.
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:verify_asan_link_order=0:strict_string_checks=1:fast_unwind_on_malloc=0" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
LSAN_OPTIONS="suppressions=$(pwd)/tools/lsan.supp:print_suppressions=0" \
    sh -c 'cd build-asan && exec ctest --output-on-failure -j "$0"' "$test_jobs"

finish_build build-fuzz
step "run each fuzz target on its corpus"
./tools/fuzz.sh 30
step "done"
