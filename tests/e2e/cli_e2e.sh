#!/usr/bin/env bash
# cli_e2e.sh: the real zornflash-cli inside a network namespace lab, against
# emulated interfaces and a local firmware web server (no display). Needs root.
#
#   cli_e2e.sh <zornflash-cli> <zrn-emulator>
#
# 1. discover --json lists exactly the emulated interfaces (both models) and
#    sends nothing but discovery pings (no opLock).
# 2. update --all-outdated over five interfaces, two of them already current
#    and one on a newer version than the local files: the two outdated ones
#    get their files byte for byte (transcripts) and are verified, the newer
#    one is reported "newer", the other three receive nothing but pings, the
#    journal has two rows, exit 0.
# 3. update --ip of two interfaces, one refusing line 5: exit 1, the JSON
#    result of that one is "refused", the other "verified"; the refusing one
#    is unlocked (opUnlock) before the program ends.
# 4. Ctrl-C (SIGINT), and SIGHUP, in the middle of an upload: opUnlock to the
#    interface, a "cancelled" journal row, exit 130.
# 5. Port 13724 held by another socket: exit 3, the error on stderr (who may
#    hold it, then the system's text), nothing sent.
# 6. download from the lab's web server writes every listed file, whole.
# 7. doctor: no finding (exit 0) on a clean lab; an interface at an address
#    outside the host's network and two interfaces on one address give their
#    findings (exit 1), and nothing but pings is sent; no interface at all is
#    the finding no-answer (exit 1).
# 8. No downgrade by accident: --ip of an interface on a newer version than
#    the local files is "newer", exit 1, nothing sent; with --allow-older it
#    is sent and verified.
# 9. --quiet, plain lines: an interface that never grants its lock ends as
#    "timeout (lock not granted within N s)" after the lock time-out, gets its
#    journal row and one opUnlock; one offered an empty firmware file is
#    "failed", sent nothing but its lock and one opUnlock, and gets its row;
#    exit 1; no log line on stderr (they are in the log file).
# 10. A journal that cannot be written: the update goes on and is verified,
#    each row that failed is an event journal-error in --json, exit 5.
# Plus the usage mistakes that need no network: exit 2.
#
# Exit status 77 (skipped) without root or without the network tools.
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
[ $# -eq 2 ] || gl_usage "<zornflash-cli> <zrn-emulator>"
GL_CLI="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
gl_needs "${GL_CLI_TOOLS[@]}" cmp
gl_begin zrnc zrn-cli-e2e '*.out' '*.err'
# shellcheck source=tests/e2e/cliScenes.sh
source "$GL_HERE/cliScenes.sh"
gl_texts en
gl_cli_home "$GL_WORK/home"

# json_results FILE: "IP ID RESULT" of every result event, sorted.
json_results() {
    gl_json_rows "$1" result ip id result
}

# ---- usage mistakes (no network needed, but run in the lab all the same)
gl_up 198.51.100.21 198.51.100.22 198.51.100.23 198.51.100.24 198.51.100.25 198.51.100.26 203.0.113.5
gl_cli usage-ip update --ip 198.51.100
gl_expect_rc 2 "a bad --ip"
grep -q "not an IPv4 address" "$GL_WORK/usage-ip.err" || fail "no reason for a bad --ip"
gl_cli usage-reset reset-ip
gl_expect_rc 2 "reset-ip without --yes"
gl_cli usage-adapter discover --adapter 203.0.113.7
gl_expect_rc 2 "an adapter the machine does not have"
grep -q "no network adapter with that address" "$GL_WORK/usage-adapter.err" || fail "no reason for --adapter"
gl_say "usage mistakes: exit 2 with their reasons"

# ---- the firmware: a web server for download, a local folder for updates
fw="$GL_WORK/firmware"

# ---- 6. download
cs_download gl_cli "$fw" "$fw"
gl_say "download: 3 files written whole"

# ---- 1. discover
cs_discover gl_cli 1 60 "$fw"

# ---- 2. update --all-outdated
journal="$GL_WORK/journal.csv"
cs_update_all gl_cli 2 90 "$fw" "$journal"
grep -q '"result":"newer".*"available":\["10","12"\]' "$GL_WORK/update.out" || fail "no local versions with newer"
gl_stop "$CS_EMU"
gl_check upload "$GL_WORK/t2.jsonl" --iface 4D1A0011 --ip 198.51.100.21 --host "$GL_HOST_ADDR" \
    --file "$fw/miravoone_12.zrn" --version 12 --not-relocked || fail "the upload to 4D1A0011"
gl_check upload "$GL_WORK/t2.jsonl" --iface 4D1A0012 --ip 198.51.100.22 --host "$GL_HOST_ADDR" \
    --file "$fw/miravotwo_09.zrn" --version 09 --not-relocked || fail "the upload to 4D1A0012"
gl_pings_only "$GL_WORK/t2.jsonl" update 4D1A0013 4D1A0014 4D1A0015
[ "$(grep -c ',verified,' "$journal")" = 2 ] || fail "journal: $(cat "$journal")"
[ "$(wc -l <"$journal")" = 3 ] || fail "journal: more than the two rows: $(cat "$journal")"
head -1 "$journal" | grep -q '^start,end,ip,id,model,version_before,version_sent,file,sha256,lines,result,seconds' ||
    fail "journal header"
gl_say "update --all-outdated: two uploads byte for byte and verified, two current ones and a newer one left alone"

# ---- 3. a refused line
gl_emulator emu3 "$GL_WORK/t3.jsonl" 90 \
    "id=4D1A0021,model=0,version=10,ip=198.51.100.25,refuse-line=5" \
    "id=4D1A0022,model=0,version=10,ip=198.51.100.26"
emu3=$GL_BG_PID
gl_cli refused update --ip 198.51.100.25 --ip 198.51.100.26 --json --seconds 2 --verify-seconds 10 \
    --firmware-dir "$fw" --journal "$journal"
gl_expect_rc 1 "an interface that refuses a line"
[ "$(json_results "$GL_WORK/refused.out")" = "198.51.100.25 4D1A0021 refused
198.51.100.26 4D1A0022 verified" ] || fail "refused results: $(json_results "$GL_WORK/refused.out")"
grep -q '"event":"summary".*"exit_code":1' "$GL_WORK/refused.out" || fail "no summary with exit code 1"
gl_stop "$emu3"
gl_unlocked_after_refusal "$GL_WORK/t3.jsonl" 4D1A0021 || fail "the refusing interface was not unlocked"
gl_say "update with a refused line: exit 1, refused in the JSON, unlocked"

# ---- 4. Ctrl-C (and SIGHUP) in the middle of an upload
big="$GL_WORK/big"
mkdir -p "$big"
python3 "$GL_SUPPORT/makeFirmware.py" "$big/miravoone_14.zrn" 200000
n=0
for sig in INT HUP; do
    n=$((n + 1))
    id="4D1A003$n"
    gl_emulator "emu4$sig" "$GL_WORK/t4$sig.jsonl" 120 "id=$id,model=0,version=10,ip=198.51.100.21"
    emu4=$GL_BG_PID
    bash "$GL_NETLAB" exec "$GL_LAB" host "${GL_CLI_ENV[@]}" \
        "$GL_CLI" update --ip 198.51.100.21 --seconds 2 --firmware-dir "$big" --journal "$journal" \
        >"$GL_WORK/interrupt$sig.out" 2>"$GL_WORK/interrupt$sig.err" </dev/null &
    cli_pid=$!
    GL_PIDS+=("$cli_pid")
    gl_wait 60 "the upload to have begun" grep -q '"line":200' "$GL_WORK/t4$sig.jsonl" ||
        fail "SIG$sig: the upload did not begin"
    kill -"$sig" "$cli_pid"
    rc=0
    for ((i = 0; i < 100; i++)); do
        kill -0 "$cli_pid" 2>/dev/null || break
        sleep 0.1
    done
    wait "$cli_pid" || rc=$?
    [ "$rc" = 130 ] || fail "SIG$sig: exit code $rc, expected 130"
    sleep 0.5
    gl_stop "$emu4"
    gl_unlocked_mid_upload "$GL_WORK/t4$sig.jsonl" || fail "SIG$sig: no opUnlock after the lines"
    grep -q ",$id,MIRAVO ONE,10,14,miravoone_14.zrn,.*,cancelled," "$journal" || fail "SIG$sig: no cancelled journal row"
    gl_say "SIG$sig in the middle of an upload: opUnlock sent, journal row cancelled, exit 130"
done

# ---- 5. port 13724 held
cs_port_held gl_cli 5 "^zornflash-cli: UDP port 13724 is held by another program, perhaps another Zornflash \
(the window or zornflash-cli): close it and try again\. .*in use"

# ---- 7. doctor
cs_doctor gl_cli 6 7
gl_say "doctor: no finding on a clean lab; outside-networks and address-conflict found, pings only"
gl_cli doctor-silent doctor --json --seconds 1
gl_expect_rc 1 "doctor with no interface answering"
grep -q '"event":"finding","kind":"no-answer","ip":"","id":"","text":"WARNING! No interface answered within 1 s (adapters listened on: [^"]*198.51.100.1/24' \
    "$GL_WORK/doctor-silent.out" || fail "no no-answer finding: $(cat "$GL_WORK/doctor-silent.out")"
grep -q '"event":"summary","findings":1,"exit_code":1' "$GL_WORK/doctor-silent.out" || fail "no-answer summary"
gl_say "doctor: no interface answering is a finding, exit 1"

# ---- 8. no downgrade by accident
gl_emulator emu8 "$GL_WORK/t8.jsonl" 60 "id=4D1A0081,model=0,version=14,ip=198.51.100.21"
emu8=$GL_BG_PID
gl_cli newer update --ip 198.51.100.21 --json --seconds 2 --firmware-dir "$fw" --journal "$journal"
gl_expect_rc 1 "--ip of an interface newer than the local files"
[ "$(json_results "$GL_WORK/newer.out")" = "198.51.100.21 4D1A0081 newer" ] ||
    fail "newer results: $(json_results "$GL_WORK/newer.out")"
gl_check pings-only "$GL_WORK/t8.jsonl" --iface 4D1A0081 || fail "something was sent to the newer interface"
gl_cli older update --ip 198.51.100.21 --version 10 --allow-older --json --seconds 2 --verify-seconds 10 \
    --firmware-dir "$fw" --journal "$journal"
gl_expect_rc 0 "--allow-older"
[ "$(json_results "$GL_WORK/older.out")" = "198.51.100.21 4D1A0081 verified" ] ||
    fail "allow-older results: $(json_results "$GL_WORK/older.out")"
gl_stop "$emu8"
gl_check upload "$GL_WORK/t8.jsonl" --iface 4D1A0081 --ip 198.51.100.21 --host "$GL_HOST_ADDR" \
    --file "$fw/miravoone_10.zrn" --version 10 --not-relocked || fail "the upload of the older version"
gl_say "newer: nothing sent without --allow-older (exit 1), sent and verified with it"

# ---- 9. a lock never granted and an empty file, --quiet
odd="$GL_WORK/odd"
mkdir -p "$odd"
cp "$fw/miravoone_12.zrn" "$odd/"
: >"$odd/miravotwo_11.zrn"
gl_emulator emu9 "$GL_WORK/t9.jsonl" 120 \
    "id=4D1A0091,model=0,version=10,ip=198.51.100.21,lock=never" \
    "id=4D1A0092,model=1,version=07,ip=198.51.100.22"
emu9=$GL_BG_PID
# One attempt each (--retries 0): the lock time-out's result as it comes.
gl_cli odd update --ip 198.51.100.21 --ip 198.51.100.22 --quiet --seconds 2 --retries 0 --firmware-dir "$odd" \
    --journal "$journal" --log-file "$GL_WORK/odd.log"
gl_expect_rc 1 "a lock never granted and an empty file"
gl_stop "$emu9"
[ ! -s "$GL_WORK/odd.err" ] || fail "--quiet: log lines on stderr: $(cat "$GL_WORK/odd.err")"
grep -q '^198.51.100.22 4D1A0092: failed$' "$GL_WORK/odd.out" || fail "no failed result: $(cat "$GL_WORK/odd.out")"
grep -Eq '^198.51.100.21 4D1A0091: timeout \(lock not granted within (4[89]|5[0-9])\.[0-9] s\)$' "$GL_WORK/odd.out" ||
    fail "no lock-not-granted result: $(cat "$GL_WORK/odd.out")"
grep -Eq '^198.51.100.21 +4D1A0091 +MIRAVO ONE +10 +12 +- +timeout \(lock not granted within [0-9.]+ s\) +[0-9]+\.[0-9]$' \
    "$GL_WORK/odd.out" || fail "the table's row of the lock not granted: $(cat "$GL_WORK/odd.out")"
grep -q '^ERROR: firmware file refused, it is empty (0 lines), nothing was sent: miravotwo_11.zrn 198.51.100.22$' \
    "$GL_WORK/odd.log" || fail "no refusal of the empty file in the log: $(cat "$GL_WORK/odd.log")"
grep -q ',198.51.100.21,4D1A0091,MIRAVO ONE,10,12,miravoone_12.zrn,,0,timeout,' "$journal" ||
    fail "no journal row of the lock not granted: $(cat "$journal")"
grep -q ',198.51.100.22,4D1A0092,MIRAVO TWO,07,11,miravotwo_11.zrn,[0-9a-f]*,0,failed,' "$journal" ||
    fail "no journal row of the empty file: $(cat "$journal")"
gl_check lock-released "$GL_WORK/t9.jsonl" --iface 4D1A0091 || fail "the lock time-out did not release it"
python3 - "$GL_WORK/t9.jsonl" <<'EOF' || fail "the interface offered an empty file got more than its lock and one opUnlock"
import json, sys
ops = [o.get("op") for o in map(json.loads, open(sys.argv[1])) if o.get("iface") == "4D1A0092" and o.get("op") != "opPing"]
sys.exit(0 if ops == ["opLock", "opUnlock"] else 1)
EOF
gl_say "a lock never granted: timeout row and one opUnlock; an empty file: failed, nothing sent, released; --quiet"

# ---- 10. a journal that cannot be written
: >"$GL_WORK/not-a-folder"
gl_emulator emu10 "$GL_WORK/t10.jsonl" 60 "id=4D1A00A1,model=0,version=10,ip=198.51.100.21"
emu10=$GL_BG_PID
gl_cli nojournal update --ip 198.51.100.21 --json --seconds 2 --verify-seconds 10 --firmware-dir "$fw" \
    --journal "$GL_WORK/not-a-folder/journal.csv"
gl_expect_rc 5 "a journal that cannot be written"
gl_stop "$emu10"
grep -q '"event":"journal-error","path":"[^"]*not-a-folder/journal.csv","error":"[^"]\+","ip":"198.51.100.21","id":"4D1A00A1"' \
    "$GL_WORK/nojournal.out" || fail "no journal-error event: $(cat "$GL_WORK/nojournal.out")"
[ "$(json_results "$GL_WORK/nojournal.out")" = "198.51.100.21 4D1A00A1 verified" ] ||
    fail "the update itself: $(json_results "$GL_WORK/nojournal.out")"
gl_say "a journal that cannot be written: verified all the same, event journal-error, exit 5"

echo "cli_e2e.sh: all checks passed in $(gl_elapsed)s"
