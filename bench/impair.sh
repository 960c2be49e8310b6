#!/usr/bin/env bash
# bench/impair.sh: the matrix of faulty networks at full length: every row
# of random faults of tests/e2e/run_impaired_e2e.sh (clean, loss 0.1 % and
# 1 %, duplication 1 %, delay 5 ms with 25 % reordered, delay 20 +- 10 ms,
# all of them together; not the rows of targeted faults) with
# 5 interfaces x --lines lines each (default 5000; the test
# gives the delayed rows fewer to stay within a few minutes, this takes
# about 10 minutes). The table goes to stdout and replaces the section
# "Faulty networks" of --out (default bench/RESULTS.md; the rest of the file
# is kept). Not part of the tests.
#
#   sudo bash bench/impair.sh [--lines 5000] [--build-dir DIR] [--no-build] [--out FILE]
set -euo pipefail
BENCH_DIR="$(cd "$(dirname "$0")" && pwd)"
BENCH_REPO="$(cd "$BENCH_DIR/.." && pwd)"
lines=5000
build_dir="$BENCH_REPO/build-bench"
build=1
out="$BENCH_DIR/RESULTS.md"
while [ $# -gt 0 ]; do
    case "$1" in
        --lines) lines="$2"; shift 2 ;;
        --build-dir) build_dir="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        --out) out="$2"; shift 2 ;;
        -h | --help) sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "impair.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done
[[ "$lines" =~ ^[1-9][0-9]*$ ]] || { echo "impair.sh: not a positive number: $lines" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "impair.sh: needs root (sudo bash bench/impair.sh)" >&2; exit 2; }
build_dir="$(mkdir -p "$build_dir" && cd "$build_dir" && pwd)"
if [ "$build" = 1 ]; then
    cmake -S "$BENCH_REPO" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build_dir" -j2 --target zornflash-cli zrn-emulator zrn-impair
fi
table="$(mktemp "${TMPDIR:-/tmp}/zrn-impair-table.XXXXXX")"
trap 'rm -f "$table"' EXIT
load_start="$(cut -d' ' -f1-3 /proc/loadavg)"
status=0
bash "$BENCH_REPO/tests/e2e/run_impaired_e2e.sh" "$build_dir/app/zornflash-cli" \
    "$build_dir/tools/zrn-emulator/zrn-emulator" "$build_dir/tests/support/zrn-impair" \
    --rows random --lines "$lines" --out "$table" || status=$?
[ -s "$table" ] || { echo "impair.sh: the matrix did not run (status $status)" >&2; exit 1; }
python3 - "$table" "$out" "$lines" "$load_start" "$(cut -d' ' -f1-3 /proc/loadavg)" \
    "$(date -u '+%Y-%m-%d %H:%M UTC')" \
    "$(git -C "$BENCH_REPO" rev-parse --short HEAD 2>/dev/null || echo '?')$(git -C "$BENCH_REPO" diff --quiet HEAD 2>/dev/null || echo ' (with local changes)')" \
    "$status" <<'PY'
import os, platform, re, sys
table, out, lines, load_start, load_end, date, commit, status = sys.argv[1:9]
heading = "## Faulty networks"
section = "\n".join([
    heading, "",
    "Date: %s. Machine: %s, %d cores, Linux %s. Commit %s." % (date, platform.node(), os.cpu_count(),
                                                              platform.release(), commit),
    "Load average (1, 5, 15 min) at the start: %s; at the end: %s." % (load_start, load_end),
    "`bench/impair.sh`: zornflash-cli `update --all-outdated`, 5 interfaces x %s lines, through zrn-impair "
    "(fixed seeds); received whole, once, in order: the emulator's transcript compared with the file "
    "(`checkTranscript.py wire`). Every row's checks %s." % (lines, "held" if status == "0" else "did NOT all hold"),
    "", open(table, encoding="utf-8").read().rstrip("\n"), ""])
text = open(out, encoding="utf-8").read() if os.path.exists(out) else ""
pattern = re.compile(r"^%s\n.*?(?=^## |\Z)" % re.escape(heading), re.S | re.M)
if pattern.search(text):
    text = pattern.sub(lambda m: section + "\n", text, count=1)
else:
    text = text.rstrip("\n") + ("\n\n" if text else "") + section
open(out, "w", encoding="utf-8").write(text)
print(section)
PY
exit "$status"
