#!/usr/bin/env bash
# cli_finish_e2e.sh: zornflash-cli over a fleet that must finish, inside a
# network namespace lab: retries, a late lock, station mode (watch), the
# versions a batch may choose, the progress on a terminal and the line that
# says how to fill an empty firmware folder. Needs root.
#
#   cli_finish_e2e.sh <zornflash-cli> <zrn-emulator>
#
# The fleet: 40 emulated interfaces on the addresses of tests/e2e/fleet40.sh,
# every one outdated (MIRAVO ONE at 08 or 10, MIRAVO TWO at 05 or 07); the
# first two lose the acknowledgement of line 5 in their first upload only
# (drop-ack=5,fault-uploads=1), the last grants its lock 5 s after it is
# asked (lock-delay=5000). The firmware folder holds miravoone_10, _12,
# miravotwo_07, _09, and miravoone_ç7.zrn (no version).
#
# Checked:
#   a. update --all-outdated --retries 2: exit 0; every interface verified;
#      a retry event each for the first two (timeout, attempt 2 of 3, after
#      2 s); the summary counts 40 interfaces, 40 verified, 2 retried; the
#      journal has rows of attempt 1 (timeout) and 2 (verified) for those
#      two and one row of attempt 1 for every other; the wire holds each
#      upload whole (the second attempt of the two, after a first one that
#      stopped at line 5 and was unlocked), none locked again afterwards.
#      The time from the start of the command to the last verified is
#      printed.
#   b. the interface whose lock came 5 s after it was asked is verified in
#      the same run.
#   d. miravoone_ç7.zrn is listed once as not a version and nothing is sent
#      as ç7; update --version ç7 is a usage error (exit 2).
#   c. watch --retries 2 --count-every 5 --json, started before any
#      interface: the same 40 appear, a second emulator process with four
#      more starts a few seconds later, stops, and starts again with the
#      same interfaces on their old versions; a third with one interface
#      whose upload stalls and one that never grants its lock. Each
#      interface is verified once and sent one upload (the first two: one
#      more after their faulty first), the restarted ones are sent pings
#      only, count events come, and SIGTERM ends the watch with exit 0
#      after unlocking the stalled and the waiting one (their transcripts
#      end with opUnlock; every emulator ends with every interface
#      unlocked), their journal rows cancelled. The time from the first
#      interface plugged to every one of the 40 verified is printed.
#   e. update with stdout on a terminal (a pty) and stderr to a file: the
#      result lines only, no bars, no progress line, nothing of them in the
#      file; with stderr on the terminal too: the bars and the overall line
#      (N of 6 interfaces done, lines sent of 315).
#   f. an empty firmware folder: each interface no-firmware, and one line
#      naming the folder and zornflash-cli download (English, Portuguese).
#
# Exit status 77 (skipped) without root or without the network tools.
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
[ $# -eq 2 ] || gl_usage "<zornflash-cli> <zrn-emulator>"
CLI="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
here="$GL_HERE"
gl_needs "${GL_CLI_TOOLS[@]}"
gl_begin zrnr zrn-cli-finish '*.out' '*.err' '*.tty'
# shellcheck source=tests/e2e/fleet40.sh
source "$here/fleet40.sh"
check="$here/checkTranscript.py"

home="$GL_WORK/home"
gl_home "$home" en
gl_texts en

# ---- the fleet
w_model() { echo $(($1 % 2)); }
w_before() {
    if [ "$(w_model "$1")" = 0 ]; then
        if (($1 % 4 == 0)); then echo 08; else echo 10; fi
    elif (($1 % 4 == 1)); then echo 05; else echo 07; fi
}
w_sent() { if [ "$(w_model "$1")" = 0 ]; then echo 12; else echo 09; fi; }
w_file() {
    if [ "$(w_model "$1")" = 0 ]; then echo "$F40_FIRMWARE/miravoone_12.zrn"; else echo "$F40_FIRMWARE/miravotwo_09.zrn"; fi
}
w_spec() {
    local i="$1" spec
    spec="id=$(f40_id "$i"),model=$(w_model "$i"),version=$(w_before "$i"),ip=$(f40_ip "$i")"
    if ((i <= 1)); then
        spec+=",drop-ack=5,fault-uploads=1"
    elif ((i == F40_COUNT - 1)); then
        spec+=",lock-delay=5000"
    fi
    echo "$spec"
}
LATE=$((F40_COUNT - 1))

# emulator NAMESPACE NAME TRANSCRIPT SECONDS SPEC...: zrn-emulator in one of
# the lab's namespaces of interfaces, its PID in GL_BG_PID.
emulator() {
    local ns="$1" name="$2" transcript="$3" seconds="$4" spec args=() pid
    shift 4
    for spec in "$@"; do args+=(--iface "$spec"); done
    gl_bg "$name" "$ns" "$GL_EMULATOR" --duration "$seconds" --transcript "$transcript" "${args[@]}"
    pid=$GL_BG_PID
    gl_wait 20 "zrn-emulator $name to listen" grep -q '^zrn-emulator: ready' "$GL_WORK/$name.out" || return 1
    GL_BG_PID=$pid
}

fleet_emulator() {
    local name="$1" transcript="$2" i specs=()
    for ((i = 0; i < F40_COUNT; i++)); do specs+=("$(w_spec "$i")"); done
    emulator ifs "$name" "$transcript" 300 "${specs[@]}"
}

# cli_bg NAME SECONDS ARGS...: zornflash-cli in the lab's host namespace
# (bounded by SECONDS), stdout in NAME.out, stderr in NAME.err; its PID (of
# its timeout, which hands a TERM on) in CLI_PID.
cli_bg() {
    local name="$1" seconds="$2"
    shift 2
    timeout -k 5 "$seconds" bash "$GL_NETLAB" exec "$GL_LAB" host env -i PATH="$PATH" HOME="$home" \
        XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" LANG=C.UTF-8 \
        "$CLI" "$@" >"$GL_WORK/$name.out" 2>"$GL_WORK/$name.err" </dev/null &
    CLI_PID=$!
    GL_PIDS+=("$CLI_PID")
}

# cli_end PID SECONDS: waits at most SECONDS for it to end; its exit code in RC.
cli_end() {
    local pid="$1" seconds="$2" i
    for ((i = 0; i < seconds * 10; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    RC=0
    wait "$pid" || RC=$?
}

cli() {
    local name="$1"
    shift
    cli_bg "$name" 120 "$@"
    cli_end "$CLI_PID" 125
}

# results_of FILE [ID...]: "ID RESULT" of every result event (of the IDs
# given, or all), sorted.
results_of() {
    python3 - "$@" <<'EOF'
import json, sys
ids = set(sys.argv[2:])
rows = []
for line in open(sys.argv[1]):
    o = json.loads(line)
    if o.get("event") == "result" and (not ids or o["id"] in ids):
        rows.append("%s %s" % (o["id"], o["result"]))
print("\n".join(sorted(rows)))
EOF
}

# verified_at_least FILE N: N verified results in FILE so far.
verified_at_least() {
    [ "$(grep -c '"event":"result".*"result":"verified"' "$1" || true)" -ge "$2" ]
}

seconds_since() {
    awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'
}

# check_fleet_wire TRANSCRIPT: every interface of the fleet got its file
# whole once and was not asked for its lock again; the first two after a
# first upload that stopped at its line 5 (not acknowledged) and was
# unlocked; the late one after its lock came 5 s after it was asked.
check_fleet_wire() {
    local transcript="$1" i id ip
    for ((i = 0; i < F40_COUNT; i++)); do
        id="$(f40_id "$i")"
        ip="$(f40_ip "$i")"
        if ((i <= 1)); then
            python3 - "$transcript" "$id" "$GL_WORK/second-$id.jsonl" <<'EOF' || fail "$id: its first attempt differs"
import json, sys
records = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
mine = [(n, r) for n, r in enumerate(records) if r.get("iface") == sys.argv[2]]
firsts = [n for n, r in mine if r.get("op") == "opFirmwareLine" and r.get("line") == 1]
if len(firsts) != 2:
    sys.exit("%d uploads begun, expected 2" % len(firsts))
first = [r for n, r in mine if firsts[0] <= n < firsts[1] and r.get("op") != "opPing"]
lines = [r for r in first if r.get("op") == "opFirmwareLine"]
ops = [r["op"] for r in first if r.get("op") != "opLCDStatus"]
if [r["line"] for r in lines] != [1, 2, 3, 4, 5] or lines[-1].get("ack") != "dropped":
    sys.exit("the first upload: lines %s" % [(r.get("line"), r.get("ack")) for r in lines])
if ops[5:] != ["opUnlock", "opLock"]:
    sys.exit("after line 5: %s" % ops[5:])
# The transcript from the lock of the second attempt on, for the check of
# one whole upload.
lock = max(n for n, r in mine if n < firsts[1] and r.get("op") == "opLock")
with open(sys.argv[3], "w") as out:
    for n, r in enumerate(records):
        if r.get("iface") != sys.argv[2] or n >= lock:
            out.write(json.dumps(r) + "\n")
EOF
            python3 "$check" upload "$GL_WORK/second-$id.jsonl" --iface "$id" --ip "$ip" --host "$GL_HOST_ADDR" \
                --file "$(w_file "$i")" --version "$(w_sent "$i")" --not-relocked >/dev/null ||
                fail "$id ($ip): its second attempt is not one whole upload"
        elif ((i == LATE)); then
            python3 "$check" wire "$transcript" --iface "$id" --file "$(w_file "$i")" --json >"$GL_WORK/late.json" ||
                fail "$id ($ip, late lock): the wire does not hold its file whole"
            python3 - "$transcript" "$id" "$GL_WORK/late.json" "$(w_sent "$i")" <<'EOF' || fail "$id ($ip): its late lock"
import json, sys
records = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
mine = [r for r in records if r.get("iface") == sys.argv[2]]
wire = json.loads(open(sys.argv[3]).read())
locks = [r for r in mine if r.get("op") == "opLock"]
first = next(r for r in mine if r.get("op") == "opFirmwareLine")
done = [r for r in mine if r.get("op") == "opDoneAndUnlock"]
ok = (len(locks) == 1 and locks[0]["granted"] == "later" and first["t"] - locks[0]["t"] >= 4.9
      and wire["ok"] and wire["done"] and len(done) == 1 and done[0].get("version") == sys.argv[4])
sys.exit(0 if ok else "locks %s, first line at %s, wire %s" % (locks, first["t"], wire))
EOF
        else
            python3 "$check" upload "$transcript" --iface "$id" --ip "$ip" --host "$GL_HOST_ADDR" \
                --file "$(w_file "$i")" --version "$(w_sent "$i")" --not-relocked >/dev/null ||
                fail "$id ($ip): the wire does not hold one whole upload"
        fi
    done
    # Nothing went out as the version that is none.
    python3 - "$transcript" <<'EOF' || fail "an upload sent another version than 12 or 09"
import json, sys
versions = {json.loads(l).get("version") for l in open(sys.argv[1]) if '"opDoneAndUnlock"' in l}
sys.exit(0 if versions <= {"12", "09"} else "versions sent: %s" % versions)
EOF
}

# check_journal_rows JOURNAL EXPECTED: "ID ATTEMPT RESULT" of every row,
# sorted, against EXPECTED.
check_journal_rows() {
    local got
    got="$(python3 - "$1" <<'EOF'
import csv, sys
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    rows = list(csv.DictReader(f))
print("\n".join(sorted("%s %s %s" % (r["id"], r["attempt"], r["result"]) for r in rows)))
EOF
)"
    [ "$got" = "$(sort <<<"$2")" ] || fail "journal rows:
$got
expected:
$(sort <<<"$2")"
}

fleet_rows() {
    local i rows=""
    for ((i = 0; i < F40_COUNT; i++)); do
        ((i <= 1)) && rows+="$(f40_id "$i") 1 timeout"$'\n'
        rows+="$(f40_id "$i") $( ((i <= 1)) && echo 2 || echo 1) verified"$'\n'
    done
    printf '%s' "${rows%$'\n'}"
}

# ---- the lab, the folder, and --version ç7
f40_up
python3 "$GL_SUPPORT/makeFirmware.py" "$F40_FIRMWARE/miravoone_ç7.zrn" 30
gl_say "lab $GL_LAB with $F40_COUNT interface addresses; miravoone_ç7.zrn beside miravoone_12.zrn"
cli usage-version update --all-outdated --version ç7 --firmware-dir "$F40_FIRMWARE"
[ "$RC" = 2 ] || fail "update --version ç7: exit code $RC, expected 2"
grep -q "^zornflash-cli: --version ç7: a firmware version has two characters, both digits" "$GL_WORK/usage-version.err" ||
    fail "update --version ç7: no reason on stderr"
gl_say "d. --version ç7: exit 2, $(cat "$GL_WORK/usage-version.err")"

# ---- a, b, d. update --all-outdated --retries 2
fleet_emulator fleet-a "$GL_WORK/a.jsonl" || fail "zrn-emulator did not start"
emulator_a=$GL_BG_PID
journal_a="$GL_WORK/journal-a.csv"
t_start=$(date +%s.%N)
cli_bg update 200 update --all-outdated --retries 2 --json --seconds 3 --verify-seconds 15 \
    --firmware-dir "$F40_FIRMWARE" --journal "$journal_a"
gl_wait 150 "every interface verified" verified_at_least "$GL_WORK/update.out" "$F40_COUNT" ||
    fail "update: $(grep -c '"result":"verified"' "$GL_WORK/update.out" || true) verified"
update_seconds="$(seconds_since "$t_start")"
cli_end "$CLI_PID" 60
[ "$RC" = 0 ] || fail "update --all-outdated --retries 2: exit code $RC, expected 0"
all_verified=""
for ((i = 0; i < F40_COUNT; i++)); do all_verified+="$(f40_id "$i") verified"$'\n'; done
[ "$(results_of "$GL_WORK/update.out")" = "$(sort <<<"${all_verified%$'\n'}")" ] ||
    fail "update: results $(results_of "$GL_WORK/update.out" | sort | uniq -c | head)"
python3 - "$GL_WORK/update.out" "$(f40_id 0)" "$(f40_id 1)" <<'EOF' || fail "update: the retry and summary events"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1])]
retries = sorted((e["id"], e["result"], e["attempt"], e["attempts"], e["pause_seconds"])
                 for e in events if e["event"] == "retry")
