#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any are missing:
# Ardour 7 among them, for the check in a real DAW, lintian for the Debian package, and
# the LV2 validator, jalv and JACK for the LV2 build's checks.
set -euo pipefail

packages=(
    juce-modules-source build-essential cmake ninja-build pkg-config
    libgtest-dev libbenchmark-dev xvfb xauth lintian
    libx11-6 libxext6 libxcursor1 libxinerama1 libxrender1 libxrandr2
    clang libclang-rt-14-dev clang-format
    lilv-utils lsp-plugins-lv2 swh-lv2 x42-plugins calf-plugins mda-lv2 dragonfly-reverb-lv2 eq10q zam-plugins
    ardour
    lv2-dev sordi jalv jackd2
)

# npm fetches the interface font; a machine may have Node.js from elsewhere.
if ! command -v npm > /dev/null; then
    packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
