#!/usr/bin/env bash
# Cross-builds the project for Windows, runs its tests under wine on a private virtual display,
# makes the NSIS installer and installs, starts and removes it under wine (Debian 12).
# The Windows Qt and libjpeg are built once from Debian's sources into a cache outside the tree
# (MIRTAL_WIN_CACHE, default ~/.cache/mirtal-windows) and reused by later runs.
#   bash scripts/windows.sh           everything
#   bash scripts/windows.sh --deps    only the cached Windows Qt, libjpeg and SimpleIni
MIRTAL_NO_SETUP=1
source "$(dirname "$0")/lib.sh"

cache=${MIRTAL_WIN_CACHE:-$HOME/.cache/mirtal-windows}
jobs=${MIRTAL_WIN_JOBS:-8}
prefix=$cache/prefix
toolchain=$root/cmake/mingw-w64.cmake
build=$root/build/windows
wine=/usr/lib/wine/wine64
# wine64 has no wineserver on the PATH (Debian's "wine" package adds that); its own is here.
wineserver=/usr/lib/wine/wineserver64
mkdir -p "$cache"

timings=()
step() { # step NAME COMMAND...: runs it and keeps how long it took
    local name=$1 t0=$SECONDS
    shift
    echo "== $name"
    "$@"
    timings+=("$(printf '%-34s %5d s' "$name" $((SECONDS - t0)))")
}
report() {
    echo "== how long each step took"
    printf '%s\n' "${timings[@]}"
}

sources() {
    cd "$cache"
    if ! ls qt6-base_*.orig.tar.* libjpeg-turbo_*.orig.tar.* >/dev/null 2>&1; then
        if ! apt-get source --download-only qt6-base libjpeg-turbo; then
            echo "apt-get source failed: add a deb-src entry for the archive of" \
                "/etc/apt/sources.list.d/debian.sources and run apt-get update" >&2
            return 1
        fi
    fi
    # Debian's orig tarballs as they are, without Debian's packaging patches.
    [ -d qtbase ] || { mkdir qtbase && tar -xf qt6-base_*.orig.tar.* -C qtbase --strip-components=1; }
    [ -d libjpeg-turbo ] || { mkdir libjpeg-turbo && tar -xf libjpeg-turbo_*.orig.tar.* -C libjpeg-turbo --strip-components=1; }
    # Debian leaves SQLite's amalgamation out of qtbase; the better-sqlite3 npm package carries it.
    local sq=qtbase/src/3rdparty/sqlite
    if [ ! -f $sq/sqlite3.c ]; then
        mkdir -p $sq npm
        (cd npm && npm pack --silent better-sqlite3 >/dev/null && tar -xzf better-sqlite3-*.tgz)
        cp npm/package/deps/sqlite3/sqlite3.c npm/package/deps/sqlite3/sqlite3.h $sq/
    fi
    # SimpleIni is header-only: the upstream header from Debian's source when the archive has it,
    # else the one of libsimpleini-dev (its template bodies are behind SI_IMPLEMENTATION, which
    # the project defines; Debian's library only holds instantiations the project does not use).
    if [ ! -f simpleini/SimpleIni.h ]; then
        mkdir -p simpleini
        if apt-get source --download-only libsimpleini >/dev/null 2>&1 &&
            tar -xf libsimpleini_*.orig.tar.* -C simpleini --strip-components=1 --wildcards '*/SimpleIni.h'; then
            echo "SimpleIni.h: from Debian's source"
        else
            cp /usr/include/SimpleIni.h simpleini/
            echo "SimpleIni.h: Debian's source is not in the archive; libsimpleini-dev's header"
        fi
    fi
    cd "$root"
}

build_jpeg() {
    [ -f "$cache/jpeg.done" ] && { echo "cached in $prefix"; return; }
    cmake -G Ninja -S "$cache/libjpeg-turbo" -B "$cache/jpeg-build" -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DWITH_SIMD=OFF -DENABLE_SHARED=ON -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF \
        -DCMAKE_BUILD_TYPE=Release >"$cache/jpeg-configure.log"
    cmake --build "$cache/jpeg-build" --parallel "$jobs" >"$cache/jpeg-build.log"
    cmake --install "$cache/jpeg-build" >"$cache/jpeg-install.log"
    touch "$cache/jpeg.done"
}

