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
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
[ $# -ge 3 ] || gl_usage "<zornflash-cli> <zrn-emulator> <zrn-impair> [--rows R]"
GL_CLI="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
GL_IMPAIR="$(readlink -f "$3")"
shift 3
ROWS="edit adapter"
while [ $# -gt 0 ]; do
    case "$1" in
        --rows) ROWS="$2"; shift 2 ;;
        *) echo "run_strand_e2e.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
gl_needs "${GL_CLI_TOOLS[@]}"
gl_begin zrns zrn-strand-e2e '*/cli.err' '*/cli.out' '*-emu.out'
# shellcheck source=tests/e2e/impairedRow.sh
source "$GL_HERE/impairedRow.sh"

gl_cli_home "$GL_WORK/home"
IDS=(4D1A0C01 4D1A0C02 4D1A0C03)
ADDRS=(198.51.100.21 198.51.100.22 198.51.100.23)
LINES=5000
LIMIT=150

gl_up "${ADDRS[@]}"

for row in $ROWS; do
    dir="$GL_WORK/$row"
    fw="$dir/fw/miravoone_02.zrn"
    ir_start "$row" "$dir" "$LINES" $((LIMIT + 30)) --seed 1901 --delay 1

    gl_say "$row: 3 interfaces x $LINES lines"
    bash "$GL_NETLAB" exec "$GL_LAB" host "${GL_CLI_ENV[@]}" \
        timeout -k 5 "$LIMIT" "$GL_CLI" update --all-outdated --json --seconds 2 --verify-seconds 10 --retries 0 \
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
    gl_stop "$IR_EMU"
    gl_stop "$IR_IMPAIR"
    ir_wire "$dir"
    gl_python - "$dir" "$row" "$GL_WORK/$row-emu.out" "${IDS[@]}" <<'EOF' || fail "$row: see above"
import json, os, sys
from e2eRead import cli_results, emulator_states, journal_rows
d, row, emu_out = sys.argv[1:4]
ids = sys.argv[4:]
problems = []
results = cli_results(os.path.join(d, "cli.out"))
states = emulator_states(emu_out)
journal = journal_rows(os.path.join(d, "journal.csv"))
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
