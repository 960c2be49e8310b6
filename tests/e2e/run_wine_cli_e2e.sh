#!/usr/bin/env bash
# run_wine_cli_e2e.sh: zornflash-cli.exe, the Windows build, under wine64
# inside a network namespace lab, against the Linux emulated interfaces and
# a local firmware web server (no display). Needs root.
#
#   run_wine_cli_e2e.sh <zornflash-cli.exe> <zrn-emulator> [--ctrl-c]
#
# The program runs with a wine prefix of the lab's own whose wineserver runs
# in the lab's host namespace (tests/e2e/wineLab.sh: wine creates the
# program's sockets there), with Windows paths (Z:\...) for the firmware
# folder and the journal, and --lang en.
#
# 1. download from the lab's web server writes every listed file, whole.
# 2. discover --json lists exactly the emulated interfaces (both models)
#    and sends nothing but discovery pings.
# 3. update --all-outdated over five interfaces (two outdated, two current,
#    one newer): the two outdated ones get their files byte for byte
#    (transcripts) and are verified, the other three receive nothing but
#    pings; the journal has its header and two rows, CR LF, matching the
#    wire; exit 0.
# 4. doctor: no finding (exit 0) on a clean lab; an interface outside the
#    host's network and two interfaces on one address give their findings
#    (exit 1), pings only; no interface at all is the finding no-answer with
#    the lab's adapter named.
# 5. Port 13724 held by another socket of the lab's host: exit 3, the error
#    text on stderr, nothing sent.
#
# With --ctrl-c, only Ctrl-C in the middle of an upload (its own CTest,
# e2e_wine_cli_ctrl_c), expecting each time: opUnlock after the lines and no
# opDoneAndUnlock, the emulator ending with the interface unlocked, the
# journal row "cancelled", exit 130. Three times with the program's output
# redirected to files (SIGINT to its process, which wine turns into the
# CTRL_C_EVENT of a program without a console), once typed in a terminal
# (tmux; wine gives the program a console, conhost.exe, on that terminal).
# Any of the four that goes otherwise fails the run.
#
# Exit status 77 (skipped) without root, the network tools, wine64 or the
# Windows build.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ] || { [ $# -eq 3 ] && [ "$3" != --ctrl-c ]; }; then
    echo "usage: run_wine_cli_e2e.sh <zornflash-cli.exe> <zrn-emulator> [--ctrl-c]" >&2
    exit 2
fi
CLI="$(readlink -m "$1")"
GL_EMULATOR="$(readlink -f "$2")"
CTRL_C=0
[ "${3:-}" = --ctrl-c ] && CTRL_C=1
here="$(cd "$(dirname "$0")" && pwd)"

# shellcheck source=tests/e2e/guiLab.sh
source "$here/guiLab.sh"
# shellcheck source=tests/e2e/wineLab.sh
source "$here/wineLab.sh"
gl_preflight run_wine_cli_e2e.sh ip python3 timeout cmp
wl_preflight run_wine_cli_e2e.sh "$CLI"
[ "$CTRL_C" = 0 ] || gl_preflight run_wine_cli_e2e.sh tmux

GL_LAB="zrnw$$"
GL_WORK="$(mktemp -d "${TMPDIR:-/tmp}/zrn-wine-cli.XXXXXX")"
check="$here/checkTranscript.py"
gl_end_of_test run_wine_cli_e2e.sh '*.out' '*.err' '*.screen' 'wine-setup.log'

# cli NAME ARGS...: zornflash-cli.exe in the lab under wine, in English,
# bounded to 120 s; NAME.raw is its stdout as written, NAME.out the same
# with the line ends of Linux, NAME.err its stderr. Sets RC.
cli() {
    local name="$1"
    shift
    wl_run "$name" 120 "$CLI" "$@" --lang en
    RC=$WL_RC
    mv "$GL_WORK/$name.out" "$GL_WORK/$name.raw"
    tr -d '\r' <"$GL_WORK/$name.raw" >"$GL_WORK/$name.out"
    sed -i 's/\r$//' "$GL_WORK/$name.err"
    [ "$RC" != 125 ] || fail "$name: refused to start wine (see above)"
}

