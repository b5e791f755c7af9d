#!/usr/bin/env bash
# Installs the Mulish typeface (Regular 400 and Bold 700) into the user's font folder,
# where the framework finds it. The program carries no font data and falls back to
# another typeface when Mulish is missing. Running it again changes nothing.
set -euo pipefail

package="@expo-google-fonts/mulish@0.4.2"
dest="${HOME}/.local/share/fonts"
fonts=("400Regular/Mulish_400Regular.ttf" "700Bold/Mulish_700Bold.ttf")

missing=0
for f in "${fonts[@]}"; do
    [[ -s "${dest}/$(basename "$f")" ]] || missing=1
done

if [[ ${missing} -eq 0 ]]; then
    echo "Mulish is already installed in ${dest}"
    exit 0
fi

tmp="$(mktemp -d)"
trap 'rm -rf "${tmp}"' EXIT

# npm pack fetches the package tarball only: no install scripts run.
tarball="$(cd "${tmp}" && npm pack --silent "${package}" | tail -n 1)"
tar -xzf "${tmp}/${tarball}" -C "${tmp}"

mkdir -p "${dest}"
for f in "${fonts[@]}"; do
    install -m 644 "${tmp}/package/${f}" "${dest}/$(basename "$f")"
done

echo "Installed Mulish Regular and Bold into ${dest}"
