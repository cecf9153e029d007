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
    sqlite3 xdotool openbox dpkg-dev file git
    # mdbtools: only the tests' independent check of the Access reader (mdb-json)
    mdbtools libsqlite3-dev
)
# Checked against a bare Debian 12 (only its required packages): `file` is what CPack's
# dependency step for the .deb calls, `git` lists the sources the format check reads.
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
    as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "Missing packages, and no sudo to install them; as root run:" >&2
            echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
            exit 1
        fi
        as_root=(sudo)
    fi
    # sudo clears the environment: the variable goes on the command line.
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
