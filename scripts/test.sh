#!/usr/bin/env bash
# Builds and runs every test twice: a plain build, then under AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

jobs=$(nproc)
work=$(mktemp -d)
cleanup() {
    if [ -x scripts/pg-server.sh ] || [ -f scripts/pg-server.sh ]; then
        bash scripts/pg-server.sh stop "$work/pg" >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# A private PostgreSQL server on a loopback port for the database tests.
if [ -f scripts/pg-server.sh ]; then
    eval "$(bash scripts/pg-server.sh start "$work/pg" auto)"
fi

run_suite() {
    local name=$1; shift
    echo "=== $name build ==="
    cmake -S . -B "build/$name" -G Ninja "$@" >/dev/null
    cmake --build "build/$name" -j "$jobs"
    echo "=== $name tests ==="
    ctest --test-dir "build/$name" --output-on-failure -j "$jobs"
}

run_suite plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite sanitize -DCMAKE_BUILD_TYPE=Debug -DMIRTAL_SANITIZE=ON -DMIRTAL_BENCH=OFF

if [ -f fuzz/smoke.sh ]; then
    echo "=== fuzz smoke ==="
    bash fuzz/smoke.sh
fi
echo "All tests passed."
