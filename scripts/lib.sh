# Sourced by the scripts: the project's root as the current folder, what building needs
# installed, and a private virtual display for the programs' windows.
# shellcheck shell=bash
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
if [ "${MIRTAL_NO_SETUP:-}" != 1 ]; then
    bash scripts/setup.sh
fi

# Processes started by the helpers below; stop_started ends them, newest first.
started_pids=()
stop_started() {
    local i
    for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
        kill "${started_pids[i]}" 2>/dev/null || true
        wait "${started_pids[i]}" 2>/dev/null || true
    done
    started_pids=()
}

# Configures and builds the CMake preset $1 (build/$1); further arguments are targets.
build_preset() {
    local preset=$1
    shift
    cmake --preset "$preset" >/dev/null || return 1
    if [ $# -gt 0 ]; then
        cmake --build "build/$preset" -j "${MIRTAL_JOBS:-$(nproc)}" --target "$@"
    else
        cmake --build "build/$preset" -j "${MIRTAL_JOBS:-$(nproc)}"
    fi
}

# build_preset with its output kept in build/$1.log instead of on the screen; when the build
# fails, the compiler's messages are printed from it.
build_preset_quietly() {
    local log=$root/build/$1.log
    mkdir -p "$root/build"
    build_preset "$@" >"$log" 2>&1 && return 0
    echo "The build failed (whole output: $log):" >&2
    if grep -q '^FAILED: ' "$log"; then
        sed -n '/^FAILED: /,$p' "$log" | grep -v '^\[[0-9]*/[0-9]*\] ' | head -n 100 >&2
    else
        tail -n 40 "$log" >&2
    fi
    return 1
}

# Runs the command "$@" every 0.1 s until it succeeds, for at most $1 seconds.
wait_until() {
    local tries=$(($1 * 10)) _
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Starts Xvfb on a free display with screen size $2 (default 1024x768), its files in the
# folder $1, and exports DISPLAY. Nothing of the user's own display is used.
start_virtual_display() {
    local dir=$1 size=${2:-1024x768}
    mkdir -p "$dir"
    : >"$dir/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    started_pids+=($!)
    wait_until 10 test -s "$dir/display" || { cat "$dir/xvfb.log" >&2; return 1; }
    export DISPLAY=:$(head -n 1 "$dir/display")
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
}

# Starts openbox on $DISPLAY, so windows get captions and frames as on a desktop.
start_window_manager() {
    local dir=$1
    openbox >"$dir/openbox.log" 2>&1 &
    started_pids+=($!)
    wait_until 10 window_manager_running || { echo "openbox did not start" >&2; return 1; }
}
window_manager_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}

# Waits until the file $1 has a line matching $2.
wait_line() {
    wait_until 10 grep -q -- "$2" "$1" 2>/dev/null ||
        { echo "Gave up waiting for \"$2\" in $1" >&2; return 1; }
}

# Turns on the guard post's strip of recent events for the post $2 in the per-user store of
# the config folder $1 (Qt's native store there), unless the guard has set it already.
enable_recent_events() {
    local file=$1/MIRTAL.conf post=$2
    mkdir -p "$1"
    grep -qs "^$post\\\\RecentEvents_Checked=" "$file" && return 0
    local lines="$post\\RecentEvents_Checked=True"
    grep -qs "^$post\\\\FormVersion=" "$file" || lines="$post\\FormVersion=1"$'\n'"$lines"
    if grep -qs '^\[Kelmar\]' "$file"; then
        LINES=$lines awk '{ print } /^\[Kelmar\]/ { print ENVIRON["LINES"] }' "$file" >"$file.new"
        mv "$file.new" "$file"
    else
        printf '[Kelmar]\n%s\n' "$lines" >>"$file"
    fi
}
