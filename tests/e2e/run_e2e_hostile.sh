#!/usr/bin/env bash
# run_e2e_hostile.sh: the real zornflash under Xvfb inside a network namespace
# lab, against emulated interfaces and datagrams forged from the interfaces'
# side (forge.py). Needs root.
#
#   run_e2e_hostile.sh <zornflash> <zrn-emulator>
#
# Run 1 (one MIRAVO ONE, firmware present, English):
#   - forged acknowledgements from the interface's address before "Start
#     update" send nothing: no firmware line reaches the interface, the log
#     has no upload;
#   - "Start update", then forged lock replies while the upload runs: the
#     upload goes on, the interface receives the file byte for byte, once,
#     with nothing else in between, and the log reports success.
# Run 2 (5,000 emulated MIRAVO ONE at one address, the default bound): the
#   program registers exactly 1,000 interfaces and logs the bound once; the
#   window still opens the adapter dialog on a click; the program holds few
#   files open. Its resident size, open files and CPU share are printed as
#   "measure:" lines.
# Run 3 (--max-interfaces 50; 150 MIRAVO ONE and 150 of an unsupported model):
#   50 registered and 50 unsupported logged, each bound logged once. (Fewer
#   interfaces than run 2: a broadcast answered by thousands at once overflows
#   the socket's receive buffer, and the replies at the end of each burst
#   would hardly ever get through.)
#
# Environment: ZRN_KEEP_WORK=1 keeps the work folder. Exit status 77
# (skipped) without root or without the X and network tools.
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
[ $# -eq 2 ] || gl_usage "<zornflash> <zrn-emulator>"
GL_ZORNFLASH="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
gl_needs "${GL_GUI_TOOLS[@]}"
gl_begin zrnh zrn-e2e-hostile 'log*.txt' '*.out'
gl_texts en

count_starting() { grep -c "^$2" "$1" || true; }
lines_received() { grep -c "\"iface\":\"$2\".*\"op\":\"opFirmwareLine\"" "$1" || true; }
done_received() { grep -q "\"iface\":\"$2\".*\"op\":\"opDoneAndUnlock\"" "$1"; }
has_line() { [ "$(lines_received "$1" "$2")" -gt 0 ]; }
at_least() { [ "$(count_starting "$1" "$2")" -ge "$3" ]; }

# Main window client coordinates: "Network adapters" is the first toolbar
# button (0,2, 135 x 24); the panels as guiLab.sh says.

choose_adapter() {
    local log="$1" count="$2" win
    win="$(gl_await_window 20 "the adapter dialog" "^$T_ADAPTERS\$")" ||
        fail "no adapter dialog"
    gl_key_until "$win" Return "the adapter choice in the log" at_least "$log" "$T_ADAPTER_SELECTED " "$count" ||
        fail "the adapter dialog did not close"
}

# forge NAME ARGS...: forge.py in the interfaces' namespace, in the background.
forge() {
    local name="$1"
    shift
    gl_bg "$name" ifs timeout -k 5 120 python3 "$GL_HERE/forge.py" --host "$GL_HOST_ADDR" "$@"
}

# ---------------------------------------------------------------- the lab
gl_say "lab $GL_LAB, work folder $GL_WORK"
ONE_IP=198.51.100.21
MANY_IP=198.51.100.22
gl_up "$ONE_IP" "$MANY_IP"
gl_xvfb 500 || fail "no X display"
gl_say "Xvfb on $DISPLAY"

# ---------------------------------------------------------------- run 1
ONE_ID=0A1B2C01
firmware1="$GL_WORK/firmware1"
mkdir -p "$firmware1"
python3 "$GL_SUPPORT/makeFirmware.py" "$firmware1/miravoone_12.zrn" 80000
transcript1="$GL_WORK/transcript1.jsonl"
gl_emulator emu1 "$transcript1" 240 "id=$ONE_ID,model=0,version=08,ip=$ONE_IP" || fail "zrn-emulator did not start"
emu1=$GL_BG_PID

home1="$GL_WORK/home1"
gl_home "$home1" en
log1="$GL_WORK/log1.txt"
gl_zornflash zornflash1 "$home1" 240 --firmware-dir "$firmware1" --log-file "$log1"
zf1=$GL_BG_PID
gl_say "run 1: zornflash started"
choose_adapter "$log1" 1
gl_wait 20 "MIRAVO ONE found" gl_in_log "$log1" "$T_FOUND MIRAVO ONE ($ONE_ID) IP:$ONE_IP" ||
    fail "MIRAVO ONE not found"
gl_wait 20 "the lock of MIRAVO ONE" gl_lock_granted "$transcript1" "$ONE_ID" || fail "MIRAVO ONE was not locked"
main_win="$(gl_window "$T_TITLE")"
[ -n "$main_win" ] || fail "no main window"
gl_geometry "$main_win"
gl_wait 20 "the Start button" gl_start_button_shown 0 || fail "the panel shows no Start button"

# Forged acknowledgements before Start: nothing may go out.
forge ack1 --source "$ONE_IP" --id "$ONE_ID" --op ack --status 0 --count 50 --interval 0.01
gl_wait 30 "the forged acknowledgements" grep -q '^sent 50$' "$GL_WORK/ack1.out" || fail "forge.py did not send"
sleep 2
[ "$(lines_received "$transcript1" "$ONE_ID")" -eq 0 ] ||
    fail "a firmware line went out before Start: $(lines_received "$transcript1" "$ONE_ID") lines"
grep -q "^Uploading new firmware" "$log1" && fail "an upload was logged before Start"
grep -q "^Firmware uploaded successfully" "$log1" && fail "success was logged before Start"
gl_say "run 1: 50 forged acknowledgements before Start sent nothing"

# Start, then forged lock replies while the upload runs.
gl_click_start 0
gl_wait 20 "the first line" has_line "$transcript1" "$ONE_ID" || fail "no line after Start"
forge lock1 --source "$ONE_IP" --id "$ONE_ID" --op lock --count 200 --interval 0.002
gl_wait 60 "the forged lock replies" grep -q '^sent 200$' "$GL_WORK/lock1.out" || fail "forge.py did not send"
done_received "$transcript1" "$ONE_ID" &&
    fail "the upload was over before the forged lock replies were all sent; make the file longer"
gl_say "run 1: 200 forged lock replies sent during the upload ($(lines_received "$transcript1" "$ONE_ID") lines in)"
gl_wait 120 "the upload" gl_in_log "$log1" "$T_UPLOADED $ONE_IP" || fail "no successful upload"
[ "$(gl_count_in_log "$log1" "$T_UPLOADING")" -eq 1 ] || fail "not exactly one upload started"
found_twice() { [ "$(gl_count_in_log "$log1" "$T_FOUND MIRAVO ONE ($ONE_ID) IP:$ONE_IP")" -ge 2 ]; }
gl_wait 20 "MIRAVO ONE found again" found_twice || fail "MIRAVO ONE not found again after its upload"
# The new record asks for its lock in a task cycle after it was found.
locked_twice() { [ "$(grep -c "\"iface\":\"$ONE_ID\".*\"op\":\"opLock\"" "$transcript1")" -ge 2 ]; }
gl_wait 20 "the lock request after the upload" locked_twice || fail "MIRAVO ONE not asked for its lock again"
gl_stop "$zf1"
gl_stop "$emu1"
gl_check upload "$transcript1" --iface "$ONE_ID" --ip "$ONE_IP" --host "$GL_HOST_ADDR" \
    --file "$firmware1/miravoone_12.zrn" --version 12 || fail "the upload is not byte-exact"
gl_say "run 1: passed"

# ---------------------------------------------------------------- run 2
firmware2="$GL_WORK/firmware2"
mkdir -p "$firmware2"
python3 "$GL_SUPPORT/makeFirmware.py" "$firmware2/miravoone_12.zrn" 37
transcript2="$GL_WORK/transcript2.jsonl"
gl_emulator emu2 "$transcript2" 240 "id=10000000,model=0,version=08,ip=$MANY_IP,count=5000" ||
    fail "zrn-emulator did not start with 5,000 interfaces"
emu2=$GL_BG_PID
home2="$GL_WORK/home2"
gl_home "$home2" en
log2="$GL_WORK/log2.txt"
gl_zornflash zornflash2 "$home2" 240 --firmware-dir "$firmware2" --log-file "$log2"
zf2=$GL_BG_PID
gl_say "run 2: zornflash started against 5,000 interfaces"
choose_adapter "$log2" 1
gl_wait 120 "the interface bound" gl_in_log "$log2" "$T_LIMIT 1000" || fail "no line about the interface bound"
# Several discovery rounds more: the counts must stay.
sleep 8
found="$(count_starting "$log2" "$T_FOUND ")"
[ "$found" -eq 1000 ] || fail "$found interfaces registered, expected 1000"
[ "$(gl_count_in_log "$log2" "$T_LIMIT 1000")" -eq 1 ] || fail "the interface bound was logged more than once"
gl_say "run 2: 1000 registered, the bound logged once"

# What the program holds, and whether its window still answers.
zpid="$(gl_program_pid "$zf2")" && [ -d "/proc/$zpid" ] || fail "the program is gone"
fds="$(find "/proc/$zpid/fd" -mindepth 1 -maxdepth 1 | wc -l)"
rss="$(awk '/^VmRSS:/ { print $2 }' "/proc/$zpid/status")"
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
t0="$(ticks "$zpid")"
sleep 10
t1="$(ticks "$zpid")"
hz="$(getconf CLK_TCK)"
cpu="$(awk -v a="$t0" -v b="$t1" -v hz="$hz" 'BEGIN { printf "%.0f", (b - a) / hz / 10 * 100 }')"
echo "measure: 5000 forged interfaces: open files $fds, resident $((rss / 1024)) MiB, CPU ${cpu}% of a core over 10 s"
[ "$fds" -lt 200 ] || fail "$fds files open: the panels hold files open"

main_win="$(gl_window "$T_TITLE")"
[ -n "$main_win" ] || fail "no main window"
gl_geometry "$main_win"
clicked="$(date +%s.%N)"
gl_click "$((WX + 60))" "$((WY + 14))"
gl_wait 30 "the adapter dialog after a click" gl_has_window "^$T_ADAPTERS\$" ||
    fail "the window does not answer a click within 30 s"
answered="$(date +%s.%N)"
echo "measure: 5000 forged interfaces: the adapter dialog appeared $(awk -v a="$clicked" -v b="$answered" \
    'BEGIN { printf "%.2f", b - a }') s after the click (polled every 0.2 s)"
choose_adapter "$log2" 2
gl_stop "$zf2"
gl_stop "$emu2"
gl_say "run 2: passed"

# ---------------------------------------------------------------- run 3
transcript3="$GL_WORK/transcript3.jsonl"
gl_emulator emu3 "$transcript3" 120 "id=30000000,model=0,version=08,ip=$MANY_IP,count=150" \
    "id=40000000,model=9,version=08,ip=$MANY_IP,count=150" || fail "zrn-emulator did not start with 300 interfaces"
emu3=$GL_BG_PID
home3="$GL_WORK/home3"
gl_home "$home3" en
log3="$GL_WORK/log3.txt"
gl_zornflash zornflash3 "$home3" 120 --firmware-dir "$firmware2" --log-file "$log3" --max-interfaces 50
zf3=$GL_BG_PID
gl_say "run 3: zornflash started with --max-interfaces 50 against 150 + 150 interfaces"
choose_adapter "$log3" 1
gl_wait 60 "the interface bound" gl_in_log "$log3" "$T_LIMIT 50" || fail "no line about the interface bound"
gl_wait 60 "the unsupported-model bound" gl_in_log "$log3" "$T_UNSUPPORTED_LIMIT 50" ||
    fail "no line about the unsupported-model bound"
sleep 4
found="$(count_starting "$log3" "$T_FOUND ")"
[ "$found" -eq 50 ] || fail "$found interfaces registered, expected 50"
unsupported="$(count_starting "$log3" "$T_UNSUPPORTED ")"
[ "$unsupported" -eq 50 ] || fail "$unsupported unsupported interfaces logged, expected 50"
[ "$(gl_count_in_log "$log3" "$T_LIMIT 50")" -eq 1 ] || fail "the interface bound was logged more than once"
[ "$(gl_count_in_log "$log3" "$T_UNSUPPORTED_LIMIT 50")" -eq 1 ] ||
    fail "the unsupported bound was logged more than once"
gl_stop "$zf3"
gl_stop "$emu3"
gl_say "run 3: passed"

gl_say "run_e2e_hostile.sh: all three runs passed"
echo "3 passed, 0 failed"