want = [(sys.argv[2], "timeout", 2, 3, 2), (sys.argv[3], "timeout", 2, 3, 2)]
summary = [e for e in events if e["event"] == "summary"]
odd = [e for e in events if e["event"] == "not-a-version"]
ok = (retries == want and len(summary) == 1 and summary[0]["interfaces"] == 40 and summary[0]["retried"] == 2
      and summary[0]["results"] == {"verified": 40} and summary[0]["exit_code"] == 0
      and [(e["model"], e["version"]) for e in odd] == [("MIRAVO ONE", "ç7")])
sys.exit(0 if ok else "retries %s, summary %s, not a version %s" % (retries, summary, odd))
EOF
gl_say "a. update: 40 verified, 2 of them on their second attempt; summary 40 interfaces, 2 retried"
gl_say "a. update: $update_seconds s from its start to the last interface verified (3 s of discovery included)"
gl_stop "$emulator_a"
check_fleet_wire "$GL_WORK/a.jsonl"
python3 "$check" journal "$GL_WORK/a.jsonl" "$journal_a" --firmware-dir "$F40_FIRMWARE" ||
    fail "update: the journal does not match the wire"
check_journal_rows "$journal_a" "$(fleet_rows)"
gl_say "a. the wire: each upload whole (the two retried after a first one cut at line 5), none locked again; journal rows of attempts 1 and 2"
gl_say "b. $(f40_id "$LATE"), its lock granted 5 s after it was asked, verified in the same run"
gl_say "d. miravoone_ç7.zrn listed once as not a version; nothing sent as ç7"