expect_rc() {
    [ "$RC" = "$1" ] || fail "$2: exit code $RC, expected $1"
}

# json_rows FILE EVENT FIELD...: the FIELDs of every EVENT line, one row
# each, sorted.
json_rows() {
    python3 - "$@" <<'EOF'
import json, sys
path, event, fields = sys.argv[1], sys.argv[2], sys.argv[3:]
rows = []
for line in open(path):
    o = json.loads(line)
    if o.get("event") == event:
        rows.append(" ".join(str(o[f]).replace(" ", "_") for f in fields))
print("\n".join(sorted(rows)))
EOF
}

# port_free: no socket of the lab's host namespace on UDP port 13724.
port_free() {
    [ -z "$(bash "$GL_NETLAB" exec "$GL_LAB" host ss -Hlun 'sport = :13724')" ]
}

# interrupt_upload HOW ID: an update of one interface (ID, at .21) with a
# firmware file of 200,000 lines, Ctrl-C once its line 200 is out, then the
# outcome checked; HOW is "signal" (output to files, SIGINT to the
# program's process) or "console" (in a terminal of tmux, Ctrl-C typed
# there). Sets PROBLEMS to what was wrong (empty: all well).
interrupt_upload() {
    local how="$1" id="$2" big="$GL_WORK/big" pid="" session="" i rc=0 status
    mkdir -p "$big"
    [ -f "$big/miravoone_14.zrn" ] || python3 "$GL_SUPPORT/makeFirmware.py" "$big/miravoone_14.zrn" 200000
    gl_emulator "emu-$id" "$GL_WORK/t-$id.jsonl" 120 "id=$id,model=0,version=10,ip=198.51.100.21" ||
        fail "Ctrl-C ($how): the emulator did not start"
    local emu=$GL_BG_PID
    local args=(update --ip 198.51.100.21 --seconds 2 --lang en --firmware-dir "$(wl_winpath "$big")"
        --journal "$(wl_winpath "$journal")")
    if [ "$how" = signal ]; then
        wl_bg "interrupt-$how" "$CLI" "${args[@]}" || fail "refused to start wine"
        pid=$WL_PID
    else
        wl_command "$CLI" "${args[@]}" || fail "refused to start wine"
        status="$GL_WORK/interrupt-$how.status"
        # The terminal's own shell: the program, then its status in a file.
        { printf '%q ' timeout --foreground -k 5 150 "${WL_COMMAND[@]}"; echo "; echo \$? >$status"; } >"$GL_WORK/interrupt-$how.sh"
        # A tmux server of its own, its socket in the work folder.
        session="$GL_WORK/tmux.socket"
        TERM=xterm tmux -S "$session" new-session -d -s console -x 200 -y 50 "bash $GL_WORK/interrupt-$how.sh" ||
            fail "Ctrl-C ($how): tmux did not start"
    fi
    if ! gl_wait 90 "the upload to have begun" grep -q '"line":200' "$GL_WORK/t-$id.jsonl"; then
        [ -z "$session" ] || tmux -S "$session" capture-pane -p -t console >"$GL_WORK/interrupt-$how.screen" 2>&1 || true
        fail "Ctrl-C ($how): the upload did not begin"
    fi
    if [ "$how" = signal ]; then
        kill -INT "$pid"
    else
        tmux -S "$session" send-keys -t console C-c
    fi
    for ((i = 0; i < 150; i++)); do
        if [ "$how" = signal ]; then kill -0 "$pid" 2>/dev/null || break; else [ ! -s "$status" ] || break; fi
        sleep 0.1
    done
    if [ "$how" = signal ]; then
        if kill -0 "$pid" 2>/dev/null; then rc="still running 15 s after Ctrl-C"; gl_stop "$pid" 5; else wait "$pid" || rc=$?; fi
    else
        tmux -S "$session" capture-pane -p -t console >"$GL_WORK/interrupt-$how.screen" 2>/dev/null || true
        if [ -s "$status" ]; then rc="$(cat "$status")"; else rc="still running 15 s after Ctrl-C"; fi
        tmux -S "$session" kill-server 2>/dev/null || true
    fi
    sleep 0.5
    gl_stop "$emu"
    # A program that had to be stopped leaves its socket to the wineserver
    # for a while: the next run waits until port 13724 is free again.
    local t0=$SECONDS
    gl_wait 60 "port 13724 to be free in the lab's host namespace" port_free ||
        fail "Ctrl-C ($how): port 13724 still held 60 s after the program ended"
    [ $((SECONDS - t0)) -lt 2 ] || gl_say "Ctrl-C ($how): port 13724 free again $((SECONDS - t0)) s after the program ended"
    PROBLEMS=()
    [ "$rc" = 130 ] || PROBLEMS+=("exit code $rc, expected 130")
    python3 - "$GL_WORK/t-$id.jsonl" "$id" <<'EOF2' || PROBLEMS+=("no opUnlock after the lines, or an opDoneAndUnlock")
import json, sys
mine = [o for o in map(json.loads, open(sys.argv[1])) if o.get("iface") == sys.argv[2]]
lines = [i for i, o in enumerate(mine) if o.get("op") == "opFirmwareLine"]
unlock = [i for i, o in enumerate(mine) if o.get("op") == "opUnlock"]
done = [o for o in mine if o.get("op") == "opDoneAndUnlock"]
sys.exit(0 if lines and unlock and unlock[0] > lines[-1] and not done else 1)
EOF2
    grep -q "^$id .*state=unlocked" "$GL_WORK/emu-$id.out" || PROBLEMS+=("the emulator did not end with $id unlocked")
    grep -q ",$id,MIRAVO ONE,10,14,miravoone_14.zrn,.*,cancelled," "$journal" 2>/dev/null ||
        PROBLEMS+=("no cancelled journal row of $id")
}

