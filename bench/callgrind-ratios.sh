#!/usr/bin/env bash
# The benchmarks' ratios as instruction counts, which hold across runs and machines:
# each case runs alone under callgrind, which counts only its processBlock calls after
# a warm-up, and the counts are divided by the samples processed.
#
#   bench/callgrind-ratios.sh [--build DIR] [--block N] [--blocks N] [--jobs N]
set -euo pipefail

build=build
block=512
blocks=200
jobs=4

while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --block) block=$2; shift 2 ;;
        --blocks) blocks=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        *) sed -n '2,7p' "$0"; exit 2 ;;
    esac
done

command -v valgrind > /dev/null || { echo "valgrind is not installed"; exit 1; }

process="$build/bench/varnel_bench_process"
hosting="$build/bench/varnel_bench_hosting"

for binary in "$process" "$hosting"; do
    [ -x "$binary" ] || { echo "no $binary: build the benchmarks first"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

# One line per case: binary, case name.
for c in $("$process" --list); do
    case "$c" in host-*) ;; *) echo "$process $c" ;; esac
done > "$work/cases"

for c in $("$hosting" --list); do
    echo "$hosting $c"
done >> "$work/cases"

# Callgrind counts every byte a "rep movsb" moves as an instruction, and glibc copies
# and clears blocks from 2 KiB up that way: keep its vector loops at every size so that
# the counts follow the work, not the block size.
export GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=2147483647:glibc.cpu.x86_rep_stosb_threshold=2147483647

count() {
    local binary=$1 name=$2 out=$3
    local log
    log=$(valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no \
        --callgrind-out-file=/dev/null "$binary" --block "$block" --callgrind "$name" --blocks "$blocks" 2>&1) || {
        echo "$name failed:" >&2
        echo "$log" | tail -20 >&2
        return 1
    }
    local collected samples
    collected=$(echo "$log" | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' | tail -1)
    samples=$(echo "$log" | sed -n 's/^samples \([0-9]*\)$/\1/p' | tail -1)
    echo "$name $collected $samples" > "$out/$name"
}

export -f count
export block blocks

xargs -P "$jobs" -L 1 bash -c 'count "$0" "$1" "'"$work/out"'"' < "$work/cases"

cat "$work"/out/* > "$work/counts"

awk -v block="$block" '
    { ips[$1] = $2 / $3 }
    function row(name) {
        if (name in ips)
            printf "  %-34s %10.2f\n", name, ips[name]
    }
    function ratio(a, b, goal) {
        if ((a in ips) && (b in ips))
            printf "  %-40s %7.2fx  %s\n", a " / " b, ips[a] / ips[b], goal
    }
    END {
        printf "Instructions per sample (callgrind, processBlock only), block %d\n", block
        n = split("pass ms-fused ms-two-pass still window-open gain-moving ms-switching pass-x2 ms-fused-x2 still-x2 " \
                  "direct ms-direct varnel varnel-window dual-direct dual-ms-direct dual-varnel", names, " ")
        for (i = 1; i <= n; ++i)
            row(names[i])
        print ""
        print "No plug-in hosted:"
        ratio("still", "pass", "")
        ratio("still", "ms-fused", "goal <= 1.5x")
        ratio("still", "ms-two-pass", "")
        ratio("window-open", "still", "")
        ratio("gain-moving", "still", "goal <= 1.3x")
        ratio("ms-switching", "still", "goal <= 1.3x")
        ratio("still-x2", "ms-fused-x2", "")
        print ""
        print "Hosted fixtures:"
        ratio("varnel", "direct", "goal <= 1.1x")
        ratio("varnel", "ms-direct", "")
        ratio("varnel-window", "varnel", "")
        ratio("dual-varnel", "dual-direct", "goal <= 1.15x")
        ratio("dual-varnel", "dual-ms-direct", "")
    }' "$work/counts"
