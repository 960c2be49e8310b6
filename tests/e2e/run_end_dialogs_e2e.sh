#!/usr/bin/env bash
# run_end_dialogs_e2e.sh: the real zornflash under Xvfb inside a network
# namespace lab ends promptly when it is told to end (SIGTERM, SIGINT,
# SIGHUP) while a dialog of its own is open. Needs root.
#
#   run_end_dialogs_e2e.sh <zornflash> <zrn-emulator>
#
# One run per case, each with a fresh emulator, home and firmware folder; the
# signal goes to the program once the dialog is on the screen:
#   downloading   the download dialog of an empty firmware folder, its first
#                 request waiting on a web server that never answers (SIGTERM);
#   download-end  the download dialog once the download has ended, OK enabled
#                 (SIGTERM);
#   adapter       the adapter dialog (SIGTERM, SIGINT and SIGHUP, one run each);
#   update-all    the confirmation of Ctrl+U while an upload runs: one
#                 interface in the middle of its upload (it does not
#                 acknowledge line 3), another waiting for its start (SIGTERM).
# Each time: the program has ended within 5 s of the signal, with status 0.
# At start-up nothing was locked: nothing reached the emulated interfaces,
# no adapter was chosen after a download dialog, and a download stopped by
# the end logs no failure. With the confirmation open: both interfaces got
# opUnlock as their last datagram (the upload cancelled, its journal row
# "cancelled" matching the wire; the one waiting got no line of a batch).
#
# Environment: ZRN_E2E_SHOTS=DIR keeps screenshots of each dialog;
# ZRN_KEEP_WORK=1 keeps the work folder. Exit status 77 (skipped) without
# root or without the X and network tools.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: run_end_dialogs_e2e.sh <zornflash> <zrn-emulator>" >&2
    exit 2
fi
GL_ZORNFLASH="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
here="$(cd "$(dirname "$0")" && pwd)"

# shellcheck source=tests/e2e/guiLab.sh
source "$here/guiLab.sh"
gl_preflight run_end_dialogs_e2e.sh ip Xvfb xdotool xwininfo import python3 timeout

GL_LAB="zrnk$$"
GL_WORK="$(mktemp -d "${TMPDIR:-/tmp}/zrn-enddialogs.XXXXXX")"
shots="${ZRN_E2E_SHOTS:-}"
[ -n "$shots" ] && mkdir -p "$shots"
check="$here/checkTranscript.py"

gl_end_of_test run_end_dialogs_e2e.sh 'log-*.txt' 'journal-*.csv' '*.out'

shot() {
    if [ -n "$shots" ]; then
        gl_shot "$shots/$1.png" || true
    fi
}

gl_texts en
UP_ID=5C0F0001 # version 08: its upload stops at line 3
UP_IP=198.51.100.21
READY_ID=5C0F0002 # version 10: waits for its start
READY_IP=198.51.100.22

in_log() { grep -qF -- "$2" "$1"; }
line_in_log() { grep -qxF -- "$2" "$1"; }
ended() { ! kill -0 "$1" 2>/dev/null; }
line3_dropped() { grep -q "\"iface\":\"$UP_ID\".*\"line\":3,.*\"ack\":\"dropped\"" "$1"; }
two_locked() { [ "$(grep -c '"op":"opLock".*"granted":"now"' "$1")" -ge 2 ]; }
download_ended() { in_log "$1" "Downloads completed, total downloaded firmwares:"; }
upload_started() { [ "$(gl_received "$1" "$UP_ID" opFirmwareLine)" -ge 1 ]; }

gl_say "lab $GL_LAB, work folder $GL_WORK"
gl_up "$UP_IP" "$READY_IP"
gl_xvfb 400 || fail "no X display"

# The web server of the download that ends: one file for MIRAVO ONE.
site="$GL_WORK/site"
gl_make_site "$site" "interface-korvane-miravo-one/miravoone_12.zrn:30"
mkdir -p "$site/interface-korvane-miravo-two"
gl_server "$site" 400 || fail "no web server"

# A web server that takes every connection and never answers.
gl_bg silent ifs timeout -k 5 400 python3 -c '
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], 0))
s.listen(16)
s.settimeout(0.5)
print("PORT", s.getsockname()[1], flush=True)
held = []
while True:
    try:
        c, _ = s.accept()
        held.append(c)
        print("CONNECTION", flush=True)
    except socket.timeout:
        pass
' "$GL_SERVER_ADDR"
gl_wait 20 "the silent web server" grep -q '^PORT [0-9]' "$GL_WORK/silent.out" || fail "no silent web server"
SILENT_URL="http://$GL_SERVER_ADDR:$(awk '/^PORT/ { print $2; exit }' "$GL_WORK/silent.out")"

