#!/usr/bin/env bash
# run_doctor_e2e.sh: the address doctor of the real zornflash under Xvfb in a
# namespace lab. Needs root.
#
#   run_doctor_e2e.sh <zornflash> <zrn-emulator> [en|pt-br]
#
# Three emulated interfaces: one answering from 203.0.113.5, a subnet the
# program's host has no address in, and two with different IDs on one address
# (198.51.100.22). Checked:
#   - the outside-networks finding is in the log (and the log file) within
#     10 s of the adapter choice, long before the 50 s lock time-out, and its
#     panel shows the warning mark beside the IP address (screen pixels);
#   - the address conflict of the two on one address is in the log;
#   - the two reachable interfaces are locked although the third one's lock
#     requests cannot be sent;
#   - ticking the IP reset box with three interfaces on the network asks
#     first; "Stop" (Enter: the default) leaves the flag off: no discovery
#     ping carries it.
# ZRN_E2E_SHOTS=DIR keeps screenshots. Exit status 77 (skipped) without root
# or the X and network tools.
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
[ $# -ge 2 ] || gl_usage "<zornflash> <zrn-emulator> [en|pt-br]"
GL_ZORNFLASH="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
language="${3:-en}"
gl_needs "${GL_GUI_TOOLS[@]}"
gl_begin zrnx zrn-doctor-e2e 'log.txt' '*.out'
gl_keep_shots "${ZRN_E2E_SHOTS:-}"

gl_texts "$language" || exit 2
outside="$(gl_outside "MIRAVO ONE" 4D1A0081 203.0.113.5 198.51.100.1/24)"
shared="$(gl_shared "MIRAVO ONE" 4D1A0082 "MIRAVO TWO" 4D1A0083 198.51.100.22)"

log="$GL_WORK/log.txt"
transcript="$GL_WORK/transcript.jsonl"

gl_up 198.51.100.22 203.0.113.5
gl_xvfb 180 || fail "no X display"
firmware="$GL_WORK/firmware"
mkdir -p "$firmware"
python3 "$GL_SUPPORT/makeFirmware.py" "$firmware/miravoone_12.zrn" 10
python3 "$GL_SUPPORT/makeFirmware.py" "$firmware/miravotwo_09.zrn" 10
gl_emulator emulator "$transcript" 180 \
    "id=4D1A0081,model=0,version=10,ip=203.0.113.5" \
    "id=4D1A0082,model=0,version=10,ip=198.51.100.22" \
    "id=4D1A0083,model=1,version=07,ip=198.51.100.22" || fail "zrn-emulator did not start"

home="$GL_WORK/home"
gl_home "$home" "$language"
gl_zornflash zornflash "$home" 180 --firmware-dir "$firmware" --log-file "$log"
gl_choose_adapter --part "$log"
chosen_at=$(date +%s)

gl_wait 10 "the outside-networks finding" gl_log_has "$log" "$outside" || fail "no outside-networks finding within 10 s"
took=$(($(date +%s) - chosen_at))
gl_say "outside-networks finding after ${took}s"
gl_wait 10 "the address conflict" gl_log_has "$log" "$shared" || fail "no address-conflict finding"
[ "$(grep -c -F -- "$outside" "$log")" = 1 ] || fail "the outside finding is not said exactly once"

locked() { [ "$(grep -c '"op":"opLock".*"granted":"now"' "$transcript")" -ge 2 ]; }
gl_wait 10 "the two reachable interfaces locked" locked || fail "the reachable interfaces were not locked"

# The panels, in discovery order; the mark of the outside one beside its IP.
main_win="$(gl_window "$T_TITLE")"
[ -n "$main_win" ] || fail "no main window"
timeout 10 xdotool windowmove "$main_win" 0 0
sleep 0.5
gl_geometry "$main_win" || fail "no geometry of the main window"
order="$(grep -F -- "$T_FOUND" "$log" | grep -o '([0-9A-F]\{8\})' | tr -d '()' | awk '!seen[$0]++')"
index=0
for id in $order; do
    [ "$id" = 4D1A0081 ] && break
    index=$((index + 1))
done
# Row through the middle of the IP line (y 32..49 of the panel), right of
# "IP: " and the address.
amber_in_row() {
    local row
    row="$(timeout 10 import -window root -crop "300x1+$((WX + 120))+$((WY + 26 + $1 * 111 + 40))" -depth 8 txt:- \
        2>/dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | tr 'a-f' 'A-F' | sort -u)"
    grep -qx '#FFB300' <<<"$row"
}
gl_wait 10 "the warning mark on the outside interface's panel" amber_in_row "$index" ||
    fail "no warning mark on panel $index"
shot "doctor-01-marks-$language"
gl_say "marks: the outside interface's panel ($index) shows the warning"

# The IP reset with three interfaces on the network asks first; Enter stops.
timeout 10 xdotool windowactivate --sync "$main_win" 2>/dev/null || true
gl_click $((WX + 390)) $((WY + 14))
reset_win="$(gl_await_window 10 "the IP reset dialog" "^$T_RESET\$")" ||
    fail "no IP reset dialog"
gl_geometry "$reset_win" || fail "no geometry of the IP reset dialog"
gl_click $((WX + 20)) $((WY + 190))
asked() { [ "$(gl_windows "^$T_RESET\$" | wc -l)" -ge 2 ]; }
gl_wait 10 "the question before the reset" asked || fail "no question before the reset of three interfaces"
shot "doctor-02-reset-question-$language"
question_win="$(gl_windows "^$T_RESET\$" | grep -v -x "$reset_win" | head -1)"
gl_key "$question_win" Return
question_closed() { ! gl_windows "^$T_RESET\$" | grep -q -x "$question_win"; }
gl_wait 10 "the question to close" question_closed || fail "the question did not close"
lines_before=$(wc -l <"$transcript")
sleep 2 # four discovery pings
flagged="$(tail -n +"$((lines_before + 1))" "$transcript" | grep -c '"op":"opPing".*"flag":255' || true)"
[ "$flagged" = 0 ] || fail "a ping carried the reset flag after Stop"
gl_key "$reset_win" Escape
gl_say "IP reset of three interfaces: asked first, Stop kept the flag off"

echo "run_doctor_e2e.sh: all checks passed in $(gl_elapsed)s"
