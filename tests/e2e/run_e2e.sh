#!/usr/bin/env bash
# run_e2e.sh: the real zornflash under Xvfb inside a network namespace lab,
# against emulated interfaces and a local firmware web server. Needs root.
#
#   run_e2e.sh <zornflash> <zrn-emulator>
#
# Run 1 (English, empty firmware folder):
#   the download dialog opens first and fetches every file of both models
#   (folder and log file checked), OK closes it; the adapter dialog (Enter);
#   discovery finds a MIRAVO ONE and a MIRAVO TWO; "Start update" is clicked
#   on both panels; each emulator transcript must hold the downloaded file
#   line by line with its progress texts and the final opDoneAndUnlock, byte
#   for byte; the log file reports both uploads and both interfaces are found
#   again, and the emulator reports their new versions.
# Run 2 (Portuguese, firmware present, port 13724 held by another socket in
#   the program's namespace): the error message box appears, the adapter
#   dialog does not, and nothing is broadcast (the transcript stays empty).
#
# Environment: ZRN_E2E_SHOTS=DIR keeps screenshots of each step in DIR;
# ZRN_KEEP_WORK=1 keeps the work folder (logs, transcripts). Exit status 77
# (skipped) without root or without the X and network tools.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: run_e2e.sh <zornflash> <zrn-emulator>" >&2
    exit 2
fi
GL_ZORNFLASH="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
here="$(cd "$(dirname "$0")" && pwd)"

# shellcheck source=tests/e2e/guiLab.sh
source "$here/guiLab.sh"
gl_preflight run_e2e.sh ip Xvfb xdotool xwininfo import python3 timeout

GL_LAB="zrne$$"
GL_WORK="$(mktemp -d "${TMPDIR:-/tmp}/zrn-e2e.XXXXXX")"
shots="${ZRN_E2E_SHOTS:-}"
[ -n "$shots" ] && mkdir -p "$shots"

gl_end_of_test run_e2e.sh 'log*.txt' '*.out'

shot() {
    if [ -n "$shots" ]; then
        gl_shot "$shots/$1.png" || true
    fi
}

in_log() { grep -qxF -- "$2" "$1"; }
count_in_log() { grep -cxF -- "$2" "$1" || true; }
lock_granted() { grep -q "\"iface\":\"$2\".*\"op\":\"opLock\".*\"granted\":\"now\"" "$1"; }
no_window() { ! gl_has_window "$1"; }
main_windows() { gl_windows '^Korvane ZRN \(Zornflash\) 1\.1$' | wc -l; }
log_has_twice() { [ "$(count_in_log "$1" "$2")" -ge 2 ]; }

# Panel geometry (main window client coordinates): toolbar 26 px high, panels
# stacked from the top of the scroll box every 111 px, "Start update" at
# 313,66 of its panel, 161 x 25.
ToolBar=26
PanelPitch=111
StartX=313
StartY=66
StartW=161
StartH=25

# start_button_shown I: the Start button of panel I is drawn (its face differs
# from the panel's own background just below it).
start_button_shown() {
    local i="$1" x y face background
    x=$((WX + StartX + 6))
    y=$((WY + ToolBar + i * PanelPitch + StartY + StartH / 2))
    face="$(gl_pixel "$x" "$y")"
    background="$(gl_pixel "$x" "$((WY + ToolBar + i * PanelPitch + 104))")"
    [ -n "$face" ] && [ -n "$background" ] && [ "$face" != "$background" ]
}

click_start() {
    local i="$1"
    gl_click "$((WX + StartX + StartW / 2))" "$((WY + ToolBar + i * PanelPitch + StartY + StartH / 2))"
}

# ---------------------------------------------------------------- the lab
gl_say "lab $GL_LAB, work folder $GL_WORK"
gl_up 198.51.100.21 198.51.100.22
gl_xvfb 280 || fail "no X display"
gl_say "Xvfb on $DISPLAY"

site="$GL_WORK/site"
gl_make_site "$site" \
    "interface-korvane-miravo-one/miravoone_10.zrn:20" \
    "interface-korvane-miravo-one/miravoone_12.zrn:37:--long 5" \
    "interface-korvane-miravo-two/miravotwo_07.zrn:15:--crlf" \
    "interface-korvane-miravo-two/miravotwo_09.zrn:53:--crlf --blank 7"
gl_server "$site" 280 || fail "the firmware web server did not start"
gl_say "firmware web server at $GL_SERVER_URL"

ONE_ID=0A1B2C01
ONE_IP=198.51.100.21
TWO_ID=0A1B2C02
TWO_IP=198.51.100.22
transcript1="$GL_WORK/transcript1.jsonl"
gl_emulator emu1 "$transcript1" 200 \
    "id=$ONE_ID,model=0,version=08,ip=$ONE_IP" \
    "id=$TWO_ID,model=1,version=05,ip=$TWO_IP" || fail "zrn-emulator did not start"
