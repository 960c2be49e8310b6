#!/usr/bin/env bash
# run_end_e2e.sh: the end of the real zornflash under Xvfb inside a network
# namespace lab releases every interface it locked. Needs root.
#
#   run_end_e2e.sh <zornflash> <zrn-emulator> <zornflash-cli>
#
# Four runs, each against three fresh emulated interfaces: one already on
# the highest local version (locked, waiting for its start), one outdated
# that does not acknowledge line 3 of its upload (in the middle of an
# upload), and one that never grants its lock (asked, waiting). Ctrl+U and
# Enter start a batch of two, the upload of the outdated one and the one
# still waiting for its lock; once line 3 is out, the program is ended:
#   close    the window is asked to close (WM_DELETE_WINDOW, as a window
#            manager's close button); the question comes, Enter (its
#            default, Stop) answers it;
#   SIGTERM, SIGINT, SIGHUP   the signal, no question asked (with
#            --bench-stats for SIGTERM: its line is still printed, with the
#            figures from before the end).
# Then: the program has ended with status 0; each of the three interfaces
# got opUnlock after it was asked for its lock (the one uploading after its
# line 3, without opDoneAndUnlock, and nothing of an upload reached the two
# others); the log says the upload was cancelled, and the journal has its
# row with the result "cancelled" matching the wire (checkTranscript.py);
# and zornflash-cli discover, in the same lab afterwards, finds all three.
#
# Environment: ZRN_E2E_SHOTS=DIR keeps screenshots (the upload under way,
# the close question); ZRN_KEEP_WORK=1 keeps the work folder. Exit status 77
# (skipped) without root or without the X and network tools.
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
[ $# -eq 3 ] || gl_usage "<zornflash> <zrn-emulator> <zornflash-cli>"
GL_ZORNFLASH="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
GL_CLI="$(readlink -f "$3")"
gl_needs "${GL_GUI_TOOLS[@]}"
gl_begin zrnq zrn-end 'log-*.txt' 'journal-*.csv' '*.out'
gl_keep_shots "${ZRN_E2E_SHOTS:-}"
gl_texts en
CURRENT_ID=5C0E0001 # version 12: left waiting for its start
CURRENT_IP=198.51.100.21
UPLOAD_ID=5C0E0002 # version 08: its upload stops at line 3
UPLOAD_IP=198.51.100.22
NEVER_ID=5C0E0003 # never grants its lock
NEVER_IP=198.51.100.23

line3_dropped() { grep -q "\"iface\":\"$UPLOAD_ID\".*\"line\":3,.*\"ack\":\"dropped\"" "$1"; }
found_three() { [ "$(grep -c -F -- "$T_FOUND" "$1")" -ge 3 ]; }
lock_asked_three() {
    [ "$(grep -c '"op":"opLock".*"granted":"now"' "$1")" -ge 2 ] && grep -q '"op":"opLock".*"granted":"never"' "$1"
}
# other_window ID: a visible window with the program's title other than ID.
other_window() { gl_windows "$T_TITLE" | grep -v -x "$1" | head -1; }
has_other_window() { [ -n "$(other_window "$1")" ]; }

gl_say "lab $GL_LAB, work folder $GL_WORK"
gl_up "$CURRENT_IP" "$UPLOAD_IP" "$NEVER_IP"
gl_xvfb 280 || fail "no X display"
firmware="$GL_WORK/firmware"
mkdir -p "$firmware"
python3 "$GL_SUPPORT/makeFirmware.py" "$firmware/miravoone_12.zrn" 30

# run_one MODE: one run of the program ended by MODE (close, SIGTERM, SIGINT
# or SIGHUP), with every check.
run_one() {
    local mode="$1"
    local transcript="$GL_WORK/transcript-$mode.jsonl" log="$GL_WORK/log-$mode.txt"
    local journal="$GL_WORK/journal-$mode.csv" home="$GL_WORK/home-$mode" extra=()
    [ "$mode" = SIGTERM ] && extra=(--bench-stats)

    gl_emulator "emu-$mode" "$transcript" 120 \
        "id=$CURRENT_ID,model=0,version=12,ip=$CURRENT_IP" \
        "id=$UPLOAD_ID,model=0,version=08,ip=$UPLOAD_IP,drop-ack=3" \
        "id=$NEVER_ID,model=0,version=10,ip=$NEVER_IP,lock=never" || fail "$mode: zrn-emulator did not start"
    local emu=$GL_BG_PID
    gl_cli_home "$home"
    gl_zornflash "zf-$mode" "$home" 120 --firmware-dir "$firmware" --log-file "$log" --journal "$journal" \
        "${extra[@]}"
    local zf=$GL_BG_PID

    gl_choose_adapter "$log" "$mode: "
    gl_wait 20 "three interfaces found" found_three "$log" || fail "$mode: not three interfaces found"
    gl_wait 20 "three locks asked" lock_asked_three "$transcript" || fail "$mode: not every lock asked"
    local main_win
    main_win="$(gl_window "$T_TITLE")"
    [ -n "$main_win" ] || fail "$mode: no main window"
    sleep 0.5 # the panels drawn for the locks granted

    # The batch: the one outdated interface.
    gl_start_batch "$main_win" "$log" 2 "$mode: "
    gl_wait 20 "line 3 of the upload" line3_dropped "$transcript" || fail "$mode: the upload did not reach line 3"
    sleep 0.3
    shot "end-01-uploading-$mode"
    gl_say "$mode: upload at its line 3; ending the program"

    if [ "$mode" = close ]; then
        python3 "$GL_HERE/wmClose.py" "$main_win" || fail "close: the close request could not be sent"
        gl_wait 10 "the close question" has_other_window "$main_win" || fail "close: no question while uploading"
        local question
        question="$(other_window "$main_win")"
        sleep 0.3
        shot "end-02-close-question"
        # Nothing is sent while the question is open.
        [ "$(gl_received "$transcript" "$UPLOAD_ID" opUnlock)" = 0 ] || fail "close: released before the answer"
        gl_key "$question" Return
    else
        local pid
        pid="$(gl_program_pid "$zf")" || fail "$mode: no program process under its wrapper"
        kill -s "$mode" "$pid"
    fi
    gl_wait 15 "the program to end" gl_ended "$zf" || fail "$mode: the program did not end"
    local status=0
    wait "$zf" || status=$?
    [ "$status" = 0 ] || fail "$mode: exit status $status"
    gl_say "$mode: the program ended (status 0)"

    # The wire: every interface locked or asked is released, once, last.
    local id
    for id in "$CURRENT_ID" "$UPLOAD_ID" "$NEVER_ID"; do
        gl_unlocked_last "$transcript" "$id" || fail "$mode: $id not released at the end"
    done
    [ "$(gl_received "$transcript" "$UPLOAD_ID" opDoneAndUnlock)" = 0 ] || fail "$mode: a final datagram was sent"
    [ "$(gl_received "$transcript" "$UPLOAD_ID" opFirmwareLine)" = 3 ] || fail "$mode: not three lines sent"
    gl_check none "$transcript" --iface "$CURRENT_ID" || fail "$mode: upload datagrams to $CURRENT_ID"
    gl_check none "$transcript" --iface "$NEVER_ID" || fail "$mode: upload datagrams to $NEVER_ID"

    # The log and the journal: the upload cancelled, its row matching the wire.
    gl_in_log "$log" "$T_CANCELLED $UPLOAD_IP" || fail "$mode: no cancel line in the log"
    local results
    results="$(python3 - "$journal" <<'EOF'
import csv, sys
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    print(" ".join("%s:%s" % (r["id"], r["result"]) for r in csv.DictReader(f)))
EOF
)"
    [ "$results" = "$UPLOAD_ID:cancelled" ] || fail "$mode: journal rows: $results"
    gl_check journal "$transcript" "$journal" --firmware-dir "$firmware" ||
        fail "$mode: the journal does not match the wire"
    if [ "$mode" = SIGTERM ]; then
        grep -q '^bench-stats: cycles=[0-9]* .* interfaces=3 waiting=1$' "$GL_WORK/zf-$mode.out" ||
            fail "SIGTERM: no bench-stats line with the run's figures: $(grep bench-stats "$GL_WORK/zf-$mode.out" || true)"
    fi

    # Released, all three answer discovery again.
    local found
    found="$(timeout -k 5 60 bash "$GL_NETLAB" exec "$GL_LAB" host "${GL_CLI_ENV[@]}" \
        "$GL_CLI" discover --json --seconds 2 --firmware-dir "$firmware" </dev/null 2>"$GL_WORK/discover-$mode.err" |
        python3 -c '
import json, sys
print(" ".join(sorted(json.loads(l)["id"] for l in sys.stdin if l.strip() and json.loads(l)["event"] == "found")))
')" || fail "$mode: zornflash-cli discover failed"
    [ "$found" = "$CURRENT_ID $UPLOAD_ID $NEVER_ID" ] || fail "$mode: discovery afterwards found: $found"
    gl_say "$mode: all three released and found again"
    gl_stop "$emu"
}

for mode in close SIGTERM SIGINT SIGHUP; do
    run_one "$mode"
done

gl_say "run_end_e2e.sh: passed"
echo "4 passed, 0 failed"