gl_up 198.51.100.21 198.51.100.22 198.51.100.23 198.51.100.24 198.51.100.25 198.51.100.26 203.0.113.5
wl_up || fail "the wine prefix of the lab could not be set up"
gl_say "wine prefix ready, its wineserver (PID $WL_SERVER_PID) in $GL_LAB-host"

fw="$GL_WORK/firmware"
journal="$GL_WORK/journal.csv"

if [ "$CTRL_C" = 1 ]; then
    failed=()
    n=0
    for how in signal signal signal console; do
        n=$((n + 1))
        interrupt_upload "$how" "4D1A003$n"
        if [ "${#PROBLEMS[@]}" -gt 0 ]; then
            failed+=("$how")
            printf 'run_wine_cli_e2e.sh: Ctrl-C %d (%s): %s\n' "$n" "$how" "${PROBLEMS[*]}" >&2
        else
            gl_say "Ctrl-C $n ($how): opUnlock sent, unlocked, journal row cancelled, exit 130"
        fi
    done
    if [ "${#failed[@]}" -gt 0 ]; then
        fail "Ctrl-C did not end as expected in ${#failed[@]} of $n runs (${failed[*]})"
    fi
    echo "run_wine_cli_e2e.sh: Ctrl-C: all checks passed in $(gl_elapsed)s"
    exit 0
fi

# ---- 1. download
site="$GL_WORK/site"
gl_make_site "$site" \
    "interface-korvane-miravo-one/miravoone_10.zrn:150" \
    "interface-korvane-miravo-one/miravoone_12.zrn:400:--long 77" \
    "interface-korvane-miravo-two/miravotwo_09.zrn:300:--crlf"
