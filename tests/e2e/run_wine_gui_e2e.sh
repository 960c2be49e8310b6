#!/usr/bin/env bash
# run_wine_gui_e2e.sh: zornflash.exe, the Windows build of the window
# program, under wine64 and Xvfb inside a network namespace lab, against the
# Linux emulated interfaces and the lab's local firmware web server. Needs
# root.
#
#   run_wine_gui_e2e.sh <zornflash.exe> <zrn-emulator>
#
# The program runs with a wine prefix of the lab's own whose wineserver runs
# in the lab's host namespace (tests/e2e/wineLab.sh), English stored in the
# prefix's registry, an empty firmware folder, the log file and the journal
# in Windows paths (Z:\...). Three emulated interfaces: one outdated, one
# current (locked, left waiting), one that never grants its lock.
#
# 1. The download dialog fetches both models' files from the lab's web
#    server (every file whole in the folder); Enter closes it.
# 2. The adapter dialog; Enter closes it. The time from that Enter to the
#    first opPing in the transcript is measured and printed (the program's
#    first broadcast is due on its 12th task cycle of 50 ms).
# 3. The three interfaces are found (log file); Ctrl+U and Enter update the
#    outdated one: its transcript holds the downloaded file whole and in
#    order, the journal row is "verified" and matches the wire.
# 4. Ctrl+L opens the Fleet window.
# 5. The main window is asked to close (WM_DELETE_WINDOW): the program ends,
#    and every interface it locked or asked for is released (opUnlock last).
#
# Each window (wine draws its frame, as Windows does) is centred on the
# screen within 2 px, as the Linux program centres them; the first ping
# follows Enter on the adapter dialog within 1.5 s. Environment: ZRN_SHOTS or ZRN_E2E_SHOTS=DIR keeps screenshots of each
# step in DIR; ZRN_KEEP_WORK=1 keeps the work folder. Exit status 77
# (skipped) without root, the X and network tools, wine64 or the Windows
# build.
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
# shellcheck source=tests/e2e/wineLab.sh
source "$GL_HERE/wineLab.sh"
[ $# -eq 2 ] || gl_usage "<zornflash.exe> <zrn-emulator>"
EXE="$(readlink -m "$1")"
GL_EMULATOR="$(readlink -f "$2")"
gl_needs "${GL_GUI_TOOLS[@]}" cmp
wl_preflight "$GL_TEST_NAME" "$EXE"
gl_begin zrnx zrn-wine-gui 'log.txt' '*.out' '*.err' 'wine-setup.log'
gl_keep_shots "${ZRN_SHOTS:-${ZRN_E2E_SHOTS:-}}"
gl_texts en

now() { date +%s.%N; }
# The log file as Linux text (the Windows program ends its lines in CR LF).
log_text() { tr -d '\r' <"$log" 2>/dev/null; }
in_log() { log_text | grep -qxF -- "$1"; }
count_in_log() { log_text | grep -cF -- "$1" || true; }

# placement NAME WIN: prints where WIN is against the screen's centre.
SCREEN_W=1024
SCREEN_H=768
placement() {
    gl_geometry "$2" || return 0
    local dx=$((WX + WW / 2 - SCREEN_W / 2)) dy=$((WY + WH / 2 - SCREEN_H / 2))
    gl_say "placement: $1 at $WX,$WY size ${WW}x$WH: centre off the screen's by $dx,$dy"
    echo "$1 $WX $WY $WW $WH $dx $dy" >>"$GL_WORK/placement.txt"
    # Centred: frame and all (the X window is the whole Windows window),
    # within rounding.
    [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] || fail "$1 is not centred on the screen: off by $dx,$dy"
}

# released_last TRANSCRIPT ID: after the interface's last opLock came an
# opUnlock or opDoneAndUnlock, and nothing but pings after that.
released_last() {
    python3 - "$1" "$2" <<'PY'
import json, sys
mine = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
ops = [r["op"] for r in mine if r.get("iface") == sys.argv[2] and r.get("op") != "opPing"]
ok = "opLock" in ops and ops[-1] in ("opUnlock", "opDoneAndUnlock")
if not ok:
    print("%s received: %s" % (sys.argv[2], " ".join(ops)))
sys.exit(0 if ok else 1)
PY
}

OLD_ID=6D1A0001 # version 08: updated to 12
OLD_IP=198.51.100.21
CUR_ID=6D1A0002 # version 09 of a MIRAVO TWO: current, left waiting
CUR_IP=198.51.100.22
NEVER_ID=6D1A0003 # never grants its lock
NEVER_IP=198.51.100.23

gl_say "lab $GL_LAB, work folder $GL_WORK"
gl_up "$OLD_IP" "$CUR_IP" "$NEVER_IP"
gl_xvfb 280 || fail "no X display"
WL_DISPLAY="$DISPLAY"
wl_up || fail "the wine prefix of the lab could not be set up"
wl_wine_in_lab 60 "$WL_WINE" reg add 'HKCU\SOFTWARE\KORVANE\ZRN' /v lang /d en /f ||
    fail "could not store the language"
# No window manager runs on the Xvfb: wine's X11 driver is told so (Managed
# N), so that it draws the windows' frames itself, as Windows does, and does
# not wait for a window manager on every window it hides (its wait gives up
# after 2 s, which delayed every dialog's end by that much).
wl_wine_in_lab 60 "$WL_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f ||
    fail "could not set wine's windows unmanaged"
gl_say "Xvfb on $DISPLAY; wine prefix ready, its wineserver (PID $WL_SERVER_PID) in $GL_LAB-host"

site="$GL_WORK/site"
gl_make_site "$site" "${GL_SITE_BOTH[@]}"
gl_server "$site" 280 || fail "the firmware web server did not start"

transcript="$GL_WORK/transcript.jsonl"
gl_emulator emu "$transcript" 260 \
    "id=$OLD_ID,model=0,version=08,ip=$OLD_IP" \
    "id=$CUR_ID,model=1,version=09,ip=$CUR_IP" \
    "id=$NEVER_ID,model=0,version=10,ip=$NEVER_IP,lock=never" || fail "zrn-emulator did not start"
emu=$GL_BG_PID

firmware="$GL_WORK/firmware"
mkdir -p "$firmware"
log="$GL_WORK/log.txt"
journal="$GL_WORK/journal.csv"
wl_bg zornflash "$EXE" --firmware-dir "$(wl_winpath "$firmware")" --firmware-server "$GL_SERVER_URL" \
    --log-file "$(wl_winpath "$log")" --journal "$(wl_winpath "$journal")" --verify-seconds 20 ||
    fail "refused to start wine"
zf=$WL_PID
gl_say "zornflash.exe started (English, empty firmware folder)"

# ---- 1. download
gl_wait 90 "the download to end" in_log "$T_DOWNLOADED 4" ||
    fail "no download total in the log file"
for f in "$site"/*/*.zrn; do
    cmp -s "$f" "$firmware/$(basename "$f")" || fail "$(basename "$f") missing or different in the firmware folder"
done
download_win="$(gl_await_window 10 "the download dialog" "^$T_DOWNLOAD_TITLE\$")" ||
    fail "no download dialog window"
sleep 0.5
shot wine-01-download
placement download "$download_win"
gl_key_until "$download_win" Return "the download dialog to close" gl_no_window "^$T_DOWNLOAD_TITLE\$" ||
    fail "the download dialog does not close"
gl_say "1. four files downloaded whole into a Windows path; the dialog closed"

# ---- 2. adapter dialog and the first ping
adapter_win="$(gl_await_window 20 "the adapter dialog" "^$T_ADAPTERS\$")" ||
    fail "no adapter dialog after the download"
sleep 0.5
shot wine-02-adapter
placement adapter "$adapter_win"
grep -q '"op":"opPing"' "$transcript" && fail "a discovery datagram went out before the adapter dialog was closed"
# The list of adapters opened (Alt+Down), seen, closed again (Escape).
gl_key "$adapter_win" alt+Down
sleep 0.7
shot wine-02b-adapter-list
timeout 10 xdotool key Escape
sleep 0.5
# The emulator's clock ("t" of its transcript) against ours: its start is
# taken from its first line, written when it is ready; the first ping's
# time then follows from its own "t".
emu_start="$(stat -c %.Y "$GL_WORK/emu.out" 2>/dev/null || echo 0)"
# After Enter, polled every 25 ms: the dialog's window gone, the log line,
# the first ping.
gl_key "$adapter_win" Return
enter_at="$(now)"
gone_at=""
chosen_at=""
first_ping_at=""
for ((i = 0; i < 600; i++)); do
    [ -n "$gone_at" ] || gl_has_window "^$T_ADAPTERS\$" || gone_at="$(now)"
    [ -n "$chosen_at" ] || ! in_log "$T_ADAPTER_CHOSEN" || chosen_at="$(now)"
    if [ -z "$first_ping_at" ] && grep -q '"op":"opPing"' "$transcript"; then
        first_ping_at="$(now)"
    fi
    [ -n "$gone_at" ] && [ -n "$chosen_at" ] && [ -n "$first_ping_at" ] && break
    sleep 0.025
done
[ -n "$chosen_at" ] || fail "the adapter dialog did not close with 0.0.0.0 on Enter"
[ -n "$first_ping_at" ] || fail "no ping within 15 s of the adapter choice"
ping_t="$(grep -m1 '"op":"opPing"' "$transcript" | python3 -c 'import json,sys; print(json.loads(sys.stdin.read())["t"])')"
awk -v e="$enter_at" -v g="${gone_at:-0}" -v c="$chosen_at" -v p="$first_ping_at" -v s="$emu_start" -v t="$ping_t" 'BEGIN {
    printf "[first ping] after Enter: the dialog gone %.2f s, the log line %.2f s, the first ping seen %.2f s (by the emulator clock %.2f s)\n", g - e, c - e, p - e, s + t - e }'
# The first broadcast is due on the 12th task cycle of 50 ms after the
# choice: well within 1.5 s of Enter.
awk -v e="$enter_at" -v p="$first_ping_at" 'BEGIN { exit !(p - e < 1.5) }' ||
    fail "the first ping came later than 1.5 s after the adapter choice"
gl_say "2. adapter chosen; pings started"

# ---- 3. found, Ctrl+U, the upload
found_three() { [ "$(count_in_log "$T_FOUND")" -ge 3 ]; }
gl_wait 30 "three interfaces found" found_three || fail "not three interfaces found: $(log_text | grep -F "$T_FOUND")"
gl_wait 20 "two locks granted" bash -c "[ \$(grep -c '\"op\":\"opLock\".*\"granted\":\"now\"' '$transcript') -ge 2 ]" ||
    fail "not two locks granted"
main_win="$(gl_window "$T_TITLE")"
[ -n "$main_win" ] || fail "no main window"
sleep 1
shot wine-03-panels
placement main "$main_win"
gl_say "3. three interfaces found, panels shown"
gl_key_until "$main_win" ctrl+u "the confirmation" gl_has_window "^$T_CONFIRM_ALL\$" ||
    fail "Ctrl+U opened no confirmation"
confirm_win="$(gl_window "^$T_CONFIRM_ALL\$")"
sleep 0.5
shot wine-04-confirm
placement confirm "$confirm_win"
# Two planned: the outdated one and the one still waiting for its lock.
gl_key_until "$confirm_win" Return "the batch to start" in_log "$(gl_started 2)" ||
    fail "Enter did not confirm the batch"
gl_wait 60 "the upload" in_log "$T_UPLOADED $OLD_IP" || fail "no successful upload"
verified() { grep -q ",$OLD_ID,.*,verified," "$journal" 2>/dev/null; }
gl_wait 40 "the journal row verified" verified || fail "no verified journal row: $(cat "$journal" 2>/dev/null)"
sleep 0.5
shot wine-05-updated
gl_check upload "$transcript" --iface "$OLD_ID" --ip "$OLD_IP" --host "$GL_HOST_ADDR" \
    --file "$firmware/miravoone_12.zrn" --version 12 || fail "the upload's transcript"
gl_check wire "$transcript" --iface "$OLD_ID" --file "$firmware/miravoone_12.zrn" >/dev/null ||
    fail "the upload: not whole, once and in order"
gl_check journal "$transcript" "$journal" --firmware-dir "$firmware" || fail "the journal does not match the wire"
gl_check none "$transcript" --iface "$CUR_ID" || fail "upload datagrams to $CUR_ID"
gl_check none "$transcript" --iface "$NEVER_ID" || fail "upload datagrams to $NEVER_ID"
gl_say "3. the outdated interface updated byte for byte, its journal row verified"

# ---- 4. the Fleet window
gl_key_until "$main_win" ctrl+l "the Fleet window" gl_has_window "^$T_FLEET\$" || fail "Ctrl+L opened no Fleet window"
fleet_win="$(gl_window "^$T_FLEET\$")"
sleep 1
shot wine-06-fleet
placement fleet "$fleet_win"
gl_say "4. the Fleet window is open"

# ---- 5. closing the main window releases
python3 "$GL_HERE/wmClose.py" "$main_win" || fail "the close request could not be sent"
if ! gl_wait 15 "the program to end" gl_ended "$zf"; then
    # A question (an interface left waiting): its default answer.
    sleep 0.5
    shot wine-07-close-question
    question="$(gl_windows "$T_TITLE" | grep -v -x "$main_win" | head -1 || true)"
    [ -n "$question" ] || fail "the program neither ended nor asked on close"
    gl_key "$question" Return
    gl_wait 15 "the program to end" gl_ended "$zf" || fail "the program did not end after the close"
fi
status=0
wait "$zf" || status=$?
[ "$status" = 0 ] || fail "exit status $status after the close"
sleep 0.5
gl_stop "$emu"
for id in "$OLD_ID" "$CUR_ID" "$NEVER_ID"; do
    released_last "$transcript" "$id" || fail "$id not released at the end"
done
grep -q "^$OLD_ID ip=$OLD_IP model=0 version=12 " "$GL_WORK/emu.out" ||
    fail "the emulator does not report version 12: $(grep "^$OLD_ID" "$GL_WORK/emu.out")"
gl_say "5. closed: every interface released"

echo "run_wine_gui_e2e.sh: all checks passed in $(gl_elapsed)s"
