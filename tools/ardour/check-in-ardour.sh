#!/usr/bin/env bash
# Runs Korrin Varnel in a headless Ardour 7 session (ardour7-lua, dummy audio
# backend): a generated signal through the VST3 hosting the LV2 limiter x42-dpl
# in Dual mono, set up through the saved state, with a hosted parameter
# automated through Ardour, heard, saved and heard again in a new process, and
# the latency checked against a dry track. --process sets where a new Korrin
# Varnel runs what it hosts (VARNEL_BENCH_PROCESS). With --fault-fixtures (the
# folder of "Fixture Fault" and "Fixture Fault Start") and --fault-state (a state
# of "Fixture Fault" that arms a crash), and the helper process on, two more
# sessions host a plug-in that crashes while playing and one that crashes as the
# project opens: Ardour must run on, play, save, and open each again. Prints
# PASS/FAIL lines; exits non-zero on failure.
#
#   tools/ardour/check-in-ardour.sh [--vst3 <bundle> | --lv2 <bundle>] [--seconds <s>] [--process own|in]
#                                   [--fault-fixtures <folder> --fault-state <file>] [--keep]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bundle="${HOME}/.vst3/Korrin Varnel.vst3"
seconds=2
process=""
faults=""
fault_state=""
keep=0
lv2=0

while [ $# -gt 0 ]; do
    case "$1" in
        --vst3) bundle="$2"; shift 2 ;;
        --lv2) bundle="$2"; lv2=1; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --process) process="$2"; shift 2 ;;
        --fault-fixtures) faults="$2"; shift 2 ;;
        --fault-state) fault_state="$2"; shift 2 ;;
        --keep) keep=1; shift ;;
        *) echo "usage: $0 [--vst3 <bundle> | --lv2 <bundle>] [--seconds <s>] [--process own|in] [--fault-fixtures <folder> --fault-state <file>] [--keep]" >&2; exit 2 ;;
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

case "$process" in
    ""|own|in) ;;
    *) fail "--process takes own or in" ;;
esac
unset VARNEL_BENCH_PROCESS
[ -n "$process" ] && export VARNEL_BENCH_PROCESS="$process"
if [ -n "$faults" ]; then
    [ "$process" = own ] || fail "the crash cases need --process own"
    [ "$lv2" -eq 0 ] || fail "the crash cases read the VST3 build's state"
    [ -d "$faults/Fixture Fault.vst3" ] && [ -d "$faults/Fixture Fault Start.vst3" ] || fail "no fault fixtures in $faults"
    [ -f "$fault_state" ] || fail "no fault state at $fault_state"
    faults="$(cd "$faults" && pwd)"
fi
export VARNEL_ARDOUR_SCRIPTS="$here"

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

# Runs one step of a session script; stops at its first failure.
run_script() {
    local script="$1" step="$2" name="$3"; shift 3
    set +e
    timeout 120 ardour7-lua "$here/$script" "$step" "$@" >"$work/$name.log" 2>&1
    local status=$?
    set -e
    grep -E '^(PASS|FAIL|  listen|  latency|  after|  with|Error)' "$work/$name.log" || true
    grep -E '^\[(ERROR|FATAL)\]' "$work/$name.log" || true
    if [ $status -ne 0 ] || ! grep -q '^All checks passed' "$work/$name.log"; then
        local log="$work/$name.log"
        if [ "$keep" -eq 0 ]; then log="${TMPDIR:-/tmp}/varnel-ardour-$name.log"; cp "$work/$name.log" "$log"; fi
        [ $status -eq 124 ] && echo "FAIL: ardour7-lua did not finish within 120 s"
        fail "Ardour check, step $name (exit status $status, log: $log)"
    fi
}

run_step() {
    run_script varnel-session.lua "$1" "$1" "$work" "${@:2}"
}

run_step create
# The crash cases start from the new session, each in a copy of its own.
if [ -n "$faults" ]; then
    cp -a "$work/session" "$work/crash-play"
    cp -a "$work/session" "$work/crash-open"
fi
run_step check "$seconds"
run_step reopen "$seconds"

if [ -n "$faults" ]; then
    run_script varnel-crash.lua play crash-play "$work/crash-play" "$seconds" "$faults/Fixture Fault.vst3" "$fault_state"
    run_script varnel-crash.lua reopen crash-play-reopen "$work/crash-play" "$seconds" "$faults/Fixture Fault.vst3" loads
    run_script varnel-crash.lua open crash-open "$work/crash-open" "$seconds" "$faults/Fixture Fault Start.vst3"
    run_script varnel-crash.lua reopen crash-open-reopen "$work/crash-open" "$seconds" "$faults/Fixture Fault Start.vst3" fails
fi

took=$(( ($(date +%s%N) - start) / 1000000 ))
printf 'Time: %d.%01d s\n' $((took / 1000)) $((took % 1000 / 100))
cases=""
[ -n "$process" ] && cases=" (process $process)"
[ -n "$faults" ] && cases="$cases, and through its hosted plug-in crashing"
echo "PASS: Korrin Varnel in Ardour$cases"
