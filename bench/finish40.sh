#!/usr/bin/env bash
# finish40.sh: how long the window takes to bring a fleet of 40 to its new
# firmware when 2 interfaces lose an acknowledgement in their first upload:
# from Ctrl+U (confirmed) to the log's line of the batch with every planned
# interface verified, "Retry failed" in the end-of-batch box pressed as
# soon as it offers it (from the keyboard).
# Inside a network namespace lab of tests/support/netlab.sh, zornflash under
# Xvfb against zrn-emulator (38 outdated interfaces, 2 with drop-ack=5 in
# their first upload only); nothing is sent on the real network.
#
#   sudo bash bench/finish40.sh [--watch] [BUILD_DIR]     (default build/)
#
# Prints "finish40: Ctrl+U to every interface verified: S s (first batch
# S1 s: 38 verified, 2 timed out; Retry failed pressed at S2 s)". With
# --watch, the Fleet window's "Update as they are found" is checked before
# any interface is there, then the 40 are plugged in at once (the emulator
# starts): "finish40: plugged to every interface verified: S s" (the
# journal's 40th row "verified"; the two retried by the watch itself).
set -euo pipefail
mode=batch
if [ "${1:-}" = --watch ]; then
    mode=watch
    shift
fi
build="$(readlink -f "${1:-build}")"
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/../tests/e2e/e2ePreamble.sh"
GL_ZORNFLASH="$build/app/zornflash"
GL_EMULATOR="$build/tools/zrn-emulator/zrn-emulator"
gl_needs "${GL_GUI_TOOLS[@]}"
gl_texts en
BOX_TITLE="Batch finished"
RETRY_LINE="Retry failed: 2 interface(s)"
gl_begin zrnb zrn-finish40 'log.txt' '*.out'
GL_SCREEN=1280x1024x24
# shellcheck source=tests/e2e/fleet40.sh
source "$GL_HERE/fleet40.sh"

log="$GL_WORK/log.txt"
transcript="$GL_WORK/transcript.jsonl"
f40_up
gl_xvfb 300 || fail "no X display"
specs=()
for ((i = 0; i < F40_COUNT; i++)); do
    # Every one outdated (ONE at 10, TWO at 07); the first two lose the
    # acknowledgement of line 5 in their first upload.
    model=$((i % 2))
    before=10
    [ "$model" = 1 ] && before=07
    spec="id=$(f40_id "$i"),model=$model,version=$before,ip=$(f40_ip "$i")"
    ((i <= 1)) && spec+=",drop-ack=5,fault-uploads=1"
    specs+=("$spec")
done
home="$GL_WORK/home"
gl_home "$home" en
journal="$GL_WORK/journal.csv"
if [ "$mode" = watch ]; then
    gl_zornflash zornflash "$home" 300 --firmware-dir "$F40_FIRMWARE" --log-file "$log" --verify-seconds 15 \
        --journal "$journal"
    zf=$GL_BG_PID
    gl_choose_adapter --part "$log"
    main_win="$(gl_window "$T_TITLE")"
    [ -n "$main_win" ] || fail "no main window"
    gl_key "$main_win" ctrl+l
    fleet_win="$(gl_await_window 10 "the Fleet window" "^$T_FLEET\$")" || fail "Ctrl+L opened no Fleet window"
    sleep 0.5
    # From the filter: Tab to the table, the four buttons, Export CSV, then
    # (Retry failed being disabled) the check box; Space checks it.
    timeout 5 xdotool windowfocus --sync "$fleet_win" 2>/dev/null || true
    timeout 10 xdotool key --window "$fleet_win" Tab Tab Tab Tab Tab Tab space
    sleep 0.5
    t0=$(date +%s.%N)
    gl_emulator finish40-emulator "$transcript" 300 "${specs[@]}" || fail "zrn-emulator did not start"
    verified_all() {
        [ -f "$journal" ] && [ "$(python3 -c 'import csv,sys; print(sum(r["result"] == "verified" for r in csv.DictReader(open(sys.argv[1], encoding="utf-8"))))' "$journal")" -ge "$F40_COUNT" ]
    }
    gl_wait 150 "every interface verified by the watch" verified_all ||
        fail "not every interface verified: $(grep -c verified "$journal" 2>/dev/null || echo 0) rows"
    t1=$(date +%s.%N)
    gl_stop "$zf"
    for i in 0 1; do
        locks="$(gl_received "$transcript" "$(f40_id "$i")" opLock)"
        [ "$locks" -ge 2 ] || fail "$(f40_id "$i"): locked $locks times, not again for its retry"
    done
    attempts="$(python3 -c 'import csv,sys; print(sorted(r["attempt"] for r in csv.DictReader(open(sys.argv[1], encoding="utf-8")) if r["result"] == "verified" and r["attempt"] != "1"))' "$journal")"
    [ "$attempts" = "['2', '2']" ] || fail "the retried ones' rows: $attempts"
    printf 'finish40: plugged to every interface verified: %.1f s (the watch of the Fleet window, 2 retried by it)\n' \
        "$(echo "$t1 - $t0" | bc)"
    exit 0
