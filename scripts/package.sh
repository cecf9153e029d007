#!/usr/bin/env bash
# Builds the Debian package (a release build of both programs, the simulator and the demo
# maker) and prints its path.
source "$(dirname "$0")/lib.sh"

build=$root/build/demo-package
build_preset demo-package Postview Client mirtal-sim mkdemodb
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/*.deb)
echo "$deb"
