#!/usr/bin/env bash
# Configures and builds everything (plug-in, tools, fixtures, tests, benchmarks) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" > build-configure.log || { cat build-configure.log; exit 1; }
rm -f build-configure.log
ninja -C build -j "$jobs"
