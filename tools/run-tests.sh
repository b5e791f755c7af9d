#!/usr/bin/env bash
# Builds from scratch if needed and runs every test; window and menu tests get a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/packages.sh
tools/build.sh

cd build
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --timeout 900 -j "$(nproc)"
