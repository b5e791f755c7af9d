#!/usr/bin/env bash
# Runs Korrin Varnel in a headless Ardour 7 session (ardour7-lua, dummy audio
# backend): a generated signal through the VST3 hosting the LV2 limiter x42-dpl
# in Dual mono, set up through the saved state, with a hosted parameter
# automated through Ardour, heard, saved and heard again in a new process, and
# the latency checked against a dry track. Prints PASS/FAIL lines; exits
# non-zero on failure.
#
#   tools/ardour/check-in-ardour.sh [--vst3 <bundle> | --lv2 <bundle>] [--seconds <s>] [--keep]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bundle="${HOME}/.vst3/Korrin Varnel.vst3"
seconds=2
keep=0
lv2=0

while [ $# -gt 0 ]; do
    case "$1" in
        --vst3) bundle="$2"; shift 2 ;;
        --lv2) bundle="$2"; lv2=1; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --keep) keep=1; shift ;;
        *) echo "usage: $0 [--vst3 <bundle>] [--seconds <s>] [--keep]" >&2; exit 2 ;;
    esac
done

fail() { echo "FAIL: $*"; exit 1; }

command -v ardour7-lua >/dev/null || fail "ardour7-lua not found (apt-get install --no-install-recommends ardour)"
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || fail "$scanner not found"
bundle="$(cd "$(dirname "$bundle")" && pwd)/$(basename "$bundle")" || fail "no bundle at $bundle"
if [ "$lv2" -eq 1 ]; then
    grep -q "korrinaudio.com/plugins/varnel" "$bundle/manifest.ttl" 2>/dev/null || fail "no Korrin Varnel LV2 at $bundle"
else
    [ -f "$bundle/Contents/x86_64-linux/Korrin Varnel.so" ] || fail "no Korrin Varnel VST3 at $bundle"
fi

[ -f /usr/lib/lv2/dpl.lv2/manifest.ttl ] || fail "the LV2 plug-in x42-dpl is not installed (apt-get install x42-plugins)"

# A home of its own: Ardour's settings and plug-in cache, the VST3 search path
# (~/.vst3) and the Lua DSP scripts stay out of the user's.
work="$(mktemp -d "${TMPDIR:-/tmp}/varnel-ardour.XXXXXX")"
if [ "$keep" -eq 0 ]; then trap 'rm -rf "$work"' EXIT; else echo "Work folder: $work"; fi
export HOME="$work/home"
mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7/scripts"
if [ "$lv2" -eq 1 ]; then
    mkdir -p "$HOME/.lv2"
    ln -s "$bundle" "$HOME/.lv2/Korrin Varnel.lv2"
    export VARNEL_ARDOUR_LV2="$here/varnel-lv2-format.lua"
else
    ln -s "$bundle" "$HOME/.vst3/Korrin Varnel.vst3"
fi
cp "$here/varnel-test-signal.lua" "$here/varnel-probe.lua" "$HOME/.config/ardour7/scripts/"

start=$(date +%s%N)

# The session finds VST3 plug-ins only in the scanner's cache.
[ "$lv2" -eq 1 ] || LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q "$HOME/.vst3/Korrin Varnel.vst3" \
    || fail "Ardour's VST3 scanner could not index $bundle"

# Runs one step of the session script; stops at its first failure.
run_step() {
    local step="$1"; shift
    set +e
    timeout 120 ardour7-lua "$here/varnel-session.lua" "$step" "$work" "$@" >"$work/$step.log" 2>&1
    local status=$?
    set -e
    grep -E '^(PASS|FAIL|  listen|  latency|Error)' "$work/$step.log" || true
    grep -E '^\[(ERROR|FATAL)\]' "$work/$step.log" || true
    if [ $status -ne 0 ] || ! grep -q '^All checks passed' "$work/$step.log"; then
        local log="$work/$step.log"
        if [ "$keep" -eq 0 ]; then log="${TMPDIR:-/tmp}/varnel-ardour-$step.log"; cp "$work/$step.log" "$log"; fi
        [ $status -eq 124 ] && echo "FAIL: ardour7-lua did not finish within 120 s"
        fail "Ardour check, step $step (exit status $status, log: $log)"
    fi
}

run_step create
run_step check "$seconds"
run_step reopen "$seconds"

took=$(( ($(date +%s%N) - start) / 1000000 ))
printf 'Time: %d.%01d s\n' $((took / 1000)) $((took % 1000 / 100))
echo "PASS: Korrin Varnel in Ardour"