# end_program NAME SIGNAL ZF: sends SIGNAL to the program under the wrapper
# ZF; it must end within 5 s, with status 0.
end_program() {
    local name="$1" signal="$2" zf="$3" pid t0 status=0
    pid="$(ps -o pid= --ppid "$zf" | tr -d ' ' | head -1)"
    [ -n "$pid" ] || fail "$name: no program process under its wrapper"
    t0=$(date +%s.%N)
    kill -s "$signal" "$pid"
    gl_wait 5 "the program to end" ended "$zf" || fail "$name: still running 5 s after $signal"
    wait "$zf" || status=$?
    [ "$status" = 0 ] || fail "$name: exit status $status after $signal"
    gl_say "$name: ended $(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }') s after $signal"
}

# start_case NAME SERVER [EMULATOR IFACE...]: the emulator (when interfaces
# are given), a home and a firmware folder of the case's own, and zornflash
# started with the firmware server SERVER; sets ZF, EMU, LOG, TRANSCRIPT,
# JOURNAL, FIRMWARE.
start_case() {
    local name="$1" server="$2"
    shift 2
    TRANSCRIPT="$GL_WORK/transcript-$name.jsonl"
    LOG="$GL_WORK/log-$name.txt"
    JOURNAL="$GL_WORK/journal-$name.csv"
    FIRMWARE="$GL_WORK/firmware-$name"
    mkdir -p "$FIRMWARE"
    gl_emulator "emu-$name" "$TRANSCRIPT" 120 "$@" || fail "$name: zrn-emulator did not start"
    EMU=$GL_BG_PID
    local home="$GL_WORK/home-$name"
    gl_home "$home" en
    if [ "$name" != downloading ] && [ "$name" != download-end ]; then
        python3 "$GL_SUPPORT/makeFirmware.py" "$FIRMWARE/miravoone_12.zrn" 30
    fi
    gl_zornflash "zf-$name" "$home" 120 --firmware-dir "$FIRMWARE" --firmware-server "$server" \
        --log-file "$LOG" --journal "$JOURNAL"
    ZF=$GL_BG_PID
}

# nothing_sent NAME: no datagram of the program reached the interfaces.
nothing_sent() {
    local op
    for op in opPing opLock opUnlock opFirmwareLine; do
        [ "$(gl_received "$TRANSCRIPT" '*' "$op")" = 0 ] || fail "$1: the interfaces got $op"
    done
}

quiet_interface="id=$READY_ID,model=0,version=10,ip=$READY_IP"

# ---- the download dialog, its request under way
start_case downloading "$SILENT_URL" "$quiet_interface"
gl_wait 20 "the download dialog" gl_has_window "^Search firmwares from Korvane's website\$" ||
    fail "downloading: no download dialog"
gl_wait 20 "the list's request" grep -q '^CONNECTION' "$GL_WORK/silent.out" || fail "downloading: no request"
gl_wait 5 "the request in the log" in_log "$LOG" "Searching file list for MIRAVO ONE" ||
    fail "downloading: the request is not in the log"
sleep 0.5
shot end-dialogs-01-downloading
end_program downloading SIGTERM "$ZF"
nothing_sent downloading
in_log "$LOG" "ERROR:" && fail "downloading: a failure logged: $(grep -F 'ERROR:' "$LOG")"
in_log "$LOG" "Downloads completed" && fail "downloading: the download went on to its end"
in_log "$LOG" "$T_ADAPTER_CHOSEN" && fail "downloading: an adapter was chosen after the end"
[ -z "$(find "$FIRMWARE" -type f)" ] || fail "downloading: files in the firmware folder: $(ls "$FIRMWARE")"
gl_stop "$EMU"

# ---- the download dialog with its result
start_case download-end "$GL_SERVER_URL" "$quiet_interface"
gl_wait 30 "the download to end" download_ended "$LOG" || fail "download-end: the download did not end"
gl_wait 10 "the download dialog" gl_has_window "^Search firmwares from Korvane's website\$" ||
    fail "download-end: no download dialog"
sleep 0.5
shot end-dialogs-02-download-result
end_program download-end SIGTERM "$ZF"
nothing_sent download-end
in_log "$LOG" "$T_ADAPTER_CHOSEN" && fail "download-end: an adapter was chosen after the end"
cmp -s "$site/interface-korvane-miravo-one/miravoone_12.zrn" "$FIRMWARE/miravoone_12.zrn" ||
    fail "download-end: the file downloaded is not whole"
