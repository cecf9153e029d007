#!/usr/bin/env bash
# The demo: installs what is missing, builds, makes a demo installation (database and photos)
# in build/demo/run, starts the server simulator and the guard post on the demo post with a
# demo guard's password. Closing the guard post stops the simulator.
# Without a display it runs the same for a short while on a virtual one and saves a screenshot.
source "$(dirname "$0")/lib.sh"

build=$root/build/demo
run=$build/run
post=all
guard_password=1111
headless_seconds=20

echo "Building in $build ..."
build_preset_quietly demo Postview Client mirtal-sim mkdemodb

# The demo installation is kept between runs and made again when a part of it is missing. Its
# people are made once as an SQLite file, which the simulator reads; the guard post reads an
# Access file made from it at every start, as an installation's bd\mirtal.mdb.
source_db=$run/source/bd/mirtal.mdb
mkdir -p "$run"
if [ ! -f "$source_db" ] || [ ! -d "$run/FOTO" ] || [ ! -f "$run/demo-users.txt" ]; then
    echo "Making the demo database and photos in $run ..."
    rm -rf "$run/source" "$run/FOTO"
    "$build/tools/demodb/mkdemodb" --out "$run/source" --force >"$run/demo-users.txt" \
        2>"$run/mkdemodb.log" || { cat "$run/mkdemodb.log" >&2; exit 1; }
    mv "$run/source/FOTO" "$run/FOTO"
fi

sim_pid=""
post_pid=""
cleanup() {
    for pid in "$post_pid" "$sim_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    stop_started
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts the simulator on port $1 (0: any free one); sets sim_pid and sim_port, or fails.
start_simulator() {
    : >"$run/simulator.log"
    (cd "$run" && exec "$build/tools/sim/mirtal-sim" --port "$1" --post "$post" --rate 0.5 \
        --db "$source_db") \
        >>"$run/simulator.log" 2>&1 &
    sim_pid=$!
    sim_port=""
    for _ in $(seq 100); do
        sim_port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$run/simulator.log")
        [ -n "$sim_port" ] && return 0
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.1
    done
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
    return 1
}

if ! start_simulator 3399; then
    if grep -q "in use" "$run/simulator.log"; then
        echo "Port 3399 is taken by another program; the simulator takes a free port instead."
        start_simulator 0 || { cat "$run/simulator.log" >&2; exit 1; }
    else
        echo "The simulator did not start:" >&2
        cat "$run/simulator.log" >&2
        exit 1
    fi
fi
# The guard post reads the server's address from the database.
"$build/tools/demodb/mkdemodb" --from "$source_db" --out "$run" --force \
    --server "127.0.0.1:$sim_port" >>"$run/mkdemodb.log" 2>&1 || { cat "$run/mkdemodb.log" >&2; exit 1; }

sed -n '/^Demo users/,/^$/p' "$run/demo-users.txt"
echo "Simulator: 127.0.0.1:$sim_port, about one card every 2 s (log: $run/simulator.log)"
echo "Guard post: post \"$post\", guard password $guard_password, started in $run"
if [ "$sim_port" = 3399 ]; then
    echo "Time clock against the same simulator: $build/timeclock/Client QUILT"
else
    echo "Time clock: $build/timeclock/Client QUILT, then set port $sim_port in its panel"
fi

# The demo's stored settings stay in the work folder, not in the user's own store.
export XDG_CONFIG_HOME=$run/config
mkdir -p "$XDG_CONFIG_HOME"
# The demo shows the strip of recent events; the guard may turn it off in "Настройка".
enable_recent_events "$XDG_CONFIG_HOME" "$post"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Close the guard post's window to end the demo."
    set +e
    (cd "$run" && exec "$build/guardpost/Postview" "$post" "$guard_password")
    status=$?
    set -e
    exit "$status"
fi

echo
echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the guard post cannot be"
echo "shown. Running it for $headless_seconds s on a virtual display (Xvfb) and taking a screenshot."
tmp=$(mktemp -d)
trap 'cleanup; rm -rf "$tmp"' EXIT
start_virtual_display "$tmp" 1280x900
export XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

(cd "$run" && exec "$build/guardpost/Postview" "$post" "$guard_password") >"$tmp/postview.log" 2>&1 &
post_pid=$!
sleep "$headless_seconds"
if ! kill -0 "$post_pid" 2>/dev/null; then
    echo "The guard post ended early:" >&2
    cat "$tmp/postview.log" >&2
    exit 1
fi
# The guard post's main window: the largest window of the program.
window=$(xwininfo -root -tree | awk '/\("Postview" "Postview"\)/ {
    split($0, a, /\) +/); split(a[2], g, /[x+]/);
    if (g[1] * g[2] > best) { best = g[1] * g[2]; id = $1 } } END { print id }')
shot=$run/demo-screenshot.png
import -window "$window" "$shot"
echo
echo "The simulator sent $(grep -c -- '-> record' "$run/simulator.log" || true) records in that time."
echo "Screenshot of the guard post: $shot"