# ---- c. watch
journal_c="$GL_WORK/journal-c.csv"
cli_bg watch 280 watch --retries 2 --count-every 5 --json --verify-seconds 15 --firmware-dir "$F40_FIRMWARE" \
    --journal "$journal_c"
watch_pid=$CLI_PID
gl_wait 20 "watch to start" grep -q '"event":"note"' "$GL_WORK/watch.out" || fail "watch did not start"
sleep 1
fleet_emulator fleet-c "$GL_WORK/c.jsonl" || fail "zrn-emulator of the fleet did not start"
emulator_c=$GL_BG_PID
t_plugged=$(date +%s.%N)
sleep 4
b_ids=() b_specs=() b_addrs=()
for k in 1 2 3 4; do
    b_ids+=("$(printf '5C0B%04X' "$k")")
    b_addrs+=("198.51.100.$((60 + k))/24")
    b_specs+=("id=${b_ids[-1]},model=$((k % 2)),version=$([ $((k % 2)) = 0 ] && echo 10 || echo 07),ip=198.51.100.$((60 + k))")
done
bash "$GL_NETLAB" add-ifs "$GL_LAB" 3 "${b_addrs[@]}"
emulator ifs3 second "$GL_WORK/b.jsonl" 200 "${b_specs[@]}" || fail "the second zrn-emulator did not start"
emulator_b=$GL_BG_PID
fleet_ids=()
for ((i = 0; i < F40_COUNT; i++)); do fleet_ids+=("$(f40_id "$i")"); done
fleet_verified() { [ "$(results_of "$GL_WORK/watch.out" "${fleet_ids[@]}" | grep -c ' verified$' || true)" -ge "$F40_COUNT" ]; }
gl_wait 150 "the 40 verified by watch" fleet_verified || fail "watch: the fleet was not verified"
watch_seconds="$(seconds_since "$t_plugged")"
gl_say "c. watch: $watch_seconds s from the first interface plugged to every one of the 40 verified"
b_verified() { [ "$(results_of "$GL_WORK/watch.out" "${b_ids[@]}" | grep -c ' verified$' || true)" -ge 4 ]; }
gl_wait 60 "the second process's four verified" b_verified || fail "watch: the second process's interfaces"
gl_stop "$emulator_b"
sleep 2
# The same interfaces again, back on their old versions (a new process
# knows nothing of the update): taken once per ID and version, they are
# not updated again.
emulator ifs3 second-again "$GL_WORK/b2.jsonl" 200 "${b_specs[@]}" || fail "the second zrn-emulator did not start again"
emulator_b2=$GL_BG_PID
bash "$GL_NETLAB" add-ifs "$GL_LAB" 4 198.51.100.65/24 198.51.100.66/24
emulator ifs4 third "$GL_WORK/t3.jsonl" 200 "id=5C0C0001,model=0,version=10,ip=198.51.100.65,drop-ack=30" \
    "id=5C0C0002,model=1,version=07,ip=198.51.100.66,lock=never" || fail "the third zrn-emulator did not start"
