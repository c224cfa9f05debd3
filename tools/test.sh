#!/bin/sh
# Installs what is missing, then checks the project three ways, each a separate build directory:
#   1. build/       -Werror build, every test through CTest
#   2. build-asan/  the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
#   3. build-fuzz/  every libFuzzer target for a while on its seed corpus (tools/fuzz.sh)
# Without `--full` only the first runs (what CI runs today); `--full` adds the other two.
# Any failure ends the run with a non-zero status.
set -e
cd "$(dirname "$0")/.."
./tools/setup.sh
jobs=$(nproc)
step() { printf '\n== %s (%s UTC)\n' "$1" "$(date -u +%H:%M:%S)"; }

step "build with -Werror and run the tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_WERROR=ON >/dev/null
cmake --build build
(cd build && ctest --output-on-failure -j "$jobs")
[ "$1" = "--full" ] || exit 0

step "build with ASan and UBSan and run the tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DKX_SANITIZE=ON -DKX_BENCH=OFF >/dev/null
cmake --build build-asan
# The umockdev preload comes before the ASan runtime in the test bed's processes, which ASan
# tolerates once told to. Leaks are reported except those tools/lsan.supp names (inside Qt); the
# slow unwinder gives the whole stacks that those suppressions match.
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:verify_asan_link_order=0:strict_string_checks=1:fast_unwind_on_malloc=0" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
LSAN_OPTIONS="suppressions=$(pwd)/tools/lsan.supp:print_suppressions=0" \
    sh -c 'cd build-asan && exec ctest --output-on-failure -j "$0"' "$jobs"

step "build the fuzz targets and run each on its corpus"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DKX_FUZZ=ON -DKX_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz
./tools/fuzz.sh 30
