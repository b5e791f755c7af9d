#!/usr/bin/env bash
# A fresh Debian 12 machine to a working plug-in: packages, font, build, install, first render.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/packages.sh
if [ -x tools/install-fonts.sh ]; then
    tools/install-fonts.sh || echo "Mulish could not be installed; the interface falls back to the default font."
fi
tools/build.sh

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Korrin Varnel.vst3"
cp -r "build/KorrinVarnel_artefacts/Release/VST3/Korrin Varnel.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Korrin Varnel.vst3"

# The LV2 build, for the hosts that load only LV2 (its helper is inside the bundle).
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/Korrin Varnel.lv2"
cp -r "build/KorrinVarnel_artefacts/Release/LV2/Korrin Varnel.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.lv2/Korrin Varnel.lv2"

# The main job: the built-in test signal through the installed plug-in, hosting an LV2 EQ
# that cuts Side only.
if [ -x build/tools/render/varnel-render ]; then
    echo
    tools/main-job.sh
fi
