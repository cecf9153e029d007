#!/usr/bin/env bash
# Takes the README's screenshots from the real programs on a private virtual display (Xvfb):
# the guard post with a refused card, the feedback after "Пустить", a person without a photo,
# its compact view, the guard's login dialog, its strip of recent events with refused cards
# that later ones replaced, undecided and counted, a blocked card, a withdrawn card's verdict,
# a dead link, and the
# time clock narrow and with its settings panel. Writes docs/screenshots/*.png.
source "$(dirname "$0")/lib.sh"

build=$root/build/demo
out=$root/docs/screenshots
build_preset_quietly demo Postview Client mirtal-sim mkdemodb
mkdir -p "$out"

tmp=$(mktemp -d)
cleanup() {
    stop_started
    rm -rf "$tmp"
}
trap cleanup EXIT

# Nothing of the user's own: fresh stored settings, a display of our own.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_RUNTIME_DIR=$tmp/runtime
mkdir -p "$XDG_CONFIG_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
start_virtual_display "$tmp"
start_window_manager "$tmp"

# The largest visible window of program $1 whose title matches the pattern $2 (any when empty).
find_window() {
    local id best=0 found="" WIDTH HEIGHT
    for id in $(xdotool search --onlyvisible --class "^$1\$" 2>/dev/null); do
        if [ -n "${2:-}" ] && ! [[ "$(xdotool getwindowname "$id")" =~ $2 ]]; then
            continue
        fi
        eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(WIDTH|HEIGHT)=')"
        if ((WIDTH * HEIGHT > best)); then
            best=$((WIDTH * HEIGHT))
            found=$id
        fi
    done
    echo "$found"
}

window_found() {
    window_id=$(find_window "$@")
    [ -n "$window_id" ]
}
wait_window() {
    wait_until 10 window_found "$@" || { echo "No window of $1 appeared" >&2; return 1; }
    echo "$window_id"
}

shoot() {
    sleep 0.5 # the last paint
    import -frame -window "$1" -strip "png:$out/$2"
    echo "$out/$2: $(identify -format '%wx%h' "$out/$2"), $(($(stat -c %s "$out/$2") / 1024)) KB"
}

# A demo installation, and a simulator that shows the guard post one refused card: an employee
# with a photo at "Главный вход, калитка" (device 000103, event 03 "Карта заблокирована").
post=$tmp/post
"$build/tools/demodb/mkdemodb" --out "$post" >"$tmp/mkdemodb.log" 2>&1
# After the guard's pass (two messages), a granted card of someone without a photo.
nophoto=$(sqlite3 "$post/bd/mirtal.mdb" \
    "SELECT Card FROM Ankets WHERE Foto IS NULL AND Deleted = 0 AND PGuest = 0 LIMIT 1;")
printf '@sleep 300\n00010 03 000000011093 No %s\n@wait\n@wait\n@sleep 1500\n00010 01 %s Ok %s\n' \
    "$(date '+%d.%m.%Y %H:%M:%S')" "$nophoto" "$(date '+%d.%m.%Y %H:%M:%S')" >"$tmp/refused.txt"
# Starts the simulator on a free port with the script $1, its log $2, and points the
# installation at it.
serve_script() {
    "$build/tools/sim/mirtal-sim" --port 0 --db "$post/bd/mirtal.mdb" --script "$1" >"$2" 2>&1 &
    started_pids+=($!)
    wait_line "$2" "listening on"
    local port
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$2")
    sqlite3 "$post/bd/mirtal.mdb" "UPDATE Options SET ServerIPAddr = '127.0.0.1', ServerIPPort = $port;"
}
serve_script "$tmp/refused.txt" "$tmp/sim.log"

start_postview() {
    (cd "$post" && exec "$build/guardpost/Postview" "$@") >>"$tmp/postview.log" 2>&1 &
    started_pids+=($!)
    postview_pid=$!
}
stop_postview() {
    kill "$postview_pid" 2>/dev/null || true
    wait "$postview_pid" 2>/dev/null || true
}

start_postview all 1111
window=$(wait_window Postview)
wait_line "$tmp/sim.log" "-> .*11093"
shoot "$window" guardpost-refused.png

