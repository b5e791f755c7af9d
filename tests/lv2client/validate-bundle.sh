#!/bin/sh
# lv2_validate on an LV2 bundle: no error, and every file of the bundle read.
# The validator's script passes its arguments unquoted, so it is given the files by
# their names from inside the bundle (whose name has a space).
command -v lv2_validate > /dev/null && command -v sord_validate > /dev/null || exit 77
bundle="$1"
log=$(mktemp)
(cd "$bundle" && lv2_validate manifest.ttl dsp.ttl ui.ttl) > "$log" 2>&1
status=$?
grep -v '^Skipping file /usr' "$log"
ok=1
[ $status -eq 0 ] || ok=0
grep -q '^Found 0 errors' "$log" || ok=0
grep -q '^Skipping file [^/]' "$log" && ok=0
rm -f "$log"
[ $ok -eq 1 ]
