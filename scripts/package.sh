#!/usr/bin/env bash
# Builds the Debian package (a release build of both programs, the simulator and the demo
# maker) and prints its path; with lintian installed, checks it too (errors fail).
source "$(dirname "$0")/lib.sh"

build=$root/build/demo-package
build_preset_quietly demo-package Postview Client mirtal-sim mkdemodb
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/*.deb)
if command -v lintian >/dev/null; then
    # Its errors and warnings; its notes (hardening flags and the like) are not shown.
    status=0
    lintian --fail-on error "$deb" >"$build/lintian.log" 2>&1 || status=$?
    grep -v '^running with root privileges' "$build/lintian.log" >&2 || true
    [ $status -eq 0 ] || { echo "lintian found errors in $deb" >&2; exit 1; }
fi
echo "$deb"
