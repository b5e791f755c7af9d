#!/usr/bin/env bash
# The benchmarks' ratios as instruction counts, which hold across runs and machines:
# each case runs alone under callgrind, which counts only its processBlock calls after
# a warm-up, and the counts are divided by the samples processed.
#
#   bench/callgrind-ratios.sh [--build DIR] [--block N] [--blocks N] [--jobs N]
#
# Without --block it counts at 32, 64, 512 and 4096 samples and prints one table.
set -euo pipefail

build=build
sizes="32 64 512 4096"
blocks=200
jobs=4

while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --block) sizes=$2; shift 2 ;;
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

# One line per count: binary, case name, block size.
for block in $sizes; do
    for c in $("$process" --list); do
        case "$c" in host-*) ;; *) echo "$process $c $block" ;; esac
    done

    for c in $("$hosting" --list); do
        echo "$hosting $c $block"
    done
done > "$work/cases"

# Callgrind counts every byte a "rep movsb" moves as an instruction, and glibc copies
# and clears blocks from 2 KiB up that way: keep its vector loops at every size so that
# the counts follow the work, not the block size.
export GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=2147483647:glibc.cpu.x86_rep_stosb_threshold=2147483647

count() {
    local binary=$1 name=$2 block=$3 out=$4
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
    echo "$block $name $collected $samples" > "$out/$block.$name"
}

export -f count
export blocks

xargs -P "$jobs" -L 1 bash -c 'count "$0" "$1" "$2" "'"$work/out"'"' < "$work/cases"

cat "$work"/out/* > "$work/counts"

awk -v sizes="$sizes" -f "$(dirname "$0")/callgrind-table.awk" "$work/counts"
