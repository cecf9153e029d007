#!/usr/bin/env bash
# Formats the project's C++ sources with its .clang-format; --check only lists the files
# that are not formatted and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.cpp.in')
if [ "${1:-}" = "--check" ]; then
    bad=()
    checked=0
    for f in "${files[@]}"; do
        [ -f "$f" ] || continue
        checked=$((checked + 1))
        clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
    done
    if [ ${#bad[@]} -gt 0 ]; then
        printf 'Not formatted (bash scripts/format.sh fixes it):\n' >&2
        printf '  %s\n' "${bad[@]}" >&2
        exit 1
    fi
    echo "$checked files checked: all formatted"
else
    clang-format -i "${files[@]}"
fi
