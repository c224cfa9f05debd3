#!/bin/sh
# Installs what is missing, builds everything, and runs every test through CTest.
set -e
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
cd build
exec ctest --output-on-failure -j "$(nproc)"