fi
gl_emulator finish40-emulator "$transcript" 300 "${specs[@]}" || fail "zrn-emulator did not start"
gl_zornflash zornflash "$home" 300 --firmware-dir "$F40_FIRMWARE" --log-file "$log" --verify-seconds 15
zf=$GL_BG_PID
gl_choose_adapter --part "$log"
locked_all() { [ "$(grep -c '"op":"opLock".*"granted":"now"' "$transcript")" -ge "$F40_COUNT" ]; }
gl_wait 30 "$F40_COUNT locks granted" locked_all || fail "not $F40_COUNT locks granted"
main_win="$(gl_window "$T_TITLE")"
[ -n "$main_win" ] || fail "no main window"
timeout 10 xdotool windowmove "$main_win" 0 0
sleep 1

gl_key "$main_win" ctrl+u
confirm_win="$(gl_await_window 10 "the confirmation" "^$T_CONFIRM_ALL\$")" || fail "Ctrl+U opened no confirmation"
started="$(gl_started "$F40_COUNT")"
gl_key_until "$confirm_win" Return "the batch to start" gl_log_has "$log" "$started" || fail "the batch did not start"
t0=$(date +%s.%N)
first="$(gl_summary 38 0 0 2 0 0 0)"
gl_wait 90 "the first batch's summary" gl_log_has "$log" "$first" || fail "no summary: $(grep -F 'Batch finished' "$log" || true)"
t1=$(date +%s.%N)
# The end-of-batch box: Shift+Tab from its "Fleet..." (which has the focus)
# to Retry failed, and Space.
box="$(gl_await_window 10 "the end-of-batch box" "^$BOX_TITLE\$")" || fail "no end-of-batch box"
retried() { gl_log_has "$log" "$RETRY_LINE"; }
for _ in 1 2 3; do
    timeout 5 xdotool windowfocus --sync "$box" 2>/dev/null || true
    timeout 5 xdotool key --window "$box" shift+Tab space || true
    gl_wait 3 "Retry failed" retried && break
done
retried || fail "Retry failed was not pressed"
t2=$(date +%s.%N)
all="$(gl_summary 40 0 0 0 0 0 0)"
gl_wait 120 "every interface verified" gl_log_has "$log" "$all" ||
    fail "not every interface verified after the retry: $(grep -F 'Batch finished' "$log" || true)"
t3=$(date +%s.%N)
gl_stop "$zf"
# The wire: each of the two sent its file twice (the first time without the
# final datagram), every other once.
for ((i = 0; i < F40_COUNT; i++)); do
    done_count="$(gl_received "$transcript" "$(f40_id "$i")" opDoneAndUnlock)"
    [ "$done_count" = 1 ] || fail "$(f40_id "$i"): $done_count final datagrams"
done
for i in 0 1; do
    locks="$(gl_received "$transcript" "$(f40_id "$i")" opLock)"
    [ "$locks" -ge 2 ] || fail "$(f40_id "$i"): locked $locks times, not again for its retry"
done
printf 'finish40: Ctrl+U to every interface verified: %.1f s (first batch %.1f s: 38 verified, 2 timed out; Retry failed pressed at %.1f s)\n' \
    "$(echo "$t3 - $t0" | bc)" "$(echo "$t1 - $t0" | bc)" "$(echo "$t2 - $t0" | bc)"