gl_server "$site" 300
cli download download --firmware-dir "$(wl_winpath "$fw")" --firmware-server "$GL_SERVER_URL"
expect_rc 0 "download"
for f in interface-korvane-miravo-one/miravoone_10.zrn interface-korvane-miravo-one/miravoone_12.zrn \
    interface-korvane-miravo-two/miravotwo_09.zrn; do
    cmp -s "$fw/$(basename "$f")" "$site/$f" || fail "download: $(basename "$f") is not the server's file"
done
grep -q "Downloads completed, total downloaded firmwares: 3" "$GL_WORK/download.out" ||
    fail "download: no final line with 3 files"
gl_say "download: 3 files written whole into a Windows path"

# ---- 2. discover
gl_emulator emu2 "$GL_WORK/t2.jsonl" 90 \
    "id=4D1A0001,model=0,version=10,ip=198.51.100.21" \
    "id=4D1A0002,model=1,version=07,ip=198.51.100.22" \
    "id=4D1A0003,model=0,version=12,ip=198.51.100.23"
emu2=$GL_BG_PID
cli discover discover --json --seconds 2 --firmware-dir "$(wl_winpath "$fw")"
expect_rc 0 "discover"
got="$(json_rows "$GL_WORK/discover.out" found ip id model version local_version)"
want="198.51.100.21 4D1A0001 MIRAVO_ONE 10 12
198.51.100.22 4D1A0002 MIRAVO_TWO 07 09
198.51.100.23 4D1A0003 MIRAVO_ONE 12 12"
[ "$got" = "$want" ] || fail "discover listed:
$got
expected:
$want"
gl_stop "$emu2"
for id in 4D1A0001 4D1A0002 4D1A0003; do
    python3 "$check" pings-only "$GL_WORK/t2.jsonl" --iface "$id" || fail "discover sent more than pings to $id"
done
gl_say "discover: the three interfaces, pings only"

# ---- 3. update --all-outdated
gl_emulator emu3 "$GL_WORK/t3.jsonl" 120 \
    "id=4D1A0011,model=0,version=10,ip=198.51.100.21" \
    "id=4D1A0012,model=1,version=07,ip=198.51.100.22" \
    "id=4D1A0013,model=0,version=12,ip=198.51.100.23" \
    "id=4D1A0014,model=1,version=09,ip=198.51.100.24" \
    "id=4D1A0015,model=0,version=16,ip=198.51.100.25"
emu3=$GL_BG_PID
cli update update --all-outdated --json --seconds 2 --verify-seconds 10 \
    --firmware-dir "$(wl_winpath "$fw")" --journal "$(wl_winpath "$journal")"