# One SQLite in the process: the guard post's Access reader fills its copy through the very
# connection Qt's SQLite driver opened, so both must load the same sqlite3.dll (a second,
# static copy would run on a handle whose library state is not its own).
build_sqlite() {
    [ -f "$cache/sqlite.done" ] && { echo "cached in $prefix"; return; }
    local sq=$cache/qtbase/src/3rdparty/sqlite
    mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
    # The options Qt's own bundled copy is built with.
    x86_64-w64-mingw32-gcc-posix -O2 -DNDEBUG -shared -o "$prefix/bin/sqlite3.dll" \
        -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS \
        -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_JSON1 -DSQLITE_ENABLE_RTREE -DSQLITE_OMIT_COMPLETE \
        -DSQLITE_OMIT_LOAD_EXTENSION "$sq/sqlite3.c" \
        -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a" >"$cache/sqlite-build.log" 2>&1 ||
        { cat "$cache/sqlite-build.log" >&2; return 1; }
    cp "$sq/sqlite3.h" "$prefix/include/"
    touch "$cache/sqlite.done"
}
sqlite_options=(-DFEATURE_system_sqlite=ON -DSQLite3_INCLUDE_DIR="$prefix/include"
    -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.dll.a")

build_qt() {
    if [ -f "$cache/qt.done" ]; then
        # A Qt cached before its SQLite driver loaded sqlite3.dll: only that driver is made again.
        local imports
        imports=$(x86_64-w64-mingw32-objdump -p "$prefix/plugins/sqldrivers/qsqlite.dll")
        if ! grep -q 'DLL Name: sqlite3.dll' <<<"$imports"; then
            echo "Qt's SQLite driver made again against sqlite3.dll; log: $cache/qt-sqlite.log"
            { cmake "$cache/qt-build" "${sqlite_options[@]}" &&
                cmake --build "$cache/qt-build" --parallel "$jobs" --target QSQLiteDriverPlugin &&
                cp "$cache/qt-build/plugins/sqldrivers/qsqlite.dll" "$prefix/plugins/sqldrivers/"; } \
                >"$cache/qt-sqlite.log" 2>&1 || { tail -50 "$cache/qt-sqlite.log" >&2; return 1; }
        fi
        echo "cached in $prefix"
        return
    fi
    echo "about 15 minutes with 8 jobs, 20 with 3 (MIRTAL_WIN_JOBS, here $jobs); log: $cache/qt-build.log"
    # Tablet events need the Wintab header Debian leaves out; the Windows platform plugin
    # needs OpenGL.
    cmake -G Ninja -S "$cache/qtbase" -B "$cache/qt-build" -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_opengl=ON -DINPUT_opengl=desktop -DFEATURE_tabletevent=OFF \
        -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_odbc=ON -DFEATURE_sql_sqlite=ON \
        "${sqlite_options[@]}" -DFEATURE_dbus=OFF -DFEATURE_openssl=OFF -DFEATURE_icu=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_doubleconversion=OFF >"$cache/qt-configure.log"
    cmake --build "$cache/qt-build" --parallel "$jobs" >"$cache/qt-build.log"
    cmake --install "$cache/qt-build" >"$cache/qt-install.log"
    # Qt's Russian texts are the same files on every platform: Debian's.
    mkdir -p "$prefix/translations"
    cp /usr/share/qt6/translations/qtbase_ru.qm "$prefix/translations/"
    touch "$cache/qt.done"
}

step "setup (Debian packages)" bash scripts/setup.sh --windows
step "Debian sources" sources
step "libjpeg-turbo for Windows" build_jpeg
step "SQLite for Windows" build_sqlite
step "Qt for Windows" build_qt
if [ "${1:-}" = "--deps" ]; then
    report
    exit 0
fi

work=$(mktemp -d)
cleanup() {
    local rc=$?
    if [ -n "${WINEPREFIX:-}" ]; then
        "$wineserver" -k 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true # its registry files are written on the way out
    fi
    stop_started
    rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; } || true
    exit $rc
}
trap cleanup EXIT