emulator_t3=$GL_BG_PID
gl_wait 30 "the stalled upload at its line 30" grep -q '"iface":"5C0C0001".*"line":30,' "$GL_WORK/t3.jsonl" ||
    fail "watch: the third process's upload did not reach line 30"
gl_wait 10 "the lock request to the one that never locks" grep -q '"iface":"5C0C0002".*"opLock"' "$GL_WORK/t3.jsonl" ||
    fail "watch: no lock request to the interface that never locks"
grep -q '"event":"count"' "$GL_WORK/watch.out" || fail "watch: no count line within $(gl_elapsed) s"
kill -TERM "$watch_pid"
cli_end "$watch_pid" 30
[ "$RC" = 0 ] || fail "watch ended by SIGTERM: exit code $RC, expected 0"
gl_say "c. watch: SIGTERM ends it with exit code 0"
for pid in "$emulator_c" "$emulator_b2" "$emulator_t3"; do gl_stop "$pid"; done

want="$(fleet_rows | awk '$3 == "verified" { print $1, $3 }')"
for id in "${b_ids[@]}"; do want+=$'\n'"$id verified"; done
want+=$'\n'"5C0C0001 cancelled"$'\n'"5C0C0002 cancelled"
[ "$(results_of "$GL_WORK/watch.out")" = "$(sort <<<"$want")" ] ||
    fail "watch: results
