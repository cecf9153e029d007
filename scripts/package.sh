#!/usr/bin/env bash
# Builds the Debian package (a release build of both programs, the simulator and the demo
# maker) and prints its path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

build=$root/build/demo-package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRTAL_TESTS=OFF -DMIRTAL_BENCH=OFF \
    -DMIRTAL_SANITIZE=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target Postview Client mirtal-sim mkdemodb
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/*.deb)
echo "$deb"