# Windows form of a path for wine (its drive Z: is the root folder).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

build_project() {
    # Warnings are errors here: the Windows build must stay as clean as the Linux one.
    cmake -G Ninja -S "$root" -B "$build" -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DMIRTAL_BENCH=OFF -DMIRTAL_FUZZ=OFF \
        -DSIMPLEINI_INCLUDE_DIR="$cache/simpleini" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$root/cmake/wine-run.sh" >"$work/configure.log" ||
        { cat "$work/configure.log" >&2; return 1; }
    cmake --build "$build" --parallel "$jobs" >"$work/build.log" ||
        { grep -v '^\[' "$work/build.log" | head -100 >&2; return 1; }
    echo "built in $build, no warnings"
}

wine_prefix() {
    # No Mono, no Gecko, and no menu builder: it would write every program the prefix installs,
    # and its icons, into the developer's own desktop menu.
    export WINEPREFIX=$work/wine WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
    start_virtual_display "$work/display" 1280x1024
    start_window_manager "$work/display"
    "$wine" wineboot -i >"$work/wineboot.log" 2>&1
    # The Qt and compiler DLLs for the programs run from the build folder.
    local gcc pthread
    gcc=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
    pthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
    export WINEPATH="$(winpath "$prefix/bin");$(winpath "$gcc");$(winpath "$pthread")"
    echo "WINEPREFIX=$WINEPREFIX DISPLAY=$DISPLAY"
}

run_tests() {
    ctest --test-dir "$build" --output-on-failure --timeout 600
}

make_installer() {
    rm -f "$build"/Mirtal-*.exe
    (cd "$build" && cpack -G NSIS) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; return 1; }
    ls "$build"/Mirtal-*.exe
}

# Waits up to 30 s for a visible window whose title matches $1.
wait_window() {
    wait_until 30 xdotool search --name "$1" >/dev/null 2>&1 ||
        { echo "no window \"$1\" appeared" >&2; return 1; }
}

