#!/usr/bin/env bash
# Runs one third-party validator on the built Korrin Varnel VST3, as CI runs it,
# optionally with a hosted plug-in (VARNEL_BENCH_HOSTED / VARNEL_BENCH_MODE in the
# validator's environment: an LV2 URI or a VST3 bundle's path) and several times in a
# row. A hosted run passes only when the validator's log lists the hosted plug-in's
# parameter given by --expect-parameter, once per instance: otherwise it validated
# Korrin Varnel with nothing hosted. Exits 0 when every run passes, 1 when any fails
# (naming the runs), 77 when the validators are missing. --process sets where the
# plug-in runs what it hosts (VARNEL_BENCH_PROCESS), --hosted-state gives the hosted
# plug-in a state at start (VARNEL_BENCH_HOSTED_STATE). With --survive (a hosted plug-in
# that crashes) a run passes when the validator ends by itself and reports its result,
# whatever the result.
#
#   run-validator.sh --tool pluginval|validator [--seed <n>] [--runs <n>]
#                    [--hosted <LV2 URI | VST3 bundle> --expect-parameter <name>]
#                    [--mode stereo|dual] [--process own|in] [--hosted-state <file>]
#                    [--survive] [--name <log name>]
#                    <validators folder> <bundle>
set -uo pipefail

tool=""
seed=0x2a
runs=1
hosted=""
expected=""
mode=stereo
process=""
hosted_state=""
survive=0
name=""

usage() {
    echo "usage: $0 --tool pluginval|validator [--seed <n>] [--runs <n>] [--hosted <uri|bundle> --expect-parameter <name>] [--mode stereo|dual] [--process own|in] [--hosted-state <file>] [--survive] [--name <name>] <validators> <bundle>" >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --tool) tool="$2"; shift 2 ;;
        --seed) seed="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --hosted) hosted="$2"; shift 2 ;;
        --expect-parameter) expected="$2"; shift 2 ;;
        --mode) mode="$2"; shift 2 ;;
        --process) process="$2"; shift 2 ;;
        --hosted-state) hosted_state="$2"; shift 2 ;;
        --survive) survive=1; shift ;;
        --name) name="$2"; shift 2 ;;
        --*) usage ;;
        *) break ;;
    esac
done

[ $# -eq 2 ] || usage
validators="$1"
bundle="$2"

case "$tool" in
    pluginval|validator) ;;
    *) usage ;;
esac

case "$mode" in
    stereo) instances=1 ;;
    dual) instances=2 ;;
    *) usage ;;
esac

case "$process" in
    ""|own|in) ;;
    *) usage ;;
esac

# A hosted case says what proves the plug-in was hosted; one that crashes may host nothing.
if [ -n "$hosted" ] && [ -z "$expected" ] && [ "$survive" -eq 0 ]; then
    usage
fi

# A user's clone has no validators beside it: that is not a failure.
if [ ! -x "$validators/$tool" ]; then
    echo "validators not found at $validators ($tool); skipped"
    exit 77
fi

library="$bundle/Contents/x86_64-linux/Korrin Varnel.so"
[ -f "$library" ] || { echo "FAIL: no Korrin Varnel VST3 at $bundle"; exit 1; }

# An AddressSanitizer build (VARNEL_ASAN) loads into validators that are not: its runtime
# has to come first in the process, so it is preloaded into the tool alone (not into
# xvfb-run and its server). Leaks are the LeakSanitizer runs' business, not this one's.
tool_prefix=()
slowdown=1
asan_runtime="$(ldd "$library" 2>/dev/null | awk '/libasan/ { print $3; exit }')"
if [ -n "$asan_runtime" ]; then
    tool_prefix=(env LD_PRELOAD="$asan_runtime" ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}")
    slowdown=3
    echo "AddressSanitizer build: preloading $asan_runtime"
fi

# A plug-in that is not installed would load nothing. The plug-in takes an existing
# path ending .vst3 for a VST3 bundle, anything else for an LV2 URI.
if [ -n "$hosted" ]; then
    if [[ "$hosted" == *.vst3 ]]; then
        [ -e "$hosted" ] || { echo "FAIL: the VST3 bundle $hosted is not installed (tools/packages.sh installs it)"; exit 1; }
    elif command -v lv2info > /dev/null; then
        lv2info "$hosted" > /dev/null 2>&1 || { echo "FAIL: the LV2 plug-in $hosted is not installed (tools/packages.sh installs it)"; exit 1; }
    else
        echo "note: lv2info is missing (lilv-utils); cannot check that $hosted is installed"
    fi
fi

# The parameter names a validator's log lists: pluginval tests each by index and name,
# Steinberg's validator scans each with its title.
listed_parameters() {
    if [ "$tool" = pluginval ]; then
        sed -n 's/^Testing parameter: [0-9]* - //p' "$1"
    else
        sed -n 's/.*Parameter [0-9]* (id=[0-9]*): \[title="\([^"]*\)"\].*/\1/p' "$1"
    fi | sort -u
}

[ -n "$name" ] || name="$tool"
logs="$PWD/logs"
mkdir -p "$logs"

work="$(mktemp -d "${TMPDIR:-/tmp}/varnel-validator.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Only what the run asks for reaches the plug-in.
unset VARNEL_BENCH_HOSTED VARNEL_BENCH_MODE VARNEL_BENCH_PROCESS VARNEL_BENCH_HOSTED_STATE
if [ -n "$hosted" ]; then
    export VARNEL_BENCH_HOSTED="$hosted"
    [ "$mode" = dual ] && export VARNEL_BENCH_MODE=dual
