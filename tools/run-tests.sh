#!/usr/bin/env bash
# Builds from scratch if needed and runs every test; window and menu tests get a virtual display.
# The packages and the interface font are those a user's set-up installs, so that the tests
# see what users run.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/packages.sh
tools/install-fonts.sh
tools/check-format.sh
# Warnings are errors in the project's own sources, not in the framework's.
tools/build.sh -DVARNEL_WERROR=ON

cd build
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --timeout 900 -j "$(nproc)"
