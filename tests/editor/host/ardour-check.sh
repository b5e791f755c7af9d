#!/usr/bin/env bash
# Real host check: Ardour 7, headless through its Lua session, loads the built Korrin Varnel
# VST3 with a saved state that hosts an LV2 limiter, and processes audio with it.
# Usage: ardour-check.sh <Korrin Varnel.vst3> [LV2 URI]. Exits 77 (skipped) without Ardour.
set -euo pipefail

bundle=$1
hosted=${2:-http://plugin.org.uk/swh-plugins/fastLookaheadLimiter}
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v ardour7-lua > /dev/null || [ ! -x /usr/lib/ardour7/ardour-vst3-scanner ]; then
    echo "Ardour 7 is not installed: skipped"
    exit 77
fi

if ! lv2ls 2> /dev/null | grep -x "$hosted" > /dev/null; then
    echo "$hosted is not installed: skipped"
    exit 77
fi

# A home of its own: Ardour's settings and plug-in cache, and the VST3 folder it scans.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
export VARNEL_SESSION_DIR=$work/session
mkdir -p "$HOME/.vst3"
cp -r "$bundle" "$HOME/.vst3/"
# Ardour takes a cached scan only when it is newer than the module, to the second.
find "$HOME/.vst3" -exec touch -d "@$(($(date +%s) - 60))" {} +

# A first start sets Ardour up; the plug-ins it lists afterwards come from the scanner's cache.
echo 'print ("started")' > "$work/start.lua"
ardour7-lua "$work/start.lua" > "$work/start.log" 2>&1 || { cat "$work/start.log"; exit 1; }
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$HOME/.vst3/$(basename "$bundle")"
ardour7-lua "$here/create-session.lua" > "$work/create.log" 2>&1 || { cat "$work/create.log"; exit 1; }
python3 "$here/hosted-state.py" "$VARNEL_SESSION_DIR/varnel.ardour" "$hosted" 0.0
ardour7-lua "$here/run-session.lua" > "$work/run.log" 2>&1 || { cat "$work/run.log"; exit 1; }
grep -E "^(plug-in|latency|listen)" "$work/run.log"

# Equal channels: everything is Mid, so Mid alone sounds like Stereo and Side alone is silent;
# the hosted limiter's look-ahead reaches the host as latency.
python3 - "$work/run.log" << 'PY'
import re, sys
log = open(sys.argv[1]).read()
latency = int(re.search(r"^latency: (\d+)", log, re.M).group(1))
levels = {m[0]: float(m[1]) for m in re.findall(r"^listen (\w+): (\S+) \S+", log, re.M)}
ok = latency > 0 and levels["Stereo"] > -40 and abs(levels["Mid"] - levels["Stereo"]) < 1 and levels["Side"] < -90
print("host check " + ("passed" if ok else "FAILED"))
sys.exit(0 if ok else 1)
PY
