#!/usr/bin/env bash
# run_impaired_e2e.sh: zornflash-cli over a faulty network. One namespace lab
# whose bridge is replaced by zrn-impair (netlab.sh impair), five emulated
# MIRAVO ONE interfaces at version 01, and for each row of the matrix a fresh
# forwarder, a fresh emulator and one run of
#   zornflash-cli update --all-outdated
# with a local firmware file miravoone_02.zrn, then a discovery run.
#
#   run_impaired_e2e.sh <zornflash-cli> <zrn-emulator> <zrn-impair>
#                       [--rows "clean loss0.1 ..."] [--lines N] [--out FILE]
#
# --rows takes row names and the groups "random" (the first seven rows),
# "targeted" (the last three) and "all" (the default).
#
# Rows (fixed seeds; lines per interface in brackets, --lines N sets every
# row of the random faults to N):
#   clean        no impairment                                     [5000]
#   loss0.1      0.1 % of the datagrams lost, both ways            [5000]
#   loss1        1 % lost                                          [5000]
#   dup1         1 % duplicated                                    [5000]
#   reorder      delay 5 ms, 25 % skip it (reordered)              [1000]
#   jitter       delay 20 ms +- 10 ms                              [500]
#   combined     5 +- 2 ms, 25 % reordered, 0.5 % lost, 1 % dup.   [5000]
# and of targeted faults (zrn-impair --at), the same datagrams of every
# interface, always 1,000 lines:
#   dupnearend   line 999 twice (the copy 1 ms later), line 1000
#                held 60 ms                                         [1000]
#   dupack       the acknowledgement of line 990 twice (1 ms), line
#                1000 held 150 ms                                   [1000]
#   lostunlock   the acknowledgement of line 500 lost (a line
#                time-out, 25 s) and the first opUnlock lost: the
#                host must send its release again until it is
#                confirmed; every result "timeout"                  [1000]
# The delayed rows have fewer lines so that the whole matrix stays within a
# few minutes: one line costs a round trip, 10 ms and 40 ms there.
#
# For every interface of every row:
#   - its result may be "verified" only if the emulator's transcript shows
#     that it received the file whole, once and in order
#     (checkTranscript.py wire);
#   - an interface that is not verified is released: opUnlock (or
#     opDoneAndUnlock) in the transcript after its last line, and it answers
#     discovery again (found by the discovery run after the update). When
#     the lab itself dropped the host's release (zrn-impair's log), the host
#     did its part: that is reported, not failed (except in lostunlock,
#     whose point is that the host sends its release again);
#   - it ends unlocked in the emulator (the emulator's own end-of-run line,
#     "state=unlocked"), under the same exception;
#   - a row that expects one result (lostunlock: timeout) has it;
#   - the journal has its row, and a row other than verified says why
#     (detail).
# Prints the matrix (results, received whole/once/in order, released,
# unlocked at the end, seconds) and writes it to --out FILE when given.
#
# Exit status 77 (skipped) without root or without the network tools.
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
[ $# -ge 3 ] || gl_usage "<zornflash-cli> <zrn-emulator> <zrn-impair> [--rows R] [--lines N] [--out F]"
GL_CLI="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
GL_IMPAIR="$(readlink -f "$3")"
shift 3
RANDOM_ROWS="clean loss0.1 loss1 dup1 reorder jitter combined"
TARGETED_ROWS="dupnearend dupack lostunlock"
ROWS="all"
LINES_ALL=""
OUT=""
while [ $# -gt 0 ]; do
    case "$1" in
        --rows) ROWS="$2"; shift 2 ;;
        --lines) LINES_ALL="$2"; shift 2 ;;
        --out) OUT="$2"; shift 2 ;;
        *) echo "run_impaired_e2e.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
expanded=""
for row in $ROWS; do
    case "$row" in
        all) expanded+=" $RANDOM_ROWS $TARGETED_ROWS" ;;
        random) expanded+=" $RANDOM_ROWS" ;;
        targeted) expanded+=" $TARGETED_ROWS" ;;
        *) expanded+=" $row" ;;
    esac
done
ROWS="$expanded"
gl_needs "${GL_CLI_TOOLS[@]}"
gl_begin zrni zrn-impaired-e2e '*/impair.out' '*/cli.err' '*-emu.out'
# shellcheck source=tests/e2e/impairedRow.sh
source "$GL_HERE/impairedRow.sh"

gl_cli_home "$GL_WORK/home"
IDS=(4D1A0B01 4D1A0B02 4D1A0B03 4D1A0B04 4D1A0B05)
ADDRS=(198.51.100.21 198.51.100.22 198.51.100.23 198.51.100.24 198.51.100.25)

