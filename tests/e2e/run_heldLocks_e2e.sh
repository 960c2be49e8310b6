#!/usr/bin/env bash
# run_heldLocks_e2e.sh: nothing stays locked after a run killed with
# SIGKILL. Needs root (a network namespace lab); the window's half needs the
# X tools too and is skipped without them.
#
#   run_heldLocks_e2e.sh <zornflash-cli> <zrn-emulator> [<zornflash>]
#
# The command line: zornflash-cli update --all-outdated over four outdated
# emulated interfaces with a firmware of 3,000 lines, each of which drops the
# acknowledgement of line 1,500 (so the batch stands in the middle of its
# uploads); once every upload stands there, kill -9. Then the file of held
# locks beside the journal names the four pairs with their uploads and the
# lines sent; zornflash-cli discover says on stderr (once) that four
# interfaces were left locked and journals the four uploads as
# "interrupted"; zornflash-cli release --json releases the four (opUnlock,
# the last datagram each interface received), exit 0; the file then holds no
# pair, a discover says nothing more and finds all four, and the emulator's
# end-of-run lines say state=unlocked.
#
# The window (with <zornflash>): the same with two interfaces under Xvfb,
# Ctrl+U and Enter, kill -9 while both uploads stand at line 1,500; a new
# start, the adapter dialog answered, the question "Interfaces left locked"
# answered with Enter (Release): both released, the journal's rows
# "interrupted".
#
# Environment: ZRN_KEEP_WORK=1 keeps the work folder. Exit status 77
# (skipped) without root or the network tools.
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    gl_usage "<zornflash-cli> <zrn-emulator> [<zornflash>]"
fi
GL_CLI="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
GL_ZORNFLASH=""
[ $# -eq 3 ] && GL_ZORNFLASH="$(readlink -f "$3")"
gl_needs "${GL_CLI_TOOLS[@]}"
gl_begin zrnh zrn-held '*.out' '*.err' '*.locks' 'journal*.csv' 'log-*.txt'
gl_texts en

LINES=3000
STALL=1500
IPS=(198.51.100.21 198.51.100.22 198.51.100.23 198.51.100.24)
IDS=(5C0E1001 5C0E1002 5C0E1003 5C0E1004)

gl_cli_home "$GL_WORK/home"
firmware="$GL_WORK/firmware"
mkdir -p "$firmware"
python3 "$GL_SUPPORT/makeFirmware.py" "$firmware/miravoone_12.zrn" "$LINES"

# stalled TRANSCRIPT N: N interfaces have had line STALL (its ack dropped).
stalled() {
    [ "$(grep -c "\"line\":$STALL,.*\"ack\":\"dropped\"" "$1")" -ge "$2" ]
}

# released_after_lines TRANSCRIPT ID: lines were sent to the interface, and
# the first datagram it received after the last of them (pings and the
# progress text that goes with a line aside) is
# opUnlock; no opDoneAndUnlock ever.
released_after_lines() {
    python3 - "$1" "$2" <<'EOF'
import json, sys
mine = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
ops = [r["op"] for r in mine if r.get("iface") == sys.argv[2] and r.get("op") not in ("opPing", "opLCDStatus")]
last = max((i for i, o in enumerate(ops) if o == "opFirmwareLine"), default=-1)
ok = last >= 0 and last + 1 < len(ops) and ops[last + 1] == "opUnlock" and "opDoneAndUnlock" not in ops
if not ok:
    print("%s received: %s" % (sys.argv[2], " ".join(o for i, o in enumerate(ops) if i < 3 or i > len(ops) - 4)))
sys.exit(0 if ok else 1)
EOF
}

# journal_results JOURNAL: "ID:result:detail" of every row, sorted.
journal_results() {
    python3 - "$1" <<'EOF'
import csv, sys
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    print("\n".join(sorted("%s:%s:%s:%s" % (r["id"], r["result"], r["lines"], r["detail"]) for r in csv.DictReader(f))))
EOF
}

gl_say "lab $GL_LAB, work folder $GL_WORK"
gl_up "${IPS[@]}"

# ---- the command line
transcript="$GL_WORK/transcript-cli.jsonl"
journal="$GL_WORK/journal-cli.csv"
locks="$GL_WORK/journal-cli.locks"
specs=()
for i in 0 1 2 3; do
    specs+=("id=${IDS[$i]},model=0,version=08,ip=${IPS[$i]},drop-ack=$STALL")
done
gl_emulator emu-cli "$transcript" 200 "${specs[@]}" || fail "zrn-emulator did not start"
emu=$GL_BG_PID

gl_bg update-cli host timeout -k 5 120 "${GL_CLI_ENV[@]}" "$GL_CLI" update --all-outdated --seconds 2 \
    --firmware-dir "$firmware" --journal "$journal"
wrapper=$GL_BG_PID
gl_wait 60 "four uploads at line $STALL" stalled "$transcript" 4 || fail "cli: the uploads did not reach line $STALL"
sleep 1.2 # the file's progress is written every half second
pid="$(gl_program_pid "$wrapper")" || fail "cli: no zornflash-cli under its wrapper"
kill -KILL "$pid"
gl_wait 10 "zornflash-cli to end" gl_ended "$wrapper" || fail "cli: the killed program did not end"
gl_say "cli: killed with SIGKILL at line $STALL of four uploads"

[ -f "$locks" ] || fail "cli: no file of held locks beside the journal"
for i in 0 1 2 3; do
    grep -q "^upload	${IPS[$i]}	${IDS[$i]}	0	[0-9]*	$STALL	$LINES	08	12	" "$locks" ||
        fail "cli: the file does not name the upload of ${IDS[$i]} at line $STALL"
done
[ ! -s "$journal" ] || [ "$(grep -c interrupted "$journal" || true)" = 0 ] || fail "cli: rows before the next start"

ended_at="$(awk -F'\t' '/^written/ { print $3 }' "$locks")"

# The next command says it, once, and journals the uploads.
gl_cli discover-note discover --seconds 1 --firmware-dir "$firmware" --journal "$journal"
[ "$RC" = 0 ] || fail "discover: exit code $RC"
[ "$(grep -c "left locked by an earlier run" "$GL_WORK/discover-note.err")" = 1 ] ||
    fail "discover: not one note on stderr: $(cat "$GL_WORK/discover-note.err")"
grep -q "^4 interface(s) left locked by an earlier run (ended .*); zornflash-cli release releases them\.$" \
    "$GL_WORK/discover-note.err" || fail "discover: the note reads: $(grep left "$GL_WORK/discover-note.err")"
rows="$(journal_results "$journal")"
expected=""
for i in 0 1 2 3; do
    expected+="${IDS[$i]}:interrupted:$LINES:interrupted by the end of the previous run at "
    expected+="$ended_at, after $STALL of $LINES lines"$'\n'
done
[ "$rows" = "${expected%$'\n'}" ] || fail "cli: journal rows:
$rows
expected:
$expected"
gl_say "cli: the next command named the four pairs and journaled four uploads as interrupted"

gl_cli release release --json --journal "$journal"
[ "$RC" = 0 ] || fail "release: exit code $RC"
released="$(python3 -c '
import json, sys
print(" ".join(sorted(o["id"] for o in map(json.loads, open(sys.argv[1])) if o["event"] == "released" and o["result"] == "released")))
' "$GL_WORK/release.out")"
[ "$released" = "${IDS[*]}" ] || fail "release: released $released"
grep -q '"event":"summary","released":4,"not_released":0,"exit_code":0' "$GL_WORK/release.out" ||
    fail "release: no summary"
! grep -q "^lock\|^upload\|^unconfirmed" "$locks" || fail "release: the file still holds pairs"
[ "$(journal_results "$journal" | wc -l)" = 4 ] || fail "release: rows journaled twice"
sleep 0.5
for id in "${IDS[@]}"; do
    released_after_lines "$transcript" "$id" || fail "release: $id not released last"
done

gl_cli discover-after discover --json --seconds 2 --firmware-dir "$firmware" --journal "$journal"
! grep -q "left locked" "$GL_WORK/discover-after.err" || fail "discover after release: still a note"
[ "$(grep -c '"event":"found"' "$GL_WORK/discover-after.out")" = 4 ] || fail "discover after release: not four found"
gl_stop "$emu"
for i in 0 1 2 3; do
    grep -q "^${IDS[$i]} ip=${IPS[$i]} .*state=unlocked" "$GL_WORK/emu-cli.out" ||
        fail "cli: ${IDS[$i]} not unlocked at the emulator's end"
done
gl_say "cli: all four released, found again and unlocked"

# ---- the window
if [ -z "$GL_ZORNFLASH" ] || ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    gl_say "the window's half skipped (no zornflash or no X tools)"
    echo "1 passed, 0 failed"
    exit 0
fi
gl_xvfb 300 || fail "no X display"
transcript="$GL_WORK/transcript-gui.jsonl"
journal="$GL_WORK/journal-gui.csv"
locks="$GL_WORK/journal-gui.locks"
log1="$GL_WORK/log-1.txt"
log2="$GL_WORK/log-2.txt"
ghome="$GL_WORK/home-gui"
gl_home "$ghome" en
gl_emulator emu-gui "$transcript" 200 "${specs[0]}" "${specs[1]}" || fail "zrn-emulator did not start"
emu=$GL_BG_PID

found_two() { [ "$(grep -c -F -- "$T_FOUND" "$1")" -ge 2 ]; }

gl_zornflash zf-1 "$ghome" 120 --firmware-dir "$firmware" --log-file "$log1" --journal "$journal"
zf=$GL_BG_PID
gl_choose_adapter "$log1" "gui: "
gl_wait 20 "two interfaces found" found_two "$log1" || fail "gui: not two interfaces found"
sleep 1 # the locks granted and the panels drawn
main_win="$(gl_window "$T_TITLE")"
[ -n "$main_win" ] || fail "gui: no main window"
gl_start_batch "$main_win" "$log1" 2 "gui: "
gl_wait 60 "two uploads at line $STALL" stalled "$transcript" 2 || fail "gui: the uploads did not reach line $STALL"
sleep 1.2
pid="$(gl_program_pid "$zf")" || fail "gui: no zornflash under its wrapper"
kill -KILL "$pid"
gl_wait 10 "zornflash to end" gl_ended "$zf" || fail "gui: the killed program did not end"
gl_say "gui: killed with SIGKILL at line $STALL of two uploads"
[ "$(grep -c "^upload	" "$locks")" = 2 ] || fail "gui: the file does not name both uploads"

gl_zornflash zf-2 "$ghome" 120 --firmware-dir "$firmware" --log-file "$log2" --journal "$journal"
zf=$GL_BG_PID
gl_choose_adapter "$log2" "gui: "
question="$(gl_await_window 20 "the question" "^$T_HELD_TITLE\$")" ||
    fail "gui: no question at the next start"
if [ -n "${ZRN_SHOTS:-}" ]; then
    sleep 0.5
    gl_shot "$ZRN_SHOTS/held-locks-question.png"
fi
gl_key_until "$question" Return "the releases" gl_in_log "$log2" "$(gl_held_released "${IPS[1]}" "${IDS[1]}")" ||
    fail "gui: Enter did not release"
gl_in_log "$log2" "$(gl_held_released "${IPS[0]}" "${IDS[0]}")" || fail "gui: ${IDS[0]} not released"
[ "$(journal_results "$journal" | grep -c ":interrupted:$LINES:.*after $STALL of $LINES lines$")" = 2 ] ||
    fail "gui: journal rows: $(journal_results "$journal")"
sleep 0.5
for id in "${IDS[0]}" "${IDS[1]}"; do
    released_after_lines "$transcript" "$id" || fail "gui: $id not released last"
done
gl_stop "$zf"
gl_say "gui: both released at the next start, the journal's rows interrupted"
echo "2 passed, 0 failed"
