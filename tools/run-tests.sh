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

# Each test takes the share of a core it names (tests/CMakeLists.txt): two slots a core.
cd build
slots=$((2 * $(nproc)))
printf '{ "version": { "major": 1, "minor": 0 }, "local": [ { "cores": [ { "id": "0", "slots": %d } ] } ] }\n' \
    "$slots" > test-cores.json
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --timeout 900 -j "$slots" \
    --resource-spec-file test-cores.json
