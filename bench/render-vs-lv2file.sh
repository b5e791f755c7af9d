#!/usr/bin/env bash
# varnel-render against Debian's lv2file with the same hosted plug-in (Calf Compressor,
# stereo) on the same 10-minute 16-bit file, whole process: the two in turn, each pair's
# ratio of wall and CPU seconds and of peak resident memory, and the medians.
#
#   bench/render-vs-lv2file.sh [--build DIR] [--runs N] [--minutes N]
set -euo pipefail

build=build
runs=7
minutes=10

while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --minutes) minutes=$2; shift 2 ;;
        *) sed -n '2,7p' "$0"; exit 2 ;;
    esac
done

render="$build/tools/render/varnel-render"
bundle=$(find "$build/KorrinVarnel_artefacts" -maxdepth 3 -name "Korrin Varnel.vst3" | head -n 1)
compressor=http://calf.sourceforge.net/plugins/Compressor
[ -x "$render" ] && [ -n "$bundle" ] || { echo "no $render or Korrin Varnel.vst3: build first"; exit 1; }
command -v lv2file > /dev/null || { echo "lv2file is not installed (tools/packages.sh)"; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Mid and Side of different tones, as the renderer's own test signal.
python3 - "$work/in.wav" "$minutes" <<'PY'
import array, math, sys, wave
rate, seconds = 48000, int(sys.argv[2]) * 60
out = wave.open(sys.argv[1], "wb")
out.setnchannels(2); out.setsampwidth(2); out.setframerate(rate)
second = array.array("h")
for i in range(rate):
    m, s = 0.4 * math.sin(2 * math.pi * 220 * i / rate), 0.1 * math.sin(2 * math.pi * 1320 * i / rate)
    second.extend((int((m + s) * 32767), int((m - s) * 32767)))
for _ in range(seconds):
    out.writeframes(second.tobytes())
out.close()
PY

# wall, cpu seconds and peak KiB of one run.
measure() {
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" > /dev/null 2>&1
    awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' "$work/time"
}

ours() { measure "$render" "$work/in.wav" -o "$work/ours.wav" --vst3 "$bundle" --plugin "$compressor"; }
theirs() { measure lv2file -i "$work/in.wav" -o "$work/theirs.wav" -c 1:in_l -c 2:in_r "$compressor"; }

ours > /dev/null
theirs > /dev/null

for ((i = 0; i < runs; ++i)); do
    echo "$(ours) $(theirs)"
done > "$work/runs"

sort_median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column() { awk -v c="$1" '{ print $c }' "$work/runs" | sort_median; }
ratio() { awk -v a="$1" -v b="$2" '{ print $a / $b }' "$work/runs" | sort_median; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g ? "met" : "MISSED") }'; }

wall=$(ratio 1 4) cpu=$(ratio 2 5) peak=$(ratio 3 6)
printf "varnel-render against lv2file, Calf Compressor, %d-minute file, %d runs in turn: medians\n" "$minutes" "$runs"
printf "  varnel-render  wall %6.3f s  cpu %6.3f s  peak %6.1f MiB\n" "$(column 1)" "$(column 2)" "$(echo "$(column 3)" | awk '{ print $1 / 1024 }')"
printf "  lv2file        wall %6.3f s  cpu %6.3f s  peak %6.1f MiB\n" "$(column 4)" "$(column 5)" "$(echo "$(column 6)" | awk '{ print $1 / 1024 }')"
printf "  wall ratio %6.3fx   goal <= 1.05x: %s\n" "$wall" "$(verdict "$wall" 1.05)"
printf "  cpu ratio  %6.3fx\n" "$cpu"
printf "  peak ratio %6.3fx   goal <= 1.3x: %s\n" "$peak" "$(verdict "$peak" 1.3)"
