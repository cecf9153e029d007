#!/usr/bin/env bash
# Builds a release build in build/bench-release and prints one table of the guard post's and
# the time clock's figures, each beside its floor measured in the same run and its aim.
# Figures only: nothing is asserted. The windows draw on a private Xvfb started here, never on
# the user's display. Arguments go to bench_guardpost (--quick, --sections event,burst,
# --pace-ms 500, --paced-records 200, --recent-events off|on|both, --help); "--sections ...scale" also starts a
# private PostgreSQL server for the large site; --with-db also prints bench_db's timing of
# every database view.
source "$(dirname "$0")/lib.sh" >/dev/null

withDb=0
scale=0
args=()
for a in "$@"; do
    if [ "$a" = "--with-db" ]; then withDb=1; else args+=("$a"); fi
    case "$a" in *scale*) scale=1 ;; esac
done

work=$(mktemp -d)
cleanup() {
    stop_started
    [ "$scale" = 1 ] && bash scripts/pg-server.sh stop "$work/pg" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

build=build/bench-release
cmake --preset bench-release >/dev/null
cmake --build "$build" -j "${MIRTAL_JOBS:-$(nproc)}" --target bench_guardpost bench_db >/dev/null
start_virtual_display "$work/x" 2000x1200
if [ "$scale" = 1 ]; then
    eval "$(bash scripts/pg-server.sh start "$work/pg" auto)"
fi
"$build/bench/bench_guardpost" "${args[@]}"
if [ "$withDb" = 1 ]; then
    echo
    QT_QPA_PLATFORM=offscreen "$build/bench/db/bench_db"
fi
