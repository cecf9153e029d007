#!/usr/bin/env bash
# Installs what building, testing and the demo need, when it is missing (Debian 12).
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config clang-format
    qt6-base-dev qt6-translations-l10n libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
    libjpeg62-turbo-dev libsimpleini-dev
    unixodbc libsqliteodbc postgresql
    clang libclang-rt-14-dev
    xvfb xauth x11-utils imagemagick fonts-dejavu-core
    sqlite3 xdotool openbox dpkg-dev
    # mdbtools: only the tests' independent check of the Access reader (mdb-json)
    mdbtools libsqlite3-dev
)
# scripts/windows.sh: the cross compiler, Qt's host tools, wine and NSIS; npm fetches SQLite's
# amalgamation (any npm will do).
if [ "${1:-}" = "--windows" ]; then
    packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools qt6-base-dev-tools wine64 nsis)
    command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
