#!/usr/bin/env bash
# The main job, the set-up's last step: the built-in test signal through Korrin Varnel
# hosting x42-eq (an LV2 EQ the set-up installs) in Dual mono, its Mid instance left flat
# and its Side instance cutting 12 dB at 1320 Hz, where the signal's Side tone is; then
# what that did to Mid and to Side.
#   tools/main-job.sh [varnel-render options]   (default: -o build/varnel-test-signal.wav)
# VARNEL_RENDER names the renderer (default: the build's).
set -euo pipefail
cd "$(dirname "$0")/.."

render=${VARNEL_RENDER:-build/tools/render/varnel-render}
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(-o build/varnel-test-signal.wav)

echo "The main job: the built-in test signal through Korrin Varnel hosting x42-eq in Dual mono,"
echo "the Mid instance left flat, the Side instance cutting 12 dB at 1320 Hz (Side's tone)."
echo

report=$("$render" --plugin "http://gareus.org/oss/lv2/fil4#mono" --mode dual \
    --set "Side: Frequency 3=1320" --set "Side: Gain 3=-12" "${options[@]}")
echo "$report"
echo

# The RMS column of the renderer's levels, after against before.
echo "$report" | awk '
    $1 == "Mid" || $1 == "Side" { rms[$1 " " $2] = $(NF - 1) }
    END {
        print "What it did to Mid and to Side (RMS):"
        split ("Mid Side", sides, " ")
        for (i = 1; i <= 2; ++i) {
            s = sides[i]; before = rms[s " before"]; after = rms[s " after"]
            change = sprintf ("%.1f", after - before)
            if (change == "0.0" || change == "-0.0") what = "unchanged"
            else if (change < 0) what = sprintf ("%.1f dB quieter", before - after)
            else what = sprintf ("%.1f dB louder", after - before)
            printf "  %-5s %s dBFS to %s dBFS, %s\n", s ":", before, after, what
        }
    }'
