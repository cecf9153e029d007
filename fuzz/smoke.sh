#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build/fuzz and runs each for a few seconds from its seed corpus. Exits non-zero on the
# first finding; the input is kept in build/fuzz/artifacts. FUZZ_SECONDS sets the time per
# target (default 5); longer runs by hand, for example:
#   build/fuzz/fuzz/protocol_fuzz -max_total_time=300 /tmp/new fuzz/corpus/protocol
MIRTAL_NO_SETUP=${MIRTAL_NO_SETUP:-1} source "$(dirname "$0")/../scripts/lib.sh"
seconds=${FUZZ_SECONDS:-5}
build=build/fuzz
targets=(protocol settings dbconfig sim photo rtf jet)

build_preset fuzz "${targets[@]/%/_fuzz}"

artifacts="$root/$build/artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in "${targets[@]}"; do
    # New inputs go to a scratch folder; the seeds in fuzz/corpus stay as they are.
    mkdir -p "$work/$t"
    if ! QT_QPA_PLATFORM=offscreen UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/$t-" -print_final_stats=1 \
        "$work/$t" "fuzz/corpus/$t" >"$work/$t.log" 2>&1; then
        tail -n 60 "$work/$t.log"
        echo "fuzz $t: FAILED (input in $artifacts)"
        exit 1
    fi
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz $t: ${seconds} s, $runs inputs, nothing found"
done
