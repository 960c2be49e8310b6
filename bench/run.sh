#!/usr/bin/env bash
# run.sh: the upload bench. Measures how many firmware lines per second
# zornflash uploads to N emulated interfaces at once, next to a raw reference
# host (bench/refhost.c) sending the very same datagrams, and what zornflash
# costs while N interfaces wait for the operator (the idle table), inside
# network namespace labs (nothing is sent on the real network). Needs root.
#
#   sudo bash bench/run.sh [options]
#
#   --pairs K          rounds per N; each round runs every program once, the
#                      reference first (default 5)
#   --lines L          lines of the firmware file, 43 characters each (20000)
#   --sizes "A B ..."  numbers of interfaces (default "1 10 50")
#   --programs "..."   which programs (default "ref gui cli"; see BENCH_CONTENDERS;
#                      "" for no upload runs)
#   --strace-lines L   lines of the separate strace runs (default 2000)
#   --strace-sizes ".." N of the strace runs, one per program each (default:
#                      the --sizes); "" for none
#   --idle-sizes "..." N of the idle runs: zornflash with N interfaces found
#                      and locked, nobody doing anything (default "200 1000";
#                      "" for none)
#   --idle-seconds S   length of each idle window (default 30)
#   --idle-fleet K     for each idle size, K rounds of two runs on a wider
#                      screen: the Fleet window closed, then open (Ctrl+L);
#                      in place of the plain idle runs (default 0: none)
#   --quick            a short check of the bench itself: 2 rounds, 2000
#                      lines, strace runs of 500 lines, idle runs of 200
#                      interfaces only (unless --idle-sizes is given),
#                      results written to the work folder unless --out is
#                      given
#   --out FILE         the results (default bench/RESULTS.md)
#   --build-dir DIR    where zornflash and zrn-emulator are built
#                      (default build-bench, RelWithDebInfo)
#   --no-build         use the programs in --build-dir as they are
#   --no-deps          do not run bench/install-deps.sh
#   --keep-work        keep the work folder (transcripts, logs, JSON per run)
#   --keep-tall        leave zornflash's window tall during the upload
#
# Environment: ZORNFLASH_CLI=PATH names zornflash-cli when it is not in the
# build folder. Exit status 0 when every run that could run passed, 1 when a
# run failed (its figures are left out), 2 on bad usage.
set -euo pipefail

BENCH_DIR="$(cd "$(dirname "$0")" && pwd)"
BENCH_REPO="$(cd "$BENCH_DIR/.." && pwd)"

# The programs measured: contender_<name> in bench/lib/contenders.sh, and
# the title of its column. The first is the reference the others are
# compared with.
BENCH_CONTENDERS=(ref gui cli)
declare -A BENCH_TITLES=([ref]="refhost" [gui]="zornflash" [cli]="zornflash-cli update")

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//'
}

pairs=5
lines=20000
sizes="1 10 50"
programs="${BENCH_CONTENDERS[*]}"
strace_lines=2000
strace_sizes=""
strace_sizes_set=0
idle_sizes="200 1000"
idle_sizes_set=0
idle_seconds=30
idle_fleet=0
quick=0
out=""
build_dir="$BENCH_REPO/build-bench"
build=1
deps=1
BENCH_KEEP_WORK=0
BENCH_KEEP_TALL=0
while [ $# -gt 0 ]; do
    case "$1" in
        --pairs) pairs="$2"; shift 2 ;;
        --lines) lines="$2"; shift 2 ;;
        --sizes) sizes="$2"; shift 2 ;;
        --programs) programs="$2"; shift 2 ;;
        --strace-lines) strace_lines="$2"; shift 2 ;;
        --strace-sizes) strace_sizes="$2"; strace_sizes_set=1; shift 2 ;;
        --idle-sizes) idle_sizes="$2"; idle_sizes_set=1; shift 2 ;;
        --idle-seconds) idle_seconds="$2"; shift 2 ;;
        --idle-fleet) idle_fleet="$2"; shift 2 ;;
        --quick) quick=1; shift ;;
        --out) out="$2"; shift 2 ;;
        --build-dir) build_dir="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        --no-deps) deps=0; shift ;;
        --keep-work) BENCH_KEEP_WORK=1; shift ;;
        --keep-tall) BENCH_KEEP_TALL=1; shift ;;
        -h | --help) usage; exit 0 ;;
        *) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done
