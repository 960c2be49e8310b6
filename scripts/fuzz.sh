#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (every object under
# AddressSanitizer and UndefinedBehaviorSanitizer) into build-fuzz/, and runs
# each for FUZZ_SECONDS seconds (default 60) from its seed corpus in
# tests/fuzz/corpus/<target>/. The seeds are only read: what the fuzzer adds
# goes to a throw-away folder. A crash, a sanitizer report, a leak, a
# time-out of one input or a broken property ends the run with status 1; the
# input that did it is kept in build-fuzz/artifacts/ and the end of the
# fuzzer's output is shown.
#
# Prints, per target, the executions reached: "fuzz_<target>: N executions in S s".
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
targets=(datagrams downloadList catalogue)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRN_FUZZ=ON \
    -DZRN_WERROR=ON -DZRN_BUILD_GUI=OFF >/dev/null
cmake --build build-fuzz -j2 --target zrn_fuzz

work="$(mktemp -d "${TMPDIR:-/tmp}/zrn-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/artifacts
failed=0
for t in "${targets[@]}"; do
    mkdir -p "$work/$t"
    status=0
    # A small quarantine keeps the allocator fast; leaks are reported.
    ASAN_OPTIONS=quarantine_size_mb=16:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build-fuzz/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$t-" \
        "$work/$t" "tests/fuzz/corpus/$t" >"$work/$t.log" 2>&1 || status=$?
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | tail -1)"
    echo "fuzz_$t: ${runs:-0} executions in $seconds s"
    if [ "$status" -ne 0 ]; then
        echo "fuzz_$t: FAILED (status $status); the end of its output:" >&2
        tail -n 40 "$work/$t.log" >&2
        failed=1
    fi
done
exit "$failed"