expect_rc 0 "update --all-outdated"
got="$(json_rows "$GL_WORK/update.out" result ip id result)"
[ "$got" = "198.51.100.21 4D1A0011 verified
198.51.100.22 4D1A0012 verified
198.51.100.25 4D1A0015 newer" ] || fail "update results: $got"
gl_stop "$emu3"
# The two uploads, judged by what the emulated interfaces received.
while read -r id ip file version; do
    python3 "$check" upload "$GL_WORK/t3.jsonl" --iface "$id" --ip "$ip" --host "$GL_HOST_ADDR" \
        --file "$fw/$file" --version "$version" --not-relocked || fail "the upload to $id"
    python3 "$check" wire "$GL_WORK/t3.jsonl" --iface "$id" --file "$fw/$file" >/dev/null ||
        fail "the upload to $id: not whole, once and in order"
done <<'EOF'
4D1A0011 198.51.100.21 miravoone_12.zrn 12
4D1A0012 198.51.100.22 miravotwo_09.zrn 09
EOF
for id in 4D1A0013 4D1A0014 4D1A0015; do
    python3 "$check" pings-only "$GL_WORK/t3.jsonl" --iface "$id" || fail "update sent more than pings to $id"
done
[ -f "$journal" ] || fail "no journal at $(wl_winpath "$journal")"
python3 "$check" journal "$GL_WORK/t3.jsonl" "$journal" --firmware-dir "$fw" || fail "the journal does not match the wire"
if [ "$(grep -c ',verified,' "$journal")" != 2 ] || [ "$(wc -l <"$journal")" != 3 ]; then
    fail "journal: $(cat "$journal")"
fi
head -1 "$journal" | grep -q '^start,end,ip,id,model,version_before,version_sent,file,sha256,lines,result,seconds' ||
    fail "journal header"
[ "$(grep -c $'\r$' "$journal")" = 3 ] || fail "journal: not every row ends in CR LF"
gl_say "update --all-outdated: two uploads byte for byte and verified, the journal's rows match the wire"

# ---- 4. doctor
gl_emulator emu4 "$GL_WORK/t4.jsonl" 60 "id=4D1A0051,model=0,version=10,ip=198.51.100.21"
emu4=$GL_BG_PID
cli doctor-clean doctor --json --seconds 2
expect_rc 0 "doctor without findings"
grep -q '"event":"summary","findings":0,"exit_code":0' "$GL_WORK/doctor-clean.out" ||
    fail "doctor summary: $(cat "$GL_WORK/doctor-clean.out")"
gl_stop "$emu4"
gl_emulator emu5 "$GL_WORK/t5.jsonl" 60 \
    "id=4D1A0061,model=0,version=10,ip=203.0.113.5" \
    "id=4D1A0062,model=0,version=10,ip=198.51.100.26" \
    "id=4D1A0063,model=1,version=07,ip=198.51.100.26"
emu5=$GL_BG_PID
cli doctor doctor --json --seconds 3
expect_rc 1 "doctor with findings"
got="$(json_rows "$GL_WORK/doctor.out" finding kind ip id)"
[ "$got" = "address-conflict 198.51.100.26 4D1A0063
outside-networks 203.0.113.5 4D1A0061" ] || fail "doctor found: $got"
grep -q "outside every network of this PC (198.51.100.1/24)" "$GL_WORK/doctor.out" || fail "the outside finding's text"
gl_stop "$emu5"
for id in 4D1A0061 4D1A0062 4D1A0063; do
    python3 "$check" pings-only "$GL_WORK/t5.jsonl" --iface "$id" || fail "doctor sent more than pings to $id"
done
cli doctor-silent doctor --json --seconds 1
expect_rc 1 "doctor with no interface answering"
grep -q '"event":"finding","kind":"no-answer","ip":"","id":"","text":"WARNING! No interface answered within 1 s (adapters listened on: 198.51.100.1/24)' \
    "$GL_WORK/doctor-silent.out" || fail "no no-answer finding naming the lab's adapter: $(cat "$GL_WORK/doctor-silent.out")"
gl_say "doctor: no finding on a clean lab; outside-networks and address-conflict; no-answer names 198.51.100.1/24"

# ---- 5. port 13724 held
bash "$GL_NETLAB" exec "$GL_LAB" host python3 -c '
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 13724))
print("held", flush=True)
time.sleep(60)' >"$GL_WORK/holder.out" 2>&1 &
holder=$!
GL_PIDS+=("$holder")
gl_wait 20 "the port holder" grep -q held "$GL_WORK/holder.out" || fail "the port holder did not start"
gl_emulator emu7 "$GL_WORK/t7.jsonl" 30 "id=4D1A0041,model=0,version=10,ip=198.51.100.21"
emu7=$GL_BG_PID
cli held discover --seconds 1
expect_rc 3 "port 13724 held"
grep -q "^zornflash-cli: UDP port 13724 is held by another program, perhaps another Zornflash" "$GL_WORK/held.err" ||
    fail "no error text for the held port: $(cat "$GL_WORK/held.err")"
gl_stop "$holder"
gl_stop "$emu7"
python3 "$check" silent "$GL_WORK/t7.jsonl" || fail "something was sent while the port was held"
gl_say "port held: exit 3 with the error text, nothing sent"

echo "run_wine_cli_e2e.sh: all checks passed in $(gl_elapsed)s"
