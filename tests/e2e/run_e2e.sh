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
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
[ $# -eq 2 ] || gl_usage "<zornflash> <zrn-emulator>"
GL_ZORNFLASH="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
gl_needs "${GL_GUI_TOOLS[@]}"
gl_begin zrne zrn-e2e 'log*.txt' '*.out'
gl_keep_shots "${ZRN_E2E_SHOTS:-}"
gl_texts en

main_windows() { gl_windows "$T_TITLE" | wc -l; }
log_has_twice() { [ "$(gl_count_in_log "$1" "$2")" -ge 2 ]; }

# ---------------------------------------------------------------- the lab
gl_say "lab $GL_LAB, work folder $GL_WORK"
gl_up 198.51.100.21 198.51.100.22
gl_xvfb 280 || fail "no X display"
gl_say "Xvfb on $DISPLAY"

site="$GL_WORK/site"
gl_make_site "$site" "${GL_SITE_BOTH[@]}"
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

gl_wait 60 "the download to end" gl_in_log "$log1" "$T_DOWNLOADED 4" || fail "no download total in the log file"
gl_in_log "$log1" "$T_NO_LOCAL_FIRMWARE" || fail "no notice of the empty firmware folder before the download"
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

download_win="$(gl_await_window 10 "the download dialog" "^$T_DOWNLOAD_TITLE\$")" ||
    fail "no download dialog window"
shot e2e-01-download
gl_geometry "$download_win"
gl_click "$((WX + 211 + 60))" "$((WY + 479 + 12))"
if ! gl_wait 5 "the download dialog to close" gl_no_window "^$T_DOWNLOAD_TITLE\$"; then
    gl_key "$download_win" Return
    gl_wait 5 "the download dialog to close after Enter" gl_no_window "^$T_DOWNLOAD_TITLE\$" ||
        fail "the download dialog does not close"
fi
gl_say "run 1: download dialog closed"

adapter_win="$(gl_await_window 10 "the adapter dialog" "^$T_ADAPTERS\$")" ||
    fail "no adapter dialog after the download"
shot e2e-02-adapter
# Nothing is discovered before the adapter choice.
if grep -q '"op":"opPing"' "$transcript1"; then
    fail "a discovery datagram went out before the adapter dialog was closed"
fi
# Enter closes it; typed again should the dialog not have taken it yet.
gl_key_until "$adapter_win" Return "the adapter choice in the log" gl_in_log "$log1" "$T_ADAPTER_CHOSEN" ||
    fail "the adapter dialog did not close with 0.0.0.0"
gl_say "run 1: adapter 0.0.0.0 chosen"

gl_wait 20 "MIRAVO ONE found" gl_in_log "$log1" "$T_FOUND MIRAVO ONE ($ONE_ID) IP:$ONE_IP" ||
    fail "MIRAVO ONE not found"
gl_wait 20 "MIRAVO TWO found" gl_in_log "$log1" "$T_FOUND MIRAVO TWO ($TWO_ID) IP:$TWO_IP" ||
    fail "MIRAVO TWO not found"
gl_wait 20 "the lock of MIRAVO ONE" gl_lock_granted "$transcript1" "$ONE_ID" || fail "MIRAVO ONE was not locked"
gl_wait 20 "the lock of MIRAVO TWO" gl_lock_granted "$transcript1" "$TWO_ID" || fail "MIRAVO TWO was not locked"

main_win="$(gl_window "$T_TITLE")"
[ -n "$main_win" ] || fail "no main window"
gl_geometry "$main_win"
gl_say "run 1: main window at $WX,$WY size ${WW}x$WH"
gl_wait 20 "the Start button of panel 0" gl_start_button_shown 0 || fail "panel 0 shows no Start button"
gl_wait 20 "the Start button of panel 1" gl_start_button_shown 1 || fail "panel 1 shows no Start button"
shot e2e-03-ready
# The lower panel first: a finished upload removes its panel and the panels
# below it move up, the ones above stay where they are.
gl_click_start 1
gl_click_start 0
gl_say "run 1: Start update clicked on both panels"

gl_wait 60 "MIRAVO TWO upload" gl_in_log "$log1" "$T_UPLOADED $TWO_IP" || fail "no successful upload to MIRAVO TWO"
gl_wait 60 "MIRAVO ONE upload" gl_in_log "$log1" "$T_UPLOADED $ONE_IP" || fail "no successful upload to MIRAVO ONE"
[ "$(gl_count_in_log "$log1" "$T_UPLOADING")" -eq 2 ] || fail "not exactly two uploads started"
gl_say "run 1: both uploads reported"

gl_wait 20 "MIRAVO ONE found again" log_has_twice "$log1" "$T_FOUND MIRAVO ONE ($ONE_ID) IP:$ONE_IP" ||
    fail "MIRAVO ONE not found again after its upload"
gl_wait 20 "MIRAVO TWO found again" log_has_twice "$log1" "$T_FOUND MIRAVO TWO ($TWO_ID) IP:$TWO_IP" ||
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
gl_check upload "$transcript1" --iface "$ONE_ID" --ip "$ONE_IP" --host "$GL_HOST_ADDR" \
    --file "$firmware/miravoone_12.zrn" --version 12 || fail "MIRAVO ONE transcript"
gl_check upload "$transcript1" --iface "$TWO_ID" --ip "$TWO_IP" --host "$GL_HOST_ADDR" \
    --file "$firmware/miravotwo_09.zrn" --version 09 || fail "MIRAVO TWO transcript"
gl_say "run 1: passed"

# ---------------------------------------------------------------- run 2
transcript2="$GL_WORK/transcript2.jsonl"
gl_emulator emu2 "$transcript2" 60 \
    "id=$ONE_ID,model=0,version=12,ip=$ONE_IP" \
    "id=$TWO_ID,model=1,version=09,ip=$TWO_IP" || fail "zrn-emulator did not start again"
emu2=$GL_BG_PID
gl_hold_port 90
gl_wait 10 "port 13724 to be held" grep -qx held "$GL_WORK/holder.out" || fail "could not hold port 13724"

home2="$GL_WORK/home2"
gl_home "$home2"
log2="$GL_WORK/log2.txt"
gl_zornflash zornflash2 "$home2" 90 --firmware-dir "$firmware" --firmware-server "$GL_SERVER_URL" --log-file "$log2"
zf2=$GL_BG_PID
gl_say "run 2: zornflash started (Portuguese, port 13724 held)"
gl_texts pt-br

two_main_windows() { [ "$(main_windows)" -ge 2 ]; }
one_main_window() { [ "$(main_windows)" -eq 1 ]; }
gl_wait 20 "the error message box" two_main_windows || fail "no error message box with the port held"
box=""
for w in $(gl_windows "$T_TITLE"); do
    if timeout 10 xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG; then
        box="$w"
    fi
done
[ -n "$box" ] || fail "none of the program's windows is a dialog"
shot e2e-05-port-held
gl_geometry "$box"
gl_say "run 2: message box ${WW}x$WH at $WX,$WY"
gl_has_window "^$T_ADAPTERS\$" && fail "the adapter dialog opened although the port is held"
# Well over the 12 task cycles after which the first broadcast would go out.
sleep 3
gl_check silent "$transcript2" || fail "something was sent with the port held"
gl_key_until "$box" Return "the message box to close" one_main_window || fail "the message box does not close"
sleep 2
gl_check silent "$transcript2" || fail "something was sent after the error"
gl_log_has "$log2" "$T_ADAPTER_SELECTED" && fail "an adapter was chosen although the port is held"
kill -0 "$zf2" 2>/dev/null || fail "the program ended after the error message"
gl_stop "$zf2"
gl_stop "$emu2"
grep -q "pings=0 " "$GL_WORK/emu2.out" || fail "the emulator counted pings in run 2"
gl_say "run 2: passed"

gl_say "run_e2e.sh: both runs passed"
echo "2 passed, 0 failed"
