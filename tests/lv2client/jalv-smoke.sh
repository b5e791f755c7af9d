#!/bin/sh
# jalv on JACK's dummy driver runs the LV2 build hosting a plug-in for a few seconds and
# quits when its input closes: it must neither crash nor fail, JACK must list the
# plug-in's ports while it runs, and with the helper process on, the helper must run
# from inside the LV2 bundle.
# Usage: jalv-smoke.sh <bundle> <hosted plug-in> <in|own>
command -v jalv > /dev/null && command -v jackd > /dev/null && command -v jack_lsp > /dev/null || exit 77
bundle="$1"
hosted="$2"
process="$3"
uri="https://korrinaudio.com/plugins/varnel"

work=$(mktemp -d)
jack=""
cleanup() {
    [ -n "$jack" ] && kill "$jack" 2> /dev/null && wait "$jack" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Nothing of the user's: a home of its own, and only this bundle beside the system's.
export HOME="$work/home"
mkdir -p "$HOME" "$work/lv2"
ln -s "$bundle" "$work/lv2/Korrin Varnel.lv2"
export LV2_PATH="$work/lv2:/usr/lib/lv2"
export JACK_DEFAULT_SERVER="varnel-smoke-$$"
export JACK_NO_AUDIO_RESERVATION=1

jackd --no-realtime -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jack=$!
# Until the server takes clients: a client that comes while it starts is refused.
tries=0
until jack_lsp > /dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -ge 300 ] || ! kill -0 "$jack" 2> /dev/null; then
        cat "$work/jackd.log"
        exit 1
    fi
    sleep 0.1
done

# jalv quits when its input closes: after 6 s here.
(sleep 6 | VARNEL_BENCH_HOSTED="$hosted" VARNEL_BENCH_MODE=dual VARNEL_BENCH_PROCESS="$process" \
    jalv -n varnel-smoke "$uri" > "$work/jalv.log" 2>&1; echo $? > "$work/status") &

# While it runs: its ports in JACK, and the helper beside its library.
seen_ports=0
seen_helper=0
tries=0
while [ ! -f "$work/status" ] && [ $tries -lt 300 ]; do
    jack_lsp 2> /dev/null | grep -q '^varnel-smoke:audio_in_1$' && seen_ports=1
    for p in $(pgrep -x jalv); do
        ps -o args= --ppid "$p" | grep -qF "$work/lv2/Korrin Varnel.lv2/varnel-helper" && seen_helper=1
    done
    tries=$((tries + 1))
    sleep 0.1
done
while [ ! -f "$work/status" ]; do sleep 0.1; done

cat "$work/jalv.log"
status=$(cat "$work/status")
echo "jalv: status $status, ports seen $seen_ports, helper seen $seen_helper"
[ "$status" -eq 0 ] || exit 1
grep -q "^Plugin: *$uri" "$work/jalv.log" || exit 1
[ $seen_ports -eq 1 ] || exit 1
[ "$process" != own ] || [ $seen_helper -eq 1 ] || exit 1
