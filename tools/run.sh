#!/bin/sh
# Installs what is missing, builds, and starts the program with any arguments given.
set -e
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kxhiddfu
exec ./build/kxhiddfu "$@"