# row_spec NAME: sets TITLE, OPTS (zrn-impair), LINES and SEED of a row,
# EXPECT (the result every interface must have; empty: any) and
# RESEND (1: a release the lab dropped does not excuse a locked interface).
row_spec() {
    EXPECT=""
    RESEND=0
    case "$1" in
        clean) TITLE="clean"; OPTS=""; LINES=5000; SEED=1801 ;;
        loss0.1) TITLE="loss 0.1 %"; OPTS="--loss 0.1"; LINES=5000; SEED=1802 ;;
        loss1) TITLE="loss 1 %"; OPTS="--loss 1"; LINES=5000; SEED=1803 ;;
        dup1) TITLE="duplication 1 %"; OPTS="--duplicate 1"; LINES=5000; SEED=1804 ;;
        reorder) TITLE="delay 5 ms, 25 % reordered"; OPTS="--delay 5 --reorder 25"; LINES=1000; SEED=1805 ;;
        jitter) TITLE="delay 20 ± 10 ms"; OPTS="--delay 20 --jitter 10"; LINES=500; SEED=1806 ;;
        combined)
            TITLE="combined (5 ± 2 ms, 25 % reordered, 0.5 % loss, 1 % duplication)"
            OPTS="--delay 5 --jitter 2 --reorder 25 --loss 0.5 --duplicate 1"
            LINES=5000
            SEED=1807
            ;;
        dupnearend)
            TITLE="line 999 duplicated (1 ms), line 1000 delayed 60 ms"
            OPTS="--at opFirmwareLine:999:dup=1 --at opFirmwareLine:1000:delay=60"
            LINES=1000
            SEED=1808
            ;;
        dupack)
            TITLE="acknowledgement of line 990 duplicated (1 ms), line 1000 delayed 150 ms"
            OPTS="--at opFirmwareLineReply:990:dup=1 --at opFirmwareLine:1000:delay=150"
            LINES=1000
            SEED=1809
            ;;
        lostunlock)
            TITLE="acknowledgement of line 500 lost, first opUnlock lost"
            OPTS="--at opFirmwareLineReply:500:drop --at opUnlock:1:drop"
            LINES=1000
            SEED=1810
            EXPECT=timeout
            RESEND=1
            ;;
        *) fail "unknown row $1" ;;
    esac
    case "$1" in
        dupnearend | dupack | lostunlock) ;;
        *) [ -z "$LINES_ALL" ] || LINES="$LINES_ALL" ;;
    esac
}

gl_up "${ADDRS[@]}"
MATRIX="$GL_WORK/matrix.jsonl"
: >"$MATRIX"
problems=0

for row in $ROWS; do
    row_spec "$row"
    # Room for a round trip of up to 60 ms per line, or a line time-out.
    LIMIT=$((120 + LINES / 20))
    dir="$GL_WORK/$row"
    # zornflash-cli's output in the row's folder, bounded to LIMIT.
    GL_CLI_DIR="$dir"
    GL_CLI_SECONDS="$LIMIT"
    # shellcheck disable=SC2086 # OPTS is a list of options
    ir_start "$row" "$dir" "$LINES" $((LIMIT + 60)) --seed "$SEED" --log "$dir/impair.log" $OPTS

    gl_say "$row: $TITLE, 5 interfaces x $LINES lines (seed $SEED)"
    t0=$(date +%s.%N)
    # One attempt each (--retries 0): the wire of that attempt is judged.
    gl_cli cli update --all-outdated --json --seconds 2 --verify-seconds 10 --retries 0 --firmware-dir "$dir/fw" \
        --journal "$dir/journal.csv"
    seconds=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    update_rc=$RC
    gl_cli discover discover --json --seconds 3 --firmware-dir "$dir/fw"
    gl_stop "$IR_EMU"
    gl_stop "$IR_IMPAIR"
    ir_wire "$dir"

    # Judge the row; one JSON line for the matrix, one line per problem.
    if ! gl_python - "$dir" "$row" "$TITLE" "$LINES" "$seconds" "$update_rc" "$MATRIX" "$GL_WORK/$row-emu.out" \
        "$EXPECT" "$RESEND" "${IDS[@]}" <<'EOF'; then
import json, os, re, sys
from e2eRead import cli_results, emulator_states, journal_rows
d, row, title, lines, seconds, rc, matrix, emu_out, expect, resend = sys.argv[1:11]
ids = sys.argv[11:]
problems = []
results = cli_results(os.path.join(d, "cli.out"))
found = set()
for line in open(os.path.join(d, "discover.out"), encoding="utf-8"):
    o = json.loads(line)
    if o.get("event") == "found":
        found.add(o["id"])
wire = {}
for line in open(os.path.join(d, "wire.jsonl"), encoding="utf-8"):
    o = json.loads(line)
    wire[o["iface"]] = o