$(results_of "$GL_WORK/watch.out")"
python3 - "$GL_WORK/watch.out" "$(f40_id 0)" "$(f40_id 1)" <<'EOF' || fail "watch: its events"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1])]
retries = sorted((e["id"], e["attempt"]) for e in events if e["event"] == "retry")
counts = [e for e in events if e["event"] == "count"]
summary = [e for e in events if e["event"] == "summary"]
odd = [(e["model"], e["version"]) for e in events if e["event"] == "not-a-version"]
ok = (retries == [(sys.argv[2], 2), (sys.argv[3], 2)] and counts and summary == [summary[-1]]
      and summary[0]["results"] == {"verified": 44, "cancelled": 2} and summary[0]["retried"] == 2
      and summary[0]["exit_code"] == 0 and odd == [("MIRAVO ONE", "ç7")])
sys.exit(0 if ok else "retries %s, %d count events, summary %s, not a version %s" % (retries, len(counts), summary, odd))
EOF
check_fleet_wire "$GL_WORK/c.jsonl"
for k in 0 1 2 3; do
    python3 "$check" upload "$GL_WORK/b.jsonl" --iface "${b_ids[$k]}" --ip "198.51.100.$((61 + k))" --host "$GL_HOST_ADDR" \
        --file "$(w_file "$((k + 1))")" --version "$(w_sent "$((k + 1))")" --not-relocked >/dev/null ||
        fail "${b_ids[$k]}: not one whole upload"
    python3 "$check" pings-only "$GL_WORK/b2.jsonl" --iface "${b_ids[$k]}" >/dev/null ||
        fail "${b_ids[$k]}, back on its old version: sent more than pings"
