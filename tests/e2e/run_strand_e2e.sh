#!/usr/bin/env bash
# run_strand_e2e.sh: zornflash-cli where an upload cannot end well, judged by
# the emulator (its transcript and its end-of-run state lines):
#   edit      the firmware file is rewritten in place (same size, one byte
#             changed) while it is being sent: every result failed with the
#             detail "the firmware file changed during the upload", no
#             opDoneAndUnlock, every interface unlocked at the end;
#   adapter   the host's adapter goes down 4 s into the batch and up again
#             40 s later: the line time-out ends every upload (timeout), the
#             opUnlock that could not be sent then goes out once the adapter
#             is back, and every interface ends unlocked; the journal has a
#             row for each.
# The lab's bridge is replaced by zrn-impair with a delay of 1 ms each way so
# that an upload of 5,000 lines lasts some 10 s.
#
#   run_strand_e2e.sh <zornflash-cli> <zrn-emulator> <zrn-impair> [--rows "edit adapter"]
#
# Exit status 77 (skipped) without root or without the network tools.
set -euo pipefail

if [ $# -lt 3 ]; then
    echo "usage: run_strand_e2e.sh <zornflash-cli> <zrn-emulator> <zrn-impair> [--rows R]" >&2
    exit 2
fi
CLI="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
IMPAIR="$(readlink -f "$3")"
shift 3
ROWS="edit adapter"
while [ $# -gt 0 ]; do
    case "$1" in
        --rows) ROWS="$2"; shift 2 ;;
        *) echo "run_strand_e2e.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
here="$(cd "$(dirname "$0")" && pwd)"

# shellcheck source=tests/e2e/guiLab.sh
source "$here/guiLab.sh"
gl_preflight run_strand_e2e.sh ip python3 timeout

GL_LAB="zrns$$"
GL_WORK="$(mktemp -d "${TMPDIR:-/tmp}/zrn-strand-e2e.XXXXXX")"
check="$here/checkTranscript.py"
gl_end_of_test run_strand_e2e.sh '*/cli.err' '*/cli.out' '*-emu.out'

home="$GL_WORK/home"
gl_home "$home" en
IDS=(4D1A0C01 4D1A0C02 4D1A0C03)
ADDRS=(198.51.100.21 198.51.100.22 198.51.100.23)
LINES=5000
LIMIT=150

gl_up "${ADDRS[@]}"

for row in $ROWS; do
    dir="$GL_WORK/$row"
    mkdir -p "$dir/fw"
    fw="$dir/fw/miravoone_02.zrn"
    python3 "$GL_SUPPORT/makeFirmware.py" "$fw" "$LINES"
    bash "$GL_NETLAB" impair "$GL_LAB" "$IMPAIR" --duration $((LIMIT + 30)) --seed 1901 --delay 1 \
        >"$dir/impair.out" 2>&1 </dev/null &
    GL_PIDS+=("$!")
    impair=$!
    gl_wait 20 "zrn-impair to forward" grep -q '^zrn-impair: ready' "$dir/impair.out" || fail "$row: zrn-impair did not start"
    emulated=()
    for i in "${!IDS[@]}"; do
        emulated+=("id=${IDS[$i]},model=0,version=01,ip=${ADDRS[$i]}")
    done
    gl_emulator "$row-emu" "$dir/t.jsonl" $((LIMIT + 30)) "${emulated[@]}" || fail "$row: zrn-emulator did not start"
    emu=$GL_BG_PID

    gl_say "$row: 3 interfaces x $LINES lines"
    bash "$GL_NETLAB" exec "$GL_LAB" host env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        XDG_DATA_HOME="$home/.local/share" LANG=C.UTF-8 \
        timeout -k 5 "$LIMIT" "$CLI" update --all-outdated --json --seconds 2 --verify-seconds 10 --retries 0 \
        --firmware-dir "$dir/fw" --journal "$dir/journal.csv" >"$dir/cli.out" 2>"$dir/cli.err" </dev/null &
    cli=$!
    GL_PIDS+=("$cli")
    gl_wait 30 "the first line sent" grep -q '"event":"started"' "$dir/cli.out" || fail "$row: no upload started"
    case "$row" in
        edit)
            sleep 2
            # One byte of line 4000 changed, in place: the same size.
            python3 - "$fw" <<'EOF'
import sys
path = sys.argv[1]
with open(path, "r+b") as f:
    data = f.read()
    at = 0
    for _ in range(3999):
        at = data.index(b"\n", at) + 1
    f.seek(at)
    f.write(b"Z" if data[at:at + 1] != b"Z" else b"Y")
EOF
            gl_say "edit: line 4000 changed in place"
            ;;
        adapter)
            sleep 4
            ip -n "$GL_LAB-host" link set zrn0 down
            gl_say "adapter: zrn0 down"
            sleep 40
            ip -n "$GL_LAB-host" link set zrn0 up
            gl_say "adapter: zrn0 up"
            ;;
    esac
    rc=0
    wait "$cli" || rc=$?
    gl_say "$row: zornflash-cli ended with $rc"
    gl_stop "$emu"
    gl_stop "$impair"
    ids=()
    for id in "${IDS[@]}"; do ids+=(--iface "$id"); done
    python3 "$check" wire "$dir/t.jsonl" --file "$fw" "${ids[@]}" --json >"$dir/wire.jsonl" || true
    python3 - "$dir" "$row" "$GL_WORK/$row-emu.out" "${IDS[@]}" <<'EOF' || fail "$row: see above"
import csv, json, os, re, sys
d, row, emu_out = sys.argv[1:4]
ids = sys.argv[4:]
problems = []
results = {}
for line in open(os.path.join(d, "cli.out"), encoding="utf-8"):
    o = json.loads(line)
    if o.get("event") == "result":
        results[o["id"]] = o["result"]
states = {}
for line in open(emu_out, encoding="utf-8"):
    m = re.match(r"([0-9A-F]{8}) ip=\S+ .*\bstate=(\S+)", line)
    if m:
        states[m.group(1)] = m.group(2)
journal = {}
if os.path.exists(os.path.join(d, "journal.csv")):
    with open(os.path.join(d, "journal.csv"), encoding="utf-8", newline="") as f:
        for r in csv.DictReader(f):
            journal[r["id"]] = r
done = {}
for line in open(os.path.join(d, "t.jsonl"), encoding="utf-8"):
    o = json.loads(line)
    if o.get("op") == "opDoneAndUnlock" and o.get("iface"):
        done[o["iface"]] = True
want = {"edit": "failed", "adapter": "timeout"}[row]
for i in ids:
    if results.get(i) != want:
        problems.append(f"{i}: result {results.get(i)}, {want} expected")
    if states.get(i) != "unlocked":
        problems.append(f"{i}: the emulator ends with it {states.get(i)}")
    if i not in journal:
        problems.append(f"{i}: no journal row")
    elif journal[i]["result"] != want:
        problems.append(f"{i}: journal result {journal[i]['result']}")
    if row == "edit":
        if done.get(i):
            problems.append(f"{i}: opDoneAndUnlock sent for a file that changed")
        if i in journal and "changed during the upload" not in journal[i].get("detail", ""):
            problems.append(f"{i}: journal detail {journal[i].get('detail')!r}")
for p in problems:
    print("PROBLEM:", p)
print(f"{row}: results {sorted(results.values())}, states {sorted(states.values())}")
sys.exit(1 if problems else 0)
EOF
done
gl_say "run_strand_e2e.sh: all checks passed"
gl_finish_test
