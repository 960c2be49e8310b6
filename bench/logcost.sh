#!/usr/bin/env bash
# logcost.sh: what a line of the main log costs in memory, for the lines of
# a log file: a block a line (plain) and as the window keeps it (folded,
# ui/logKeeper.h). Runs zrn-logcost (tests/support/zrn-logcost.cpp) on the
# offscreen platform: it opens no socket and needs no lab.
#
#   bash bench/logcost.sh LOGFILE [--build-dir DIR] [--no-build] [--before N] [--lines N] [--width PX]
#
# --build-dir: where zrn-logcost is built (default build-bench, RelWithDebInfo,
# configured if need be); --no-build: use it as it is. The other options go
# to zrn-logcost. The last line of the output is the folded figure alone, RSS
# bytes a line (bench/soak.sh reads it for its figures less the log).
set -euo pipefail
BENCH_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO="$(cd "$BENCH_DIR/.." && pwd)"
usage() { echo "usage: bash bench/logcost.sh LOGFILE [--build-dir DIR] [--no-build] [--before N] [--lines N] [--width PX]" >&2; exit 2; }
[ $# -ge 1 ] && [ -s "$1" ] || usage
file="$1"
shift
build_dir="$REPO/build-bench"
build=1
args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) [ $# -ge 2 ] || usage; build_dir="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        --before | --lines | --width) [ $# -ge 2 ] || usage; args+=("$1" "$2"); shift 2 ;;
        *) usage ;;
    esac
done
if [ "$build" = 1 ]; then
    [ -f "$build_dir/CMakeCache.txt" ] ||
        cmake -S "$REPO" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build_dir" -j2 --target zrn-logcost >/dev/null
fi
program="$build_dir/tests/support/zrn-logcost"
[ -x "$program" ] || { echo "logcost.sh: no $program (build it, or leave out --no-build)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
plain="$("$program" --file "$file" --plain "${args[@]}" 2>/dev/null)"
folded="$("$program" --file "$file" "${args[@]}" 2>/dev/null)"
echo "$plain"
echo "$folded"
sed -n 's/.* rss_bytes_per_line=\([0-9-]*\).*/\1/p' <<<"$folded"