done
# Released at the stop: the stalled upload's last line, then opUnlock; the
# lock request never granted, then opUnlock; every emulator's interfaces end
# unlocked.
python3 - "$GL_WORK/t3.jsonl" <<'EOF' || fail "watch: not released at SIGTERM"
import json, sys
records = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
def ops(iface):
    return [r["op"] for r in records if r.get("iface") == iface and r.get("op") not in ("opPing", "opLCDStatus")]
stalled, waiting = ops("5C0C0001"), ops("5C0C0002")
ok = (stalled[:1] == ["opLock"] and stalled[-1] == "opUnlock" and stalled[-2] == "opFirmwareLine"
      and stalled.count("opFirmwareLine") == 30 and waiting == ["opLock", "opUnlock"])
sys.exit(0 if ok else "stalled: %s; waiting: %s" % (stalled[-3:], waiting))
EOF
for out in fleet-c second-again third; do
    if grep -E '^5C0[ABC][0-9A-F]{4} ' "$GL_WORK/$out.out" | grep -qv ' state=unlocked '; then
        fail "watch: $out ends with interfaces not unlocked: $(grep -v ' state=unlocked ' "$GL_WORK/$out.out" | head -3)"
    fi
done
python3 - "$journal_c" "$GL_WORK/journal-c-fleet.csv" <<'EOF'
import csv, sys
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    reader = csv.DictReader(f)
    rows = [r for r in reader if r["id"].startswith("5C0A")]
    fields = reader.fieldnames
