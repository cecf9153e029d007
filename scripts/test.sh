#!/usr/bin/env bash
# Builds and runs every test twice: a plain build, then under AddressSanitizer and
# UndefinedBehaviorSanitizer; checks the formatting first and ends with a short fuzz run.
# Exits non-zero on any failure.
source "$(dirname "$0")/lib.sh"

echo "=== format ==="
bash scripts/format.sh --check

work=$(mktemp -d)
cleanup() {
    bash scripts/pg-server.sh stop "$work/pg" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# A private PostgreSQL server on a loopback port for the database tests.
eval "$(bash scripts/pg-server.sh start "$work/pg" auto)"

run_suite() {
    echo "=== $1 build ==="
    build_preset "$1"
    echo "=== $1 tests ==="
    ctest --test-dir "build/$1" --output-on-failure -j "${MIRTAL_JOBS:-$(nproc)}"
}

run_suite plain
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite sanitize

echo "=== fuzz smoke ==="
bash fuzz/smoke.sh
echo "All tests passed."
