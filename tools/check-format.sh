#!/usr/bin/env bash
# Fails with the list of tracked C++ files that clang-format would change (the
# Objective-C++ file is left out: the style file has no Objective-C section);
# with --fix, rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c')
drifting=()

for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" > /dev/null 2>&1 || drifting+=("$f")
done

if [ ${#drifting[@]} -eq 0 ]; then
    exit 0
fi

if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${drifting[@]}"
    printf 'Reformatted %s\n' "${drifting[@]}"
    exit 0
fi

echo "These files drift from .clang-format (tools/check-format.sh --fix rewrites them):"
printf '    %s\n' "${drifting[@]}"
exit 1
