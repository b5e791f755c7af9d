#!/usr/bin/env bash
# How long varnel-render takes to hand a hosted plug-in a state of 64 MB, whole process:
# LSP Limiter (LV2) with its settings and then a comment of that size, and the gain
# fixture (VST3) with its state padded by an element of that size. Prints each run's
# wall seconds and the median.
#
#   bench/render-state.sh [--build DIR] [--runs N] [--megabytes N]
set -euo pipefail

build=build
runs=5
megabytes=64

while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --megabytes) megabytes=$2; shift 2 ;;
        *) sed -n '2,8p' "$0"; exit 2 ;;
    esac
done

render="$build/tools/render/varnel-render"
bundle=$(find "$build/KorrinVarnel_artefacts" -maxdepth 3 -name "Korrin Varnel.vst3" | head -n 1)
gain="$build/fixtures/VST3/Fixture Gain.vst3"
limiter=http://lsp-plug.in/plugins/lv2/limiter_stereo
[ -x "$render" ] && [ -n "$bundle" ] || { echo "no $render or Korrin Varnel.vst3: build first"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bytes=$((megabytes << 20))
filler() { head -c "$1" /dev/zero | tr '\0' x; }
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }

{
    printf '<%s/savedState>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n\tlv2:port [\n\t\tlv2:symbol "lk" ;\n\t\tpset:value 2.0\n\t] .\n# ' "$limiter" "$limiter"
    filler $((bytes - 200))
    printf '\n'
} > "$work/lv2.state"

# The fixture's own block (magic, length, text, a zero), with an element before its end tag.
"$render" --vst3 "$bundle" --plugin "$gain" --state-out "$work/gain.state" > /dev/null
tail -c +9 "$work/gain.state" | head -c -1 > "$work/gain.xml"
{
    head -c -18 "$work/gain.xml"
    printf '<Pad>'
    filler $((bytes - $(stat -c %s "$work/gain.xml") - 40))
    printf '</Pad></VST3PluginState>'
} > "$work/padded.xml"
{
    printf 'VC2!'
    le32 "$(stat -c %s "$work/padded.xml")"
    cat "$work/padded.xml"
    printf '\0'
} > "$work/vst3.state"

timeRenders() {
    local format=$1 plugin=$2 state=$3 times=() start

    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$render" --vst3 "$bundle" --plugin "$plugin" --state-in "$state" > /dev/null
        times+=("$((($(date +%s%N) - start) / 1000000))")
    done

    local median
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    echo "$format, $(stat -c %s "$state") bytes: ${times[*]} ms, median $median ms"
}

timeRenders LV2 "$limiter" "$work/lv2.state"
timeRenders VST3 "$gain" "$work/vst3.state"
