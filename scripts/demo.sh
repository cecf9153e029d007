#!/usr/bin/env bash
# Builds and starts the guard post.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build/demo -G Ninja -DMIRTAL_TESTS=OFF -DMIRTAL_BENCH=OFF >/dev/null
cmake --build build/demo -j "$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: set DISPLAY (or run under xvfb-run) to see the guard post." >&2
    exit 1
fi
exec build/demo/guardpost/Postview "$@"
