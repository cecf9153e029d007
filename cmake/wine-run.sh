#!/bin/sh
# Runs a cross-built test program under wine: ctest's emulator in scripts/windows.sh, which
# sets up the private WINEPREFIX, DISPLAY and WINEPATH. The tests' windows go on that display.
QT_QPA_PLATFORM=windows exec "${MIRTAL_WINE:-/usr/lib/wine/wine64}" "$@"