if [ "$quick" = 1 ]; then
    pairs=2
    lines=2000
    strace_lines=500
    [ "$idle_sizes_set" = 1 ] || idle_sizes="200"
fi
[ "$strace_sizes_set" = 1 ] || strace_sizes="$sizes"
for v in "$pairs" "$lines" "$strace_lines" $sizes $strace_sizes $idle_sizes "$idle_seconds"; do
    [[ "$v" =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: not a positive number: $v" >&2; exit 2; }
done
for s in $sizes $strace_sizes; do
    [ "$s" -le 200 ] || { echo "run.sh: at most 200 interfaces (addresses 198.51.100.21 ...)" >&2; exit 2; }
done
for s in $idle_sizes; do
    [ "$s" -le 5000 ] || { echo "run.sh: at most 5000 interfaces in an idle run" >&2; exit 2; }
done
for p in $programs; do
    [ -n "${BENCH_TITLES[$p]:-}" ] || { echo "run.sh: unknown program $p (${BENCH_CONTENDERS[*]})" >&2; exit 2; }
done
if [ "$(id -u)" -ne 0 ]; then
    echo "run.sh: needs root to build network namespaces (sudo bash bench/run.sh)" >&2
    exit 2
fi

# ---------------------------------------------------------------- tools
[ "$deps" = 1 ] && bash "$BENCH_DIR/install-deps.sh"
build_dir="$(mkdir -p "$build_dir" && cd "$build_dir" && pwd)"
if [ "$build" = 1 ]; then
    # Only the two programs, two jobs at most: the machine may be shared.
    cmake -S "$BENCH_REPO" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build_dir" -j2 --target zornflash zornflash-cli zrn-emulator
fi
BENCH_ZORNFLASH="$build_dir/app/zornflash"
ZRN_EMULATOR="$build_dir/tools/zrn-emulator/zrn-emulator"
[ -x "$ZRN_EMULATOR" ] || { echo "run.sh: no zrn-emulator in $build_dir" >&2; exit 1; }
BENCH_ZORNFLASH_CLI="${ZORNFLASH_CLI:-}"
if [ -z "$BENCH_ZORNFLASH_CLI" ]; then
    BENCH_ZORNFLASH_CLI="$(find "$build_dir" -name zornflash-cli -type f -perm -u+x 2>/dev/null | head -1)"
fi

# The interpreter itself, not a wrapper that finds it each time.
BENCH_PYTHON="$(python3 -c 'import sys; print(sys.executable)')"
BENCH_WORK="$(mktemp -d "${TMPDIR:-/tmp}/zrn-bench.XXXXXX")"
BENCH_RESULTS="$BENCH_WORK/results"
BENCH_IDLE_RESULTS="$BENCH_WORK/idle-results"
BENCH_FIRMWARE_DIR="$BENCH_WORK/firmware"
mkdir -p "$BENCH_RESULTS" "$BENCH_IDLE_RESULTS" "$BENCH_FIRMWARE_DIR" "$BENCH_WORK/bin"
if [ -z "$out" ]; then
    # A quick run checks the bench; its figures are not the bench's results.
    if [ "$quick" = 1 ]; then out="$BENCH_WORK/RESULTS.md"; else out="$BENCH_DIR/RESULTS.md"; fi
fi
BENCH_REFHOST="$BENCH_WORK/bin/refhost"
BENCH_PRESS="$BENCH_WORK/bin/zrn-press"
cc -std=c11 -O2 -Wall -Wextra -Werror -o "$BENCH_REFHOST" "$BENCH_DIR/refhost.c"
cc -std=c11 -O2 -Wall -Wextra -Werror -o "$BENCH_PRESS" "$BENCH_DIR/zrn-press.c" -lXtst -lX11

GL_LAB="zrnb$$-000"
GL_WORK="$BENCH_WORK"
GL_EMULATOR="$ZRN_EMULATOR"
GL_ZORNFLASH="$BENCH_ZORNFLASH"
# shellcheck source=tests/e2e/guiLab.sh
source "$BENCH_REPO/tests/e2e/guiLab.sh"
# shellcheck source=bench/lib/common.sh
source "$BENCH_DIR/lib/common.sh"
# shellcheck source=bench/lib/contenders.sh
source "$BENCH_DIR/lib/contenders.sh"
# shellcheck source=bench/lib/idle.sh
source "$BENCH_DIR/lib/idle.sh"

finish() {
    local status=$?
    trap - EXIT INT TERM
    set +e
    gl_cleanup >/dev/null 2>&1
    if [ "$BENCH_KEEP_WORK" = 1 ] || [[ "$out" == "$BENCH_WORK"/* ]]; then
        echo "run.sh: work folder kept: $BENCH_WORK"
    else
        rm -rf "$BENCH_WORK"
    fi
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

load() { cut -d' ' -f1-3 /proc/loadavg; }
load_start="$(load)"
failed=0
declare -A reported_unavailable=()

# run_one PROGRAM N LINES LABEL MODE
run_one() {
    local s=0
    bench_run "$@" || s=$?
    case "$s" in
        0) ;;
        77) [ -n "${reported_unavailable[$1]:-}" ] ||
            bench_say "${BENCH_TITLES[$1]} is not available: its runs are reported as not run"
            reported_unavailable[$1]=1 ;;
        *) failed=$((failed + 1)) ;;
    esac
}

for n in $sizes; do
    for ((round = 1; round <= pairs; round++)); do
        for p in $programs; do
            run_one "$p" "$n" "$lines" "N$n-round$round" measure
        done
    done
done
for n in $strace_sizes; do
    for p in $programs; do
        run_one "$p" "$n" "$strace_lines" "N$n-strace" strace
    done
done
if [ -n "$idle_sizes" ] && [ ! -x "$BENCH_ZORNFLASH" ]; then
    bench_say "zornflash is not available: no idle runs"
    idle_sizes=""
fi
[[ "$idle_fleet" =~ ^[0-9]+$ ]] || { echo "run.sh: not a number: --idle-fleet $idle_fleet" >&2; exit 2; }
for n in $idle_sizes; do
    if [ "$idle_fleet" = 0 ]; then
        bench_idle_run "$n" "$idle_seconds" "idle-N$n" || failed=$((failed + 1))
        continue
    fi
    for ((round = 1; round <= idle_fleet; round++)); do
        for fleet in closed open; do
            bench_idle_run "$n" "$idle_seconds" "idle-N$n-round$round" "$fleet" || failed=$((failed + 1))
        done
    done
done

# ---------------------------------------------------------------- report
contenders_json=""
for p in $programs; do
    contenders_json="$contenders_json${contenders_json:+, }{\"name\": \"$p\", \"title\": \"${BENCH_TITLES[$p]}\"}"
done
sizes_json="$(tr -s ' ' '\n' <<<"$sizes" | grep . | paste -sd, - || true)"
idle_sizes_json="$(tr -s ' ' '\n' <<<"$idle_sizes" | grep . | paste -sd, - || true)"
"$BENCH_PYTHON" - "$BENCH_WORK/meta.json" <<EOF
import json, os, platform, sys
cpu = "?"
with open("/proc/cpuinfo") as f:
    for line in f:
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
meta = {
    "date": "$(date '+%Y-%m-%d %H:%M %Z')",
    "host": platform.node(),
    "cores": os.cpu_count(),
    "cpu": cpu,
    "kernel": platform.release(),
    "commit": "$(git -C "$BENCH_REPO" rev-parse --short HEAD 2>/dev/null || echo '?')$(git -C "$BENCH_REPO" diff --quiet HEAD 2>/dev/null || echo ' (with local changes)')",
    "build": "RelWithDebInfo ($build_dir)",
    "pairs": $pairs,
    "lines": $lines,
    "sizes": [$sizes_json],
    "idle_sizes": [$idle_sizes_json],
    "idle_seconds": $idle_seconds,
    "strace_lines": $strace_lines,
    "load_start": "$load_start",
    "load_end": "$(load)",
    "contenders": [$contenders_json],
}
json.dump(meta, open(sys.argv[1], "w"), indent=1)
EOF
echo
"$BENCH_PYTHON" "$BENCH_DIR/lib/report.py" --results "$BENCH_RESULTS" --idle "$BENCH_IDLE_RESULTS" \
    --meta "$BENCH_WORK/meta.json" --out "$out"
echo
echo "run.sh: results written to $out"
if [ "$failed" -gt 0 ]; then
    echo "run.sh: $failed run(s) FAILED; their figures are left out" >&2
    exit 1
fi
