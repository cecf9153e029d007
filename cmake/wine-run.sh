#!/bin/sh
# Runs a cross-built test program under wine: ctest's emulator in scripts/windows.sh, which
# sets up the private WINEPREFIX, DISPLAY and WINEPATH. The tests' windows go on that display.
# A Qt test's report written to the console does not reach a pipe under wine; to a file it does.
report=$(mktemp)
QT_QPA_PLATFORM=windows "${MIRTAL_WINE:-/usr/lib/wine/wine64}" "$@" -o "$(printf 'Z:%s' "$report" | tr / '\\'),txt"
rc=$?
cat "$report"
rm -f "$report"
exit $rc
