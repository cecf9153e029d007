#!/usr/bin/env bash
# Runs every test, plain and under the sanitizers, ROUNDS times in a row (default 10) while
# another load keeps every core busy: a test that holds only on an idle machine fails here.
#
#   stress-test.sh [ROUNDS]
#
# MIRTAL_STRESS_LOGS: the folder for the logs (default: a new temporary folder, printed);
# MIRTAL_STRESS_MINUTES: the most the whole run may take (default 300), load included;
# MIRTAL_STRESS_PRESETS: the builds to test (default "plain sanitize");
# MIRTAL_JOBS: parallel jobs of the build and of ctest, as for scripts/test.sh.
# The load is stress-ng on every core, or busy shell loops where stress-ng is missing; it
# stops with the script, however the script ends. Exits non-zero when any round failed.
source "$(dirname "$0")/lib.sh"

rounds=${1:-10}
minutes=${MIRTAL_STRESS_MINUTES:-300}
presets=${MIRTAL_STRESS_PRESETS:-plain sanitize}
jobs=${MIRTAL_JOBS:-$(nproc)}
logs=${MIRTAL_STRESS_LOGS:-$(mktemp -d -t mirtal-stress.XXXXXX)}
mkdir -p "$logs"
echo "Logs in $logs"

work=$(mktemp -d)
load_pids=()
cleanup() {
    local pid
    for pid in "${load_pids[@]}"; do
        kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    bash scripts/pg-server.sh stop "$work/pg" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Built before the load starts: the load is for the tests, not the compiler.
for preset in $presets; do
    echo "=== $preset build ==="
    build_preset "$preset" >"$logs/build-$preset.log" 2>&1 ||
        { tail -n 40 "$logs/build-$preset.log"; exit 1; }
done

eval "$(bash scripts/pg-server.sh start "$work/pg" auto)"

deadline=$((SECONDS + minutes * 60))
cores=$(nproc)
# Each load runs in a process group of its own, so that stopping it stops all of its workers.
if command -v stress-ng >/dev/null; then
    setsid stress-ng --cpu "$cores" --timeout "$((minutes * 60))s" --quiet >"$logs/load.log" 2>&1 &
    load_pids+=($!)
else
    for ((i = 0; i < cores; i++)); do
        setsid timeout "$((minutes * 60))" bash -c 'while :; do :; done' &
        load_pids+=($!)
    done
fi
echo "Load: every one of $cores cores busy"

failed=0
for ((round = 1; round <= rounds; round++)); do
    for preset in $presets; do
        left=$((deadline - SECONDS))
        if [ "$left" -le 0 ]; then
            echo "Out of time before round $round ($preset)"
            exit 1
        fi
        log="$logs/round$round-$preset.log"
        start=$SECONDS
        if ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            timeout "$left" ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" \
            >"$log" 2>&1; then
            echo "round $round $preset: passed in $((SECONDS - start)) s"
        else
            failed=$((failed + 1))
            echo "round $round $preset: FAILED in $((SECONDS - start)) s ($log)"
            grep -E '^\s*[0-9]+ - |FAIL!' "$log" | sed 's/^/    /' || true
        fi
    done
done

if [ "$failed" -gt 0 ]; then
    echo "$failed of $((rounds * $(wc -w <<<"$presets"))) runs failed under load."
    exit 1
fi
echo "All $rounds rounds passed under load."