journal = journal_rows(os.path.join(d, "journal.csv"))
lost_release = set()
if os.path.exists(os.path.join(d, "impair.log")):
    for line in open(os.path.join(d, "impair.log"), encoding="utf-8"):
        m = re.search(r" drop op=(6|7) id=([0-9A-F]{8})", line)
        if m and line.split()[1] == "a>b":
            lost_release.add(m.group(2))
# The emulator's end-of-run line per interface.
states = emulator_states(emu_out)
excused = lost_release if resend != "1" else set()
counts = {}
ok = released = 0
notes = []
for i in ids:
    result = results.get(i, "none")
    counts[result] = counts.get(result, 0) + 1
    if expect and result != expect:
        problems.append("%s: %s, expected %s" % (i, result, expect))
    state = states.get(i, "no end-of-run line")
    if state != "unlocked":
        if i in excused:
            notes.append("%s: ends %s in the emulator; its release was dropped by the lab" % (i, state))
        else:
            problems.append("%s: ends %s in the emulator" % (i, state))
    w = wire.get(i, {})
    if w.get("ok"):
        ok += 1
    if result == "verified" and not w.get("ok"):
        problems.append("%s: verified, but the wire shows: %d received, %d twice, %d missing, %d out of order"
                        % (i, w.get("received", 0), w.get("duplicates", 0), w.get("gaps", 0), w.get("order_faults", 0)))
    if result != "verified":
        if w.get("released") and i in found:
            released += 1
        elif i in excused:
            released += 1
            notes.append("%s: its release was dropped by the lab" % i)
        elif not w.get("released"):
            lost = " (the lab dropped it; the host did not send it again)" if i in lost_release else ""
            problems.append("%s: %s, and not released after its last line (no opUnlock)%s" % (i, result, lost))
        else:
            problems.append("%s: %s, released by %s but not found by discovery afterwards" % (i, result, w.get("released")))
        row_j = journal.get(i)
        if row_j is None:
            problems.append("%s: no journal row" % i)
        elif not row_j.get("detail"):
            problems.append("%s: journal row %s without a detail" % (i, row_j.get("result")))
    else:
        released += 1
wanted_rc = 0 if all(results.get(i) == "verified" for i in ids) else 1
if int(rc) != wanted_rc:
    problems.append("exit code %s, expected %d" % (rc, wanted_rc))
with open(os.path.join(d, "impair.out"), encoding="utf-8") as f:
    counts_text = " / ".join(l.strip()[len("zrn-impair: "):] for l in f if "frames=" in l)
unlocked = sum(1 for i in ids if states.get(i) == "unlocked")
entry = {"row": row, "title": title, "lines": int(lines), "seconds": float(seconds),
         "results": counts, "whole_once_in_order": ok, "released": released, "unlocked": unlocked,
         "interfaces": len(ids),
         "problems": problems, "notes": notes, "impair": counts_text,
         "details": sorted({journal[i]["detail"] for i in ids if i in journal and journal[i].get("detail")})}
with open(matrix, "a", encoding="utf-8") as f:
    f.write(json.dumps(entry) + "\n")
summary = ", ".join("%d %s" % (n, r) for r, n in sorted(counts.items()))
print("  %s; whole, once, in order %d/%d; released or verified %d/%d; unlocked at the end %d/%d; %s s"
      % (summary, ok, len(ids), released, len(ids), unlocked, len(ids), seconds))
for n in notes:
    print("  note: " + n)
for p in problems:
    print("  PROBLEM: " + p)
sys.exit(1 if problems else 0)
EOF
        problems=$((problems + 1))
    fi
done

# The matrix.
table="$(python3 - "$MATRIX" <<'EOF'
import json, sys
print("| network | lines | results | received whole, once, in order | released or verified | unlocked at the end "
      "| seconds |")
print("|---|---|---|---|---|---|---|")
for line in open(sys.argv[1], encoding="utf-8"):
    e = json.loads(line)
    results = ", ".join("%d %s" % (n, r) for r, n in sorted(e["results"].items()))
    n = e["interfaces"]
    print("| %s | %d | %s | %d/%d | %d/%d | %d/%d | %.1f |" % (e["title"], e["lines"], results, e["whole_once_in_order"],
                                                         n, e["released"], n, e["unlocked"], n, e["seconds"]))
EOF
)"
echo "$table"
if [ -n "$OUT" ]; then
    {
        echo "$table"
        echo
        python3 - "$MATRIX" <<'EOF'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    e = json.loads(line)
    print("- %s: %s" % (e["title"], e["impair"]))
    for d in e["details"]:
        print("  - detail: %s" % d)
    for n in e["notes"] + e["problems"]:
        print("  - %s" % n)
EOF
    } >"$OUT"
fi
[ "$problems" = 0 ] || fail "$problems row(s) with problems"
echo "run_impaired_e2e.sh: all checks passed in $(gl_elapsed)s"
