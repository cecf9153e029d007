#!/usr/bin/env bash
# Builds a release build in build/bench-release and prints one table of the guard post's and
# the time clock's figures, each beside its floor or baseline. Figures only: nothing is
# asserted. Arguments go to bench_guardpost (--quick, --sections event,burst, --help);
# --with-db also prints bench_db's timing of every database view.
source "$(dirname "$0")/lib.sh" >/dev/null

withDb=0
args=()
for a in "$@"; do
    if [ "$a" = "--with-db" ]; then withDb=1; else args+=("$a"); fi
done

build=build/bench-release
build_preset bench-release bench_guardpost bench_db >/dev/null
"$build/bench/bench_guardpost" "${args[@]}"
if [ "$withDb" = 1 ]; then
    echo
    QT_QPA_PLATFORM=offscreen "$build/bench/db/bench_db"
fi