with open(sys.argv[2], "w", encoding="utf-8", newline="") as f:
    w = csv.DictWriter(f, fieldnames=fields, lineterminator="\r\n")
    w.writeheader()
    w.writerows(rows)
EOF
python3 "$check" journal "$GL_WORK/c.jsonl" "$GL_WORK/journal-c-fleet.csv" --firmware-dir "$F40_FIRMWARE" ||
    fail "watch: the journal does not match the fleet's wire"
want="$(fleet_rows)"
for id in "${b_ids[@]}"; do want+=$'\n'"$id 1 verified"; done
want+=$'\n'"5C0C0001 1 cancelled"$'\n'"5C0C0002 1 cancelled"
check_journal_rows "$journal_c" "$want"
gl_say "c. watch: each interface verified once, one upload each (two more after a faulty first), none again once back on its old version; the stalled and the waiting one unlocked at SIGTERM and journaled cancelled; count events seen"

# ---- e. the progress: on a terminal only
cat >"$GL_WORK/ptyRun.py" <<'EOF'
# ptyRun.py OUT ERR SECONDS COMMAND...: COMMAND with stdout on a new
# terminal (60 rows, 160 columns) whose output goes to OUT, stderr to the
# file ERR or, with ERR "tty", to the terminal too; ended after SECONDS.
import os, pty, select, struct, subprocess, sys, termios, fcntl, time
out, err, seconds, command = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4:]
master, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 60, 160, 0, 0))
errfile = None if err == "tty" else open(err, "wb")
child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=slave,
                         stderr=slave if errfile is None else errfile, close_fds=True)
os.close(slave)
data = bytearray()
deadline = time.monotonic() + seconds
while time.monotonic() < deadline:
    ready, _, _ = select.select([master], [], [], 0.2)
    if not ready:
        if child.poll() is not None:
            break
        continue
    try:
        chunk = os.read(master, 65536)
    except OSError:
        break  # the terminal is gone with the program
    if not chunk:
        break
    data += chunk
if child.poll() is None:
    child.kill()
open(out, "wb").write(bytes(data))
sys.exit(child.wait())
EOF
e_specs=()
for ((i = 2; i < 8; i++)); do e_specs+=("id=$(f40_id "$i"),model=$(w_model "$i"),version=$(w_before "$i"),ip=$(f40_ip "$i")"); done
# pty_cli NAME ERR ARGS...: update on a terminal; its output in NAME.tty.
pty_cli() {
    local name="$1" err="$2"
    shift 2
    RC=0
    timeout -k 5 120 bash "$GL_NETLAB" exec "$GL_LAB" host env -i PATH="$PATH" HOME="$home" \
        XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" LANG=C.UTF-8 TERM=xterm \
        python3 "$GL_WORK/ptyRun.py" "$GL_WORK/$name.tty" "$err" 110 "$CLI" "$@" </dev/null || RC=$?
}
emulator ifs progress-1 "$GL_WORK/e1.jsonl" 120 "${e_specs[@]}" || fail "zrn-emulator did not start"
emulator_e=$GL_BG_PID
pty_cli redirected "$GL_WORK/redirected.err" update --all-outdated --seconds 2 --verify-seconds 15 \
    --firmware-dir "$F40_FIRMWARE" --journal "$GL_WORK/journal-e.csv"