emu1=$GL_BG_PID

# ---------------------------------------------------------------- run 1
home1="$GL_WORK/home1"
gl_home "$home1" en
firmware="$GL_WORK/firmware"
mkdir -p "$firmware"
log1="$GL_WORK/log1.txt"
gl_zornflash zornflash1 "$home1" 200 --firmware-dir "$firmware" --firmware-server "$GL_SERVER_URL" \
    --log-file "$log1"
zf1=$GL_BG_PID
gl_say "run 1: zornflash started (English, empty firmware folder)"

gl_wait 60 "the download to end" in_log "$log1" "Downloads completed, total downloaded firmwares: 4" ||
    fail "no download total in the log file"
in_log "$log1" "INFO: No local firmware file, start search on Korvane's webiste." ||
    fail "no notice of the empty firmware folder before the download"
for f in "$site"/*/*.zrn; do
    cmp -s "$f" "$firmware/$(basename "$f")" || fail "$(basename "$f") missing or different in the firmware folder"
done
[ "$(find "$firmware" -type f | wc -l)" -eq 4 ] || fail "the firmware folder holds other files: $(ls "$firmware")"
expected_requests="200 /firmware/interface-korvane-miravo-one/files.php
200 /firmware/interface-korvane-miravo-one/miravoone_10.zrn
200 /firmware/interface-korvane-miravo-one/miravoone_12.zrn
200 /firmware/interface-korvane-miravo-two/files.php
200 /firmware/interface-korvane-miravo-two/miravotwo_07.zrn
200 /firmware/interface-korvane-miravo-two/miravotwo_09.zrn"
[ "$(cat "$GL_WORK/http-requests.log")" = "$expected_requests" ] ||
    fail "unexpected requests to the web server: $(cat "$GL_WORK/http-requests.log")"
gl_say "run 1: 4 firmware files downloaded"

gl_wait 10 "the download dialog" gl_has_window "^Search firmwares from Korvane's website$" ||
    fail "no download dialog window"
download_win="$(gl_windows "^Search firmwares from Korvane's website$" | head -1)"
shot e2e-01-download
gl_geometry "$download_win"
gl_click "$((WX + 211 + 60))" "$((WY + 479 + 12))"
if ! gl_wait 5 "the download dialog to close" no_window "^Search firmwares from Korvane's website$"; then
    gl_key "$download_win" Return
    gl_wait 5 "the download dialog to close after Enter" no_window "^Search firmwares from Korvane's website$" ||
        fail "the download dialog does not close"
fi
gl_say "run 1: download dialog closed"

gl_wait 10 "the adapter dialog" gl_has_window "^Network adapters$" || fail "no adapter dialog after the download"
adapter_win="$(gl_windows "^Network adapters$" | head -1)"
shot e2e-02-adapter
# Nothing is discovered before the adapter choice.
if grep -q '"op":"opPing"' "$transcript1"; then
    fail "a discovery datagram went out before the adapter dialog was closed"
fi
# Enter closes it; typed again should the dialog not have taken it yet.
for attempt in 1 2 3; do
    gl_key "$adapter_win" Return
    gl_wait 5 "the adapter choice in the log" in_log "$log1" "Selected network adapter: 0.0.0.0" && break
    [ "$attempt" -lt 3 ] || fail "the adapter dialog did not close with 0.0.0.0"
done
gl_say "run 1: adapter 0.0.0.0 chosen"

gl_wait 20 "MIRAVO ONE found" in_log "$log1" "New interface found: MIRAVO ONE ($ONE_ID) IP:$ONE_IP" ||
    fail "MIRAVO ONE not found"
gl_wait 20 "MIRAVO TWO found" in_log "$log1" "New interface found: MIRAVO TWO ($TWO_ID) IP:$TWO_IP" ||
    fail "MIRAVO TWO not found"
gl_wait 20 "the lock of MIRAVO ONE" lock_granted "$transcript1" "$ONE_ID" || fail "MIRAVO ONE was not locked"
gl_wait 20 "the lock of MIRAVO TWO" lock_granted "$transcript1" "$TWO_ID" || fail "MIRAVO TWO was not locked"

main_win="$(gl_windows '^Korvane ZRN \(Zornflash\) 1\.1$' | head -1)"
[ -n "$main_win" ] || fail "no main window"
gl_geometry "$main_win"
gl_say "run 1: main window at $WX,$WY size ${WW}x$WH"
gl_wait 20 "the Start button of panel 0" start_button_shown 0 || fail "panel 0 shows no Start button"
gl_wait 20 "the Start button of panel 1" start_button_shown 1 || fail "panel 1 shows no Start button"
shot e2e-03-ready
# The lower panel first: a finished upload removes its panel and the panels
# below it move up, the ones above stay where they are.
click_start 1
click_start 0
gl_say "run 1: Start update clicked on both panels"

gl_wait 60 "MIRAVO TWO upload" in_log "$log1" "Firmware uploaded successfully. $TWO_IP" ||
    fail "no successful upload to MIRAVO TWO"
gl_wait 60 "MIRAVO ONE upload" in_log "$log1" "Firmware uploaded successfully. $ONE_IP" ||
    fail "no successful upload to MIRAVO ONE"
[ "$(count_in_log "$log1" "Uploading new firmware...")" -eq 2 ] || fail "not exactly two uploads started"
gl_say "run 1: both uploads reported"

gl_wait 20 "MIRAVO ONE found again" log_has_twice "$log1" "New interface found: MIRAVO ONE ($ONE_ID) IP:$ONE_IP" ||
    fail "MIRAVO ONE not found again after its upload"
gl_wait 20 "MIRAVO TWO found again" log_has_twice "$log1" "New interface found: MIRAVO TWO ($TWO_ID) IP:$TWO_IP" ||
    fail "MIRAVO TWO not found again after its upload"
sleep 1
shot e2e-04-after
gl_stop "$zf1"
gl_stop "$emu1"
gl_say "run 1: both interfaces found again; program and emulator stopped"

grep -q "^$ONE_ID ip=$ONE_IP model=0 version=12 " "$GL_WORK/emu1.out" ||
    fail "the emulator does not report version 12 for MIRAVO ONE: $(grep "^$ONE_ID" "$GL_WORK/emu1.out")"
grep -q "^$TWO_ID ip=$TWO_IP model=1 version=09 " "$GL_WORK/emu1.out" ||
    fail "the emulator does not report version 09 for MIRAVO TWO: $(grep "^$TWO_ID" "$GL_WORK/emu1.out")"
python3 "$here/checkTranscript.py" upload "$transcript1" --iface "$ONE_ID" --ip "$ONE_IP" --host "$GL_HOST_ADDR" \
    --file "$firmware/miravoone_12.zrn" --version 12 || fail "MIRAVO ONE transcript"
python3 "$here/checkTranscript.py" upload "$transcript1" --iface "$TWO_ID" --ip "$TWO_IP" --host "$GL_HOST_ADDR" \
    --file "$firmware/miravotwo_09.zrn" --version 09 || fail "MIRAVO TWO transcript"
gl_say "run 1: passed"

# ---------------------------------------------------------------- run 2
transcript2="$GL_WORK/transcript2.jsonl"
gl_emulator emu2 "$transcript2" 60 \
    "id=$ONE_ID,model=0,version=12,ip=$ONE_IP" \
    "id=$TWO_ID,model=1,version=09,ip=$TWO_IP" || fail "zrn-emulator did not start again"
emu2=$GL_BG_PID
gl_bg holder host python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 13724))
print("held", flush=True)
time.sleep(float(sys.argv[1]))
' 90
gl_wait 10 "port 13724 to be held" grep -qx held "$GL_WORK/holder.out" || fail "could not hold port 13724"

home2="$GL_WORK/home2"
gl_home "$home2"
log2="$GL_WORK/log2.txt"
gl_zornflash zornflash2 "$home2" 90 --firmware-dir "$firmware" --firmware-server "$GL_SERVER_URL" --log-file "$log2"
zf2=$GL_BG_PID
gl_say "run 2: zornflash started (Portuguese, port 13724 held)"

two_main_windows() { [ "$(main_windows)" -ge 2 ]; }
one_main_window() { [ "$(main_windows)" -eq 1 ]; }
gl_wait 20 "the error message box" two_main_windows || fail "no error message box with the port held"
box=""
for w in $(gl_windows '^Korvane ZRN \(Zornflash\) 1\.1$'); do
    if timeout 10 xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG; then
        box="$w"
    fi
done
[ -n "$box" ] || fail "none of the program's windows is a dialog"
shot e2e-05-port-held
gl_geometry "$box"
gl_say "run 2: message box ${WW}x$WH at $WX,$WY"
gl_has_window "^Adaptadores de rede$" && fail "the adapter dialog opened although the port is held"
# Well over the 12 task cycles after which the first broadcast would go out.
sleep 3
python3 "$here/checkTranscript.py" silent "$transcript2" || fail "something was sent with the port held"
for attempt in 1 2 3; do
    gl_key "$box" Return
    gl_wait 5 "the message box to close" one_main_window && break
    [ "$attempt" -lt 3 ] || fail "the message box does not close"
done
sleep 2
python3 "$here/checkTranscript.py" silent "$transcript2" || fail "something was sent after the error"
grep -q "Adaptador de rede selecionado" "$log2" && fail "an adapter was chosen although the port is held"
kill -0 "$zf2" 2>/dev/null || fail "the program ended after the error message"
gl_stop "$zf2"
gl_stop "$emu2"
grep -q "pings=0 " "$GL_WORK/emu2.out" || fail "the emulator counted pings in run 2"
gl_say "run 2: passed"

gl_say "run_e2e.sh: both runs passed"
echo "2 passed, 0 failed"