fi
[ -n "$process" ] && export VARNEL_BENCH_PROCESS="$process"
if [ -n "$hosted_state" ]; then
    [ -f "$hosted_state" ] || { echo "FAIL: no hosted state at $hosted_state"; exit 1; }
    export VARNEL_BENCH_HOSTED_STATE="$hosted_state"
fi

describe_status() {
    local status=$1
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "hung: killed after $2 s"
    elif [ "$status" -gt 128 ]; then
        echo "killed by SIG$(kill -l $((status - 128)) 2>/dev/null || echo $((status - 128)))"
    else
        echo "exit status $status"
    fi
}

# pluginval opens editors, so it gets an X server of its own: a fresh one has none of
# a window manager's atoms, as on a headless build machine, whatever other tests did
# to a shared display. Two servers starting at once can pick the same number; retry.
run_with_display() {
    local log="$1"; shift
    if ! command -v xvfb-run > /dev/null; then
        "$@" > "$log" 2>&1
        return
    fi
    local attempt status
    for attempt in 1 2 3 4 5; do
        xvfb-run -a -s "-screen 0 1920x1080x24" "$@" > "$log" 2>&1
        status=$?
        grep -q "^xvfb-run: error: Xvfb failed to start" "$log" || return $status
        sleep "0.$((RANDOM % 9 + 1))"
    done
    return $status
}

failed=()
total_start=$(date +%s%N)

for run in $(seq 1 "$runs"); do
    log="$logs/$name.log"
    [ "$runs" -gt 1 ] && log="$logs/$name-run$run.log"

    # A home of its own for every run: the plug-in's category memory and the tools'
    # settings stay out of the user's, and no run sees what an earlier one saved.
    export HOME="$work/home-$run"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
    mkdir -p "$HOME"

    start=$(date +%s%N)
    if [ "$tool" = pluginval ]; then
        # --timeout-ms ends a test that prints nothing for a minute; timeout ends the rest.
        limit=$((300 * slowdown))
        run_with_display "$log" timeout -k 10 "$limit" "${tool_prefix[@]}" "$validators/pluginval" \
            --strictness-level 10 --random-seed "$seed" --timeout-ms 60000 --verbose \
            --validate "$bundle"
        status=$?
    else
        limit=$((60 * slowdown))
        timeout -k 10 "$limit" "${tool_prefix[@]}" "$validators/validator" -e "$bundle" > "$log" 2>&1
        status=$?
    fi
    seconds=$(( ($(date +%s%N) - start) / 1000000 ))
    seconds="$((seconds / 1000)).$(printf '%03d' $((seconds % 1000)))"

    problem=""
    if [ "$survive" -eq 1 ]; then
        # A failed validation is a result; a crash, a hang or no result is not.
        if [ $status -eq 124 ] || [ $status -ge 128 ]; then
            problem="$(describe_status $status $limit)"
        elif [ "$tool" = pluginval ] && ! grep -qE "^(SUCCESS|FAILED)" "$log"; then
            problem="no result line"
        elif [ "$tool" = validator ] && ! grep -qE "^Result: [0-9]+ tests passed, [0-9]+ tests failed" "$log"; then
            problem="no Result line"
        elif [ -n "$expected" ] && [ "$(listed_parameters "$log" | grep -cF -- "$expected")" -lt "$instances" ]; then
            problem="the log does not list \"$expected\" once per instance: the plug-in was not hosted when the validator looked"
        fi
    elif [ $status -ne 0 ]; then
        problem="$(describe_status $status $limit)"
    elif [ "$tool" = pluginval ] && ! grep -q "^SUCCESS" "$log"; then
        problem="no SUCCESS line"
    elif [ "$tool" = validator ] && ! grep -qE "^Result: [0-9]+ tests passed, 0 tests failed" "$log"; then
        problem="no clean Result line"
    elif grep -q "thread check(s) failed" "$log"; then
        problem="$(grep -m 1 "thread check(s) failed" "$log")"
    elif [ -n "$hosted" ]; then
        # One proxy per instance carries the parameter's name (in Dual mono, one for Mid and one for Side).
        seen=$(listed_parameters "$log" | grep -cF -- "$expected")
        [ "$seen" -ge "$instances" ] || problem="the log lists $seen parameter(s) named \"$expected\", not $instances: the plug-in was not hosted when the validator looked"
    fi

    label="$tool"
    [ "$tool" = pluginval ] && label="$label seed $seed"
    [ -n "$hosted" ] && label="$label, hosting $hosted ($mode${process:+, process $process})"
    [ "$runs" -gt 1 ] && label="run $run of $runs: $label"

    if [ -z "$problem" ]; then
        echo "PASS $label in $seconds s"
        continue
    fi

    failed+=("$run")
    echo "FAIL $label in $seconds s: $problem"
    echo "  log: $log"
    echo "  key lines:"
    grep -nE '!!!|FAILED|^error:|\[ERR\]|[Ff]ailed|not restored|Expected|X Error|failed request|BadAtom|BadDrawable|BadWindow|free\(\)|garbage|corruption|Segmentation|Aborted|terminate|[Aa]ssert|ERROR|AddressSanitizer|SUMMARY' "$log" \
        | grep -vE 'tests passed, 0 tests failed' | head -40 | sed 's/^/    /'
    echo "  last lines:"
    tail -n 12 "$log" | sed 's/^/    /'
done

total=$(( ($(date +%s%N) - total_start) / 1000000 ))
if [ ${#failed[@]} -gt 0 ]; then
    if [ "$runs" -gt 1 ]; then
        echo "FAILED ${#failed[@]} of $runs runs (run ${failed[*]}) in $((total / 1000)) s"
    fi
    exit 1
fi
[ "$runs" -gt 1 ] && echo "All $runs runs passed in $((total / 1000)) s"
exit 0