# "Пустить", at the top of the data column's button row, and what the panel says then.
eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
xdotool mousemove --window "$window" $((WIDTH - 160)) 281 click 1
wait_line "$tmp/sim.log" "<- "
xdotool mousemove --window "$window" $((WIDTH * 3 / 10)) $((HEIGHT - 40))
shoot "$window" guardpost-pass-sent.png
wait_line "$tmp/sim.log" "script: done"
shoot "$window" guardpost-no-photo.png

# A click on the photo switches to the compact view, the photo alone; the first time it has
# the full window's size, and the guard makes it small.
eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
xdotool mousemove --window "$window" $((WIDTH * 3 / 10)) $((HEIGHT / 2)) click 1
sleep 1
window=$(wait_window Postview)
xdotool windowsize "$window" 280 400
shoot "$window" guardpost-compact.png
stop_postview

# Started with the post word alone, the guard post asks for the guard's password.
start_postview all
shoot "$(wait_window Postview "Уровень доступа")" guardpost-login.png
stop_postview

# The strip of recent events: refused cards, replaced on screen by later ones, stay framed in
# red and counted until the guard decides. Fresh stored settings: the compact shot wrote the
# item off.
export XDG_CONFIG_HOME=$tmp/home/.config-recent
enable_recent_events "$XDG_CONFIG_HOME" all
ago() { date -d "@$(($(date +%s) - $1))" '+%d.%m.%Y %H:%M:%S'; }
{
    echo '@sleep 300'
    echo "00010 01 000000011055 Ok $(ago 50)"
    echo "00010 01 000000011102 Ok $(ago 41)"
    echo "00010 03 000000011014 No $(ago 33)"
    echo "00010 03 000000011093 No $(ago 26)"
    echo "00010 01 000000011109 Ok $(ago 20)"
    echo "00010 01 000000010997 Ok $(ago 12)"
    echo "00010 01 000000011024 Ok $(ago 3)"
} >"$tmp/recent.txt"
serve_script "$tmp/recent.txt" "$tmp/sim-recent.log"
start_postview all 1111
wait_line "$tmp/sim-recent.log" "script: done"
shoot "$(wait_window Postview)" guardpost-recent.png
stop_postview

# What the guard reads from across the room: a blocked card (neither a grant nor a refusal he
# may lift) in amber, the band of a card only a withdrawn row holds, and the band of a link
# that is down. Fresh stored settings again.
export XDG_CONFIG_HOME=$tmp/home/.config-signals
withdrawn=$(sqlite3 "$post/bd/mirtal.mdb" \
    "SELECT Card FROM Ankets a WHERE Deleted = 1 AND NOT EXISTS
     (SELECT 1 FROM Ankets b WHERE b.Card = a.Card AND b.Deleted = 0) LIMIT 1;")
{
    echo '@sleep 300'
    echo "00010 03 000000011055 05 $(ago 0)"
    echo '@sleep 2500'
    echo "00010 03 $withdrawn No $(ago 0)"
    echo '@sleep 600000'
} >"$tmp/signals.txt"
serve_script "$tmp/signals.txt" "$tmp/sim-signals.log"
sim_pid=${started_pids[-1]}
start_postview all 1111
window=$(wait_window Postview)
wait_line "$tmp/sim-signals.log" "-> .*000000011055"
shoot "$window" guardpost-blocked.png
wait_line "$tmp/sim-signals.log" "-> .*$withdrawn"
shoot "$window" guardpost-verdict.png
# The server goes away: the band over the photo, the data column greyed.
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sleep 1.5
shoot "$window" guardpost-link-down.png
stop_postview

# The time clock keeps client.ini in its own folder: a copy of the program runs here.
mkdir "$tmp/clock"
cp "$build/timeclock/Client" "$tmp/clock/"
for mode in narrow wide; do
    args=()
    [ "$mode" = wide ] && args=(QUILT)
    "$tmp/clock/Client" "${args[@]}" >>"$tmp/client.log" 2>&1 &
    client_pid=$!
    started_pids+=("$client_pid")
    shoot "$(wait_window Client)" "timeclock-$mode.png"
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
done