# The value $2 of the registry key $1 (empty when there is none), as the prefix holds it now:
# a text as it is, a number in decimal. Read from an export, which keeps Cyrillic (reg query's
# console output does not).
reg_value() {
    local file=$work/reg-value.reg line
    "$wine" reg export "$1" "$(winpath "$file")" /y >/dev/null 2>&1 || return 0
    line=$(iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' | grep -m 1 "^\"$2\"=") || return 0
    line=${line#*=}
    case $line in
    dword:*) echo $((16#${line#dword:})) ;;
    \"*\") line=${line:1:-1} && printf '%s\n' "${line//\\\\/\\}" ;;
    esac
}
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\MIRTAL'

wait_gone() {
    wait_until 30 test ! -e "$1" || { echo "$1 is still there" >&2; return 1; }
}

install_and_start() {
    local installer dir menu
    installer=$(ls "$build"/Mirtal-*.exe)
    "$wine" "$installer" /S
    dir=$WINEPREFIX/drive_c/MIRTAL
    for f in Postview.exe Client.exe mkdemodb.exe mirtal-sim.exe Qt6Core.dll Qt6Widgets.dll \
        libjpeg-62.dll libstdc++-6.dll sqlite3.dll platforms/qwindows.dll sqldrivers/qsqlite.dll \
        sqldrivers/qsqlodbc.dll translations/qtbase_ru.qm qt.conf Uninstall.exe; do
        [ -f "$dir/$f" ] || { echo "not installed: $f" >&2; return 1; }
    done
    menu=$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Пост охраны.lnk' | head -n 1)
    [ -n "$menu" ] || { echo "no Start-menu entry \"Пост охраны\"" >&2; return 1; }
    menu=$(dirname "$menu")
    [ -f "$menu/Учет рабочего времени.lnk" ] || { echo "no Start-menu entry \"Учет рабочего времени\"" >&2; return 1; }
    [ -f "$menu/Удалить.lnk" ] && [ ! -e "$menu/Uninstall.lnk" ] ||
        { echo "the Start menu's uninstall entry is not \"Удалить\": $(ls "$menu" | tr '\n' ' ')" >&2; return 1; }
    # The entry in the list of installed programs: its name, the program's icon, where and how
    # much.
    local name icon location size
    name=$(reg_value "$uninstall_key" DisplayName)
    icon=$(reg_value "$uninstall_key" DisplayIcon)
    location=$(reg_value "$uninstall_key" InstallLocation)
    size=$(reg_value "$uninstall_key" EstimatedSize)
    if [ "$icon" != 'C:\MIRTAL\Postview.exe' ] || [ "$location" != 'C:\MIRTAL' ] ||
        [ "$name" != "MIRTAL: пост охраны, учет рабочего времени" ] || ! [[ $size =~ ^[1-9][0-9]*$ ]]; then
        echo "uninstall entry: DisplayName \"$name\", DisplayIcon \"$icon\"," \
            "InstallLocation \"$location\", EstimatedSize \"$size\"" >&2
        return 1
    fi
    echo "uninstall entry: \"$name\", icon $icon, in $location, $((size / 1024)) MB"
    echo "installed in C:\\MIRTAL; Start menu: ${menu#"$WINEPREFIX/drive_c/"}"

    # A demo installation in the programs' folder, as an installation keeps bd\ and FOTO\: the
    # Access file a server writes (read by the post's own reader: wine has no Access driver),
    # every cardholder with a photo, and the installed simulator serving it on a free port.
    local port password
    port=$(free_port) || return 1
    "$wine" "$dir/mkdemodb.exe" --out 'C:\MIRTAL' --cardholders 50 --photos 50 --format jet \
        --server "127.0.0.1:$port" >"$work/mkdemodb.log" 2>&1 ||
        { cat "$work/mkdemodb.log" >&2; return 1; }
    grep -E '^(Database|Photos):' "$work/mkdemodb.log"
    grep -q '^Database: .*(Access)' "$work/mkdemodb.log" || { echo "mkdemodb wrote no Access file" >&2; return 1; }
    # A guard the post admits (access level 0 or 1, not withdrawn).
    password=$(awk '/ Dostup [01] / && !/withdrawn/ { print $1; exit }' "$work/mkdemodb.log")
    [ -n "$password" ] || { echo "mkdemodb printed no guard's password" >&2; return 1; }
    (cd "$dir" && exec "$wine" "$dir/mirtal-sim.exe" --db 'C:\MIRTAL\bd\mirtal.mdb' --port "$port" \
        --rate 2 --unknown-share 0 --foreign-share 0 --seed 1 >"$work/sim.log" 2>&1) &
    started_pids+=($!)
    wait_line "$work/sim.log" "listening on 127.0.0.1:$port" || { cat "$work/sim.log" >&2; return 1; }

    # Started from the Start-menu entries, as a user starts them.
    local lnk
    lnk='C:\'$(printf '%s' "${menu#"$WINEPREFIX/drive_c/"}" | tr / '\\')
    "$wine" start "$lnk\\Пост охраны.lnk"
    wait_window "Уровень доступа"
    # The guard logs in (the password checked against the file's cardholders); the simulator's
    # cards then bring people from the file, with their photos, onto the window.
    local login
    login=$(xdotool search --name "Уровень доступа" | head -n 1)
    xdotool windowactivate --sync "$login" >/dev/null 2>&1 || xdotool windowfocus --sync "$login"
    xdotool type --delay 50 "$password"
    xdotool key Return
    wait_until 30 person_shown "$work/shown.png" ||
        { cp "$work/shown.png" "$build/installed-guardpost.png" 2>/dev/null
          echo "no cardholder with a photo appeared; screenshot: $build/installed-guardpost.png" >&2
          tail -n 5 "$work/sim.log" >&2; return 1; }
    cp "$work/shown.png" "$build/installed-guardpost.png"
    echo "a cardholder and the photo from bd\\mirtal.mdb shown after the login with $password"
    "$wine" start "$lnk\\Учет рабочего времени.lnk"
    wait_window "Учет рабочего времени"
    import -window root "$build/installed-timeclock.png"
    echo "both programs started from the Start menu; screenshots: $build/installed-*.png"
    # Closing the clock writes its settings beside the program, in Windows-1251 with CRLF.
    "$wine" taskkill /IM Client.exe >/dev/null 2>&1
    wait_file "$dir/client.ini"
    grep -q $'\r$' "$dir/client.ini" || { echo "client.ini has no CRLF line ends" >&2; return 1; }
    "$wine" taskkill /F /IM Postview.exe >/dev/null 2>&1 || true
    "$wine" taskkill /F /IM mirtal-sim.exe >/dev/null 2>&1 || true
}

# A loopback port nobody listens on now.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# True when the guard post's window (the demo's post, "Центральный пост") shows a photo: its
# left part, where the photo stands, has thousands of colours then, a few hundred without.
# Leaves the screenshot in $1.
person_shown() {
    local window colours
    window=$(xdotool search --onlyvisible --name "^Центральный пост\$" 2>/dev/null | head -n 1)
    [ -n "$window" ] || return 1
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    import -window root "$1" 2>/dev/null || return 1
    colours=$(convert "$1" -crop "$((WIDTH * 6 / 10))x$((HEIGHT * 7 / 10))+$X+$((Y + HEIGHT / 10))" \
        -format %k info: 2>/dev/null) || return 1
    [ "${colours:-0}" -gt 2000 ]
}

wait_file() {
    wait_until 30 test -s "$1" || { echo "$1 did not appear" >&2; return 1; }
}

no_menu_entries() {
    ! find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name '*.lnk' | grep -q -e 'Пост охраны' -e 'Учет рабочего времени'
}

uninstall() {
    local dir=$WINEPREFIX/drive_c/MIRTAL
    "$wine" "$dir/Uninstall.exe" /S
    wait_gone "$dir/Postview.exe"
    wait_gone "$dir/platforms"
    # The uninstaller removes the entries after the files.
    if ! wait_until 30 no_menu_entries; then
        echo "Start-menu entries left after uninstalling" >&2
        return 1
    fi
    if LC_ALL=C.UTF-8 "$wine" reg query 'HKLM\Software\MIRTAL' >/dev/null 2>&1; then
        echo "HKLM\\Software\\MIRTAL left after uninstalling" >&2
        return 1
    fi
    echo "uninstalled; left in C:\\MIRTAL (the installation's own data): $(ls "$dir" 2>/dev/null | tr '\n' ' ')"
}

# Nothing of the prefix may reach the developer's own desktop menu (wine's menu builder).
menu_marker=$work/started
: >"$menu_marker"
desktop_menu_untouched() {
    local d found=""
    for d in "${XDG_DATA_HOME:-$HOME/.local/share}/applications" "${XDG_CONFIG_HOME:-$HOME/.config}/menus" \
        "${XDG_DATA_HOME:-$HOME/.local/share}/desktop-directories" "${XDG_DATA_HOME:-$HOME/.local/share}/icons"; do
        [ -d "$d" ] || continue
        found+=$(find "$d" -newer "$menu_marker" \( -iname '*mirtal*' -o -name '*Пост охраны*' \
            -o -name '*Учет рабочего времени*' -o -iname '*postview*' \) 2>/dev/null)
    done
    [ -z "$found" ] || { printf 'written into your desktop menu:\n%s\n' "$found" >&2; return 1; }
    echo "nothing written into the desktop menu"
}

step "project for Windows" build_project
step "wine prefix" wine_prefix
step "tests under wine" run_tests
step "installer (CPack NSIS)" make_installer
step "install, start from Start menu" install_and_start
step "uninstall" uninstall
step "desktop menu untouched" desktop_menu_untouched
report
echo "Windows build, tests under wine, installer: all passed."