[ "$RC" = 0 ] || fail "update on a terminal, stderr to a file: exit code $RC"
gl_stop "$emulator_e"
python3 - "$GL_WORK/redirected.tty" "$GL_WORK/redirected.err" <<'EOF' || fail "stderr to a file: progress shown"
import sys
tty = open(sys.argv[1], "rb").read().decode("utf-8").replace("\r\n", "\n")
err = open(sys.argv[2], "rb").read().decode("utf-8")
results = [l for l in tty.splitlines() if ": verified (reports " in l]
bars = [t for t in ("\x1b[", "lines/s", "interfaces done", "started, ", " % (") if t in tty or t in err]
sys.exit(0 if len(results) == 6 and not bars else "%d result lines; progress shown: %s" % (len(results), bars))
EOF
gl_say "e. stdout on a terminal, stderr to a file: the 6 result lines, no bar, no progress line, none in the file"
emulator ifs progress-2 "$GL_WORK/e2.jsonl" 120 "${e_specs[@]}" || fail "zrn-emulator did not start"
emulator_e=$GL_BG_PID
pty_cli terminal tty update --all-outdated --seconds 2 --verify-seconds 15 --firmware-dir "$F40_FIRMWARE" \
    --journal "$GL_WORK/journal-e.csv"
[ "$RC" = 0 ] || fail "update on a terminal: exit code $RC"
gl_stop "$emulator_e"
# shellcheck disable=SC2059 # the format is ours
done_line="$(printf "$T_BATCH_PROGRESS_FMT" 6 6 315 315)"
# shellcheck disable=SC2059
first_line="$(printf "$T_BATCH_PROGRESS_FMT" 0 6 0 315)"
python3 - "$GL_WORK/terminal.tty" "$first_line" "$done_line" <<'EOF' || fail "on a terminal: the bars and the overall line"
import sys
tty = open(sys.argv[1], "rb").read().decode("utf-8")
ok = "\x1b[J" in tty and "lines/s" in tty and sys.argv[2] in tty and sys.argv[3] in tty
sys.exit(0 if ok else "bars %s, first line %s, last line %s" % ("lines/s" in tty, sys.argv[2] in tty, sys.argv[3] in tty))
EOF
gl_say "e. on a terminal: the bars and the line \"$done_line...\""

# ---- f. an empty firmware folder
emulator ifs empty "$GL_WORK/f.jsonl" 60 "${e_specs[@]}" || fail "zrn-emulator did not start"
emulator_f=$GL_BG_PID
empty="$GL_WORK/empty-firmware"
mkdir -p "$empty"
for lang in en pt-br; do
    gl_texts "$lang"
    cli "empty-$lang" update --all-outdated --seconds 2 --lang "$lang" --firmware-dir "$empty" \
        --journal "$GL_WORK/journal-f.csv"
    [ "$RC" = 1 ] || fail "empty folder ($lang): exit code $RC, expected 1"
    [ "$(grep -c ': no-firmware (' "$GL_WORK/empty-$lang.out" || true)" = 6 ] ||
        fail "empty folder ($lang): not 6 lines no-firmware"
    # shellcheck disable=SC2059
    hint="$(printf "$T_NO_FIRMWARE_FOLDER_FMT" "$empty/" "MIRAVO ONE, MIRAVO TWO")"
    if [ "$(grep -c 'zornflash-cli download' "$GL_WORK/empty-$lang.out" || true)" != 1 ] ||
        ! grep -qxF "$hint" "$GL_WORK/empty-$lang.out"; then
        fail "empty folder ($lang): not the one line \"$hint\": $(grep download "$GL_WORK/empty-$lang.out" || true)"
    fi
    gl_say "f. empty folder ($lang): 6 x no-firmware and once \"$hint\""
done
gl_stop "$emulator_f"
python3 "$check" none "$GL_WORK/f.jsonl" --iface "$(f40_id 2)" >/dev/null || fail "empty folder: an upload was sent"

echo "cli_finish_e2e.sh: all checks passed in $(gl_elapsed)s (update: $update_seconds s to the last verified; watch: $watch_seconds s from the first plugged to the 40 verified)"