gl_stop "$EMU"

# ---- the adapter dialog, once per signal
for signal in SIGTERM SIGINT SIGHUP; do
    name="adapter-$signal"
    start_case "$name" "$GL_SERVER_URL" "$quiet_interface"
    gl_wait 20 "the adapter dialog" gl_has_window "^$T_ADAPTERS\$" || fail "$name: no adapter dialog"
    sleep 0.5
    [ "$signal" = SIGTERM ] && shot end-dialogs-03-adapter
    end_program "$name" "$signal" "$ZF"
    nothing_sent "$name"
    in_log "$LOG" "$T_ADAPTER_CHOSEN" && fail "$name: an adapter was chosen after the end"
    gl_stop "$EMU"
done

# ---- the confirmation of Ctrl+U while an upload runs
start_case update-all "$GL_SERVER_URL" \
    "id=$UP_ID,model=0,version=08,ip=$UP_IP,drop-ack=3" \
    "id=$READY_ID,model=0,version=10,ip=$READY_IP"
gl_wait 20 "the adapter dialog" gl_has_window "^$T_ADAPTERS\$" || fail "update-all: no adapter dialog"
adapter_win="$(gl_windows "^$T_ADAPTERS\$" | head -1)"
for attempt in 1 2 3; do
    gl_key "$adapter_win" Return
    gl_wait 5 "the adapter choice" line_in_log "$LOG" "$T_ADAPTER_CHOSEN" && break
    [ "$attempt" -lt 3 ] || fail "update-all: the adapter dialog did not close"
done
gl_wait 20 "both locked" two_locked "$TRANSCRIPT" || fail "update-all: not both locked"
main_win="$(gl_windows "$T_TITLE" | head -1)"
[ -n "$main_win" ] || fail "update-all: no main window"
sleep 0.7 # the panels drawn for the locks granted
# "Start update" on the first panel (the interfaces answer in the emulator's
# order): 313,66 of the panel, 161 x 25, under the 26-pixel toolbar.
gl_geometry "$main_win" || fail "update-all: no geometry of the main window"
for attempt in 1 2 3; do
    gl_click "$((WX + 313 + 80))" "$((WY + 26 + 66 + 12))"
    gl_wait 5 "the upload to start" upload_started "$TRANSCRIPT" && break
    [ "$attempt" -lt 3 ] || fail "update-all: Start update started no upload"
done
gl_wait 20 "line 3 of the upload" line3_dropped "$TRANSCRIPT" || fail "update-all: the upload did not reach line 3"
for attempt in 1 2 3; do
    gl_key "$main_win" ctrl+u
    gl_wait 5 "the confirmation" gl_has_window "^$T_CONFIRM_ALL\$" && break
    [ "$attempt" -lt 3 ] || fail "update-all: Ctrl+U opened no confirmation"
done
sleep 0.5
shot end-dialogs-04-update-all
[ "$(gl_received "$TRANSCRIPT" "$UP_ID" opUnlock)" = 0 ] || fail "update-all: released before the end"
end_program update-all SIGTERM "$ZF"
for id in "$UP_ID" "$READY_ID"; do
    gl_unlocked_last "$TRANSCRIPT" "$id" || fail "update-all: $id not released at the end"
done
[ "$(gl_received "$TRANSCRIPT" "$UP_ID" opDoneAndUnlock)" = 0 ] || fail "update-all: a final datagram was sent"
[ "$(gl_received "$TRANSCRIPT" "$UP_ID" opFirmwareLine)" = 3 ] || fail "update-all: not three lines sent"
python3 "$check" none "$TRANSCRIPT" --iface "$READY_ID" || fail "update-all: upload datagrams to $READY_ID"
in_log "$LOG" "Operation canceled.. $UP_IP" || fail "update-all: no cancel line in the log"
in_log "$LOG" "${T_STARTED_FMT%%:*}" && fail "update-all: a batch started after the end"
results="$(python3 - "$JOURNAL" <<'EOF'
import csv, sys
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    print(" ".join("%s:%s" % (r["id"], r["result"]) for r in csv.DictReader(f)))
EOF
)"
[ "$results" = "$UP_ID:cancelled" ] || fail "update-all: journal rows: $results"
python3 "$check" journal "$TRANSCRIPT" "$JOURNAL" --firmware-dir "$FIRMWARE" ||
    fail "update-all: the journal does not match the wire"
gl_stop "$EMU"

gl_say "run_end_dialogs_e2e.sh: passed"
echo "7 passed, 0 failed"
