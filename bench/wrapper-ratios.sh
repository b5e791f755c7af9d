#!/usr/bin/env bash
# The framework's VST3 wrapper, its own instructions per block: each built bundle runs
# alone under callgrind in the framework's VST3 host, and the plug-in's processBlock is
# taken off the wrapper's process call. Korrin Varnel's many parameters against Fixture
# Stereo's few, at every block size.
#
#   bench/wrapper-ratios.sh [--build DIR] [--blocks N] [--jobs N]
set -euo pipefail

build=build
blocks=200
jobs=4

while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --blocks) blocks=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        *) sed -n '2,7p' "$0"; exit 2 ;;
    esac
done

command -v valgrind > /dev/null || { echo "valgrind is not installed"; exit 1; }
bench="$build/bench/varnel_bench_wrapper"
[ -x "$bench" ] || { echo "no $bench: build the benchmarks first"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# As in callgrind-ratios.sh: glibc's vector copies at every size, so counts follow the work.
export GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=2147483647:glibc.cpu.x86_rep_stosb_threshold=2147483647

count() {
    local bench=$1 name=$2 block=$3 work=$4 blocks=$5
    local out="$work/$name.$block"
    valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no --callgrind-out-file="$out.cg" \
        "$bench" --block "$block" --callgrind "$name" --blocks "$blocks" > "$out.log" 2>&1 || {
        echo "$name at $block failed:" >&2
        tail -20 "$out.log" >&2
        return 1
    }
    # The wrapper's process call, less the plug-in's own processBlock (the framework's
    # AudioProcessor has none of its own on this path).
    callgrind_annotate --inclusive=yes --threshold=100 "$out.cg" 2> /dev/null |
        awk -v name="$name" -v block="$block" -v blocks="$blocks" '
            { gsub (",", "", $1) }
            /[^ ]juce::JuceVST3Component::process\(Steinberg::Vst::ProcessData&\)/ && !/thunk/ { process = $1 }
            /::processBlock\(juce::AudioBuffer<float>&, juce::MidiBuffer&\)/ && !/:juce::[A-Za-z0-9_:]*processBlock/ { plugin += $1 }
            END { printf "%s %d %.1f %.1f\n", name, block, (process - plugin) / blocks, plugin / blocks }' > "$out.row"
}

export -f count

for block in 32 64 512 4096; do
    for name in $("$bench" --list); do
        echo "$bench $name $block $work $blocks"
    done
done | xargs -P "$jobs" -L 1 bash -c 'count "$@"' _

cat "$work"/*.row | awk '
    { wrapper[$1 "@" $2] = $3; plugin[$1 "@" $2] = $4 }
    END {
        print "The VST3 wrapper'"'"'s own instructions per block (callgrind; processBlock taken off)"
        printf "  %6s %16s %16s %16s %10s  %s\n", "block", "Fixture Stereo", "Fixture Many", "Korrin Varnel", "ratio", "goal"
        split ("32 64 512 4096", sizes, " ")
        for (i = 1; i <= 4; ++i) {
            b = sizes[i]
            s = wrapper["wrapper-stereo@" b]; m = wrapper["wrapper-many@" b]; v = wrapper["wrapper-varnel@" b]
            goal = (b == 64 || b == 512) ? sprintf ("<= 1.2x %s", v <= 1.2 * s ? "met" : "MISSED") : ""
            printf "  %6d %16.0f %16.0f %16.0f %9.2fx  %s\n", b, s, m, v, v / s, goal
        }
        print ""
        print "  per sample at each block size (wrapper / processBlock):"
        for (i = 1; i <= 4; ++i) {
            b = sizes[i]
            printf "  %6d  stereo %.2f / %.2f   many %.2f / %.2f   varnel %.2f / %.2f\n", b,
                wrapper["wrapper-stereo@" b] / b, plugin["wrapper-stereo@" b] / b,
                wrapper["wrapper-many@" b] / b, plugin["wrapper-many@" b] / b,
                wrapper["wrapper-varnel@" b] / b, plugin["wrapper-varnel@" b] / b
        }
    }'
