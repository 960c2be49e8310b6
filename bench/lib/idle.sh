# shellcheck shell=bash
# bench/lib/idle.sh: the idle runs. Sourced by bench/run.sh after
# bench/lib/common.sh and bench/lib/contenders.sh.
#
# An idle run (bench_idle_run N SECONDS LABEL) measures what zornflash costs
# while N interfaces are found and locked and wait for the operator, and
# nobody does anything:
#   1. a lab of its own (name zrnb<pid>-<seq>) with one zrn-emulator playing
#      N MIRAVO ONE interfaces at version 01 (IDs 0B0E0001 ...) on the
#      addresses 198.51.100.21 to .220, one each up to 200 interfaces, as
#      few to an address as can be above that (the program reports a
#      shared address as a possible conflict), granting the lock 6 to 9.9 s
#      after the request, in steps of 100 ms by address: after discovery,
#      whose bursts of ping replies are over by then, and never N replies
#      at once (a burst of ping or lock replies overflows the program's
#      socket while it draws N panels, and a record whose lock reply was
#      lost gives up after 50 s while its interface stays locked); and a
#      firmware folder with miravoone_02.zrn, so that every panel offers it
#      and blinks;
#   2. zornflash under an Xvfb of 1024 x 768, its window at its start size
#      (638 x 512, not resized), with --bench-stats (when the program has the
#      option) and --max-interfaces N when N is above the default 1000; the
#      adapter dialog is answered with Enter. With two cores or more,
#      zornflash runs on the first and the emulator and Xvfb on the last
#      (taskset): each ping wakes the emulator, whose answer to N interfaces
#      would otherwise preempt the program in the middle of a task cycle and
#      count in its figures;
#   3. the wait: N "New interface found" lines in the log and N interfaces
#      asking for the lock in the transcript; with --bench-stats, SIGUSR1
#      every 2 s until the program's line says interfaces=N waiting=N (N
#      records, each waiting for the operator's start, so N panels in the
#      ready look); without it, the longest lock delay;
#   4. 5 s more, then the window: SIGUSR1 (the cycle figures start afresh),
#      CPU readings of zornflash and Xvfb (/proc/PID/stat), SECONDS of
#      nothing, CPU readings again, VmRSS and VmHWM of zornflash
#      (/proc/PID/status), SIGUSR1 (the line of the window's cycles);
#   5. the check: the line of the window says interfaces=N waiting=N, the
#      log got no line during the window, the transcript has N interfaces
#      locked and none unlocked, the log has no "limit" line, and the
#      program was still running at the end of the window;
#   6. every process stopped by PID, the lab removed by name; the run's JSON
#      file goes to $BENCH_IDLE_RESULTS.
# bench_idle_run N SECONDS LABEL FLEET, with FLEET "closed" or "open": the
# same on a screen of 1920 x 1080 with the main window moved to its top left;
# "open" also opens the Fleet window (Ctrl+L, "^Fleet$") once the records
# wait, puts it right of the main window (they do not overlap), and checks
# at the end of the window that it is still open. Runs of both kinds, in
# turn, compare what the Fleet window costs with N rows and nothing changing.
# A program without --bench-stats (an older build) is measured all the same,
# without the cycle figures and the check of its records (only the log and
# the transcript), and is sent no SIGUSR1 (it would end it).

# shellcheck disable=SC2034,SC2153 # GL_* are read by guiLab.sh; BENCH_* come from run.sh and common.sh
true
BENCH_IDLE_ADDRESSES=200
BENCH_IDLE_FIRMWARE_LINES=200
BENCH_IDLE_SETTLE_SECONDS=5
BENCH_IDLE_LOCK_MS=6000    # lock grants this long after the request...
BENCH_IDLE_LOCK_STEPS=40   # ...spread over this many steps...
BENCH_IDLE_LOCK_STEP_MS=100 # ...this far apart, by address

# bench_distinct_locked TRANSCRIPT: how many interfaces were granted the lock.
bench_distinct_locked() {
    grep -F '"op":"opLock"' "$1" 2>/dev/null | grep -E '"granted":"(now|later)"' |
        grep -o '"iface":"[0-9A-F]*"' | sort -u | wc -l
}

# bench_at_least_locked N TRANSCRIPT
bench_at_least_locked() {
    [ "$(bench_distinct_locked "$2")" -ge "$1" ]
}

# bench_stats_field LINE KEY: the value of KEY=... in a bench-stats line.
bench_stats_field() {
    tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"
}

# bench_probe_ready PID OUT N: asks the program for its line (SIGUSR1) and
# succeeds when it says interfaces=N waiting=N. Sets BENCH_PROBE_LINE.
bench_probe_ready() {
    local pid="$1" out="$2" n="$3" before i
    before="$(grep -c '^bench-stats: ' "$out" 2>/dev/null || true)"
    kill -USR1 "$pid" 2>/dev/null || return 1
    for ((i = 0; i < 50; i++)); do
        [ "$(grep -c '^bench-stats: ' "$out" 2>/dev/null || true)" -gt "$before" ] && break
        sleep 0.1
    done
    BENCH_PROBE_LINE="$(grep '^bench-stats: ' "$out" 2>/dev/null | tail -1)"
    if [ "$(bench_stats_field "$BENCH_PROBE_LINE" interfaces)" = "$n" ] &&
        [ "$(bench_stats_field "$BENCH_PROBE_LINE" waiting)" = "$n" ]; then
        return 0
    fi
    sleep 2 # the next question in a while
    return 1
}

# bench_idle_fleet MAIN_WINDOW closed|open: the main window to the top left;
# with open, Ctrl+L there and the Fleet window right of it, at its own size.
bench_idle_fleet() {
    local main="$1" fleet="$2" win
    timeout 10 xdotool windowmove "$main" 0 0 || return 1
    [ "$fleet" = open ] || return 0
    gl_key "$main" ctrl+l >/dev/null 2>&1 || return 1
    gl_wait 10 "the Fleet window" gl_has_window '^Fleet$' || return 1
    win="$(gl_windows '^Fleet$' | head -1)"
    timeout 10 xdotool windowmove "$win" 660 0
}

# bench_idle_pin PROGRAM EMULATOR XVFB: with two cores or more, the program
# (every thread) on the first core, the emulator and Xvfb on the last.
bench_idle_pin() {
    local cores last
    cores="$(nproc)"
    [ "$cores" -ge 2 ] || return 0
    command -v taskset >/dev/null 2>&1 || return 0
    last=$((cores - 1))
    taskset -a -p -c 0 "$1" >/dev/null &&
        taskset -a -p -c "$last" "$2" >/dev/null &&
        taskset -a -p -c "$last" "$3" >/dev/null
}

# bench_status_kb PID FIELD: a field of /proc/PID/status in kB (VmRSS, VmHWM).
bench_status_kb() {
    awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status" 2>/dev/null
}

BENCH_IDLE_WIDE=1920x1080 # the screen of the runs with or without the Fleet window

# bench_idle_run N SECONDS LABEL [FLEET]: one idle run; returns 0 when it passed.
bench_idle_run() {
    local n="$1" seconds="$2" label="$3" fleet="${4:-}"
    bench_begin_run idle "$BENCH_IDLE_FIRMWARE_LINES"
    local seq="$BENCH_RUN_SEQ"
    local json="$BENCH_IDLE_RESULTS/$seq.json"
    # Discovery and locks of N interfaces, the settling and the window, with
    # room to spare; nothing of the run lives longer.
    local find_seconds=$((60 + n / 10))
    BENCH_RUN_SECONDS=$((find_seconds * 2 + seconds + 120))
    unset DISPLAY

    local status=0 problems=() transcript="$GL_WORK/transcript.jsonl" log="$GL_WORK/log.txt"
    # Interfaces per address, and the addresses that take one more.
    local blocks=$((n < BENCH_IDLE_ADDRESSES ? n : BENCH_IDLE_ADDRESSES))
    local per=$((n / blocks)) extra=$((n % blocks)) b count first=1 addrs=() emulated=()
    for ((b = 1; b <= blocks; b++)); do
        count=$((per + (b <= extra ? 1 : 0)))
        addrs+=("$(bench_iface_ip "$b")")
        emulated+=("id=$(bench_iface_id "$first"),model=0,version=$BENCH_OLD_VERSION,ip=$(bench_iface_ip "$b"),count=$count,lock-delay=$((BENCH_IDLE_LOCK_MS + (b - 1) % BENCH_IDLE_LOCK_STEPS * BENCH_IDLE_LOCK_STEP_MS))")
        first=$((first + count))
    done
    local stats_opt=0
    grep -qaF -- 'bench-stats' "$BENCH_ZORNFLASH" && stats_opt=1
    local args=(--firmware-dir "$BENCH_FW_DIR" --log-file "$log" --journal "$GL_WORK/journal.csv")
    [ "$stats_opt" = 1 ] && args+=(--bench-stats)
    [ "$n" -le 1000 ] || args+=(--max-interfaces "$n")

    bench_say "idle run $seq: zornflash, $n interface(s) found and locked, ${seconds} s idle${fleet:+, Fleet window $fleet} ($label)"
    local xvfb_height=768 xvfb_width=1024
    if [ -n "$fleet" ]; then
        xvfb_width="${BENCH_IDLE_WIDE%x*}"
        xvfb_height="${BENCH_IDLE_WIDE#*x}"
    fi
    local pid="" xvfb="" emulator="" cpu0="" cpu1="" xcpu0="" xcpu1="" t0="" t1="" rss="" hwm="" found=0 locked=0
    local window="" size="" stats=""
    if ! gl_up "${addrs[@]}" >"$GL_WORK/lab.out" 2>&1; then
        problems+=("the lab could not be built: $(tail -1 "$GL_WORK/lab.out")")
    elif ! gl_emulator emu "$transcript" "$BENCH_RUN_SECONDS" "${emulated[@]}"; then
        problems+=("zrn-emulator did not start: $(tail -1 "$GL_WORK/emu.out")")
    elif ! emulator="$GL_BG_PID" || ! bench_xvfb "$xvfb_height" "$xvfb_width"; then
        problems+=("no X display")
    else
        xvfb="$BENCH_XVFB_PID"
        gl_home "$GL_WORK/home" en
        gl_zornflash zornflash "$GL_WORK/home" "$BENCH_RUN_SECONDS" "${args[@]}"
        if ! pid="$(bench_child_of "$GL_BG_PID" zornflash)"; then
            problems+=("zornflash did not start")
        elif ! bench_idle_pin "$pid" "$emulator" "$xvfb"; then
            problems+=("the processes could not be given their cores")
        elif ! bench_gui_choose_adapter "$log"; then
            problems+=("the adapter dialog was not answered")
        elif ! gl_wait "$find_seconds" "$n interfaces found" bench_at_least "$n" '^New interface found: ' "$log"; then
            problems+=("$(grep -c '^New interface found: ' "$log" 2>/dev/null || echo 0) of $n interfaces found")
        elif ! gl_wait "$find_seconds" "$n interfaces locked" bench_at_least_locked "$n" "$transcript"; then
            problems+=("$(bench_distinct_locked "$transcript") of $n interfaces locked")
        elif [ "$stats_opt" = 1 ] &&
            ! gl_wait "$find_seconds" "$n records waiting for the operator" bench_probe_ready "$pid" "$GL_WORK/zornflash.out" "$n"; then
            problems+=("the program has $(bench_stats_field "${BENCH_PROBE_LINE:-}" interfaces) records, $(bench_stats_field "${BENCH_PROBE_LINE:-}" waiting) waiting for the operator, of $n")
        elif ! window="$(gl_windows '^Korvane ZRN \(Zornflash\) 1\.1$' | head -1)" || [ -z "$window" ]; then
            problems+=("no main window")
        elif [ -n "$fleet" ] && ! bench_idle_fleet "$window" "$fleet"; then
            problems+=("the Fleet window could not be opened")
        else
            if gl_geometry "$window"; then size="${WW}x${WH}"; fi
            if [ "$stats_opt" != 1 ]; then
                # The transcript has every lock request, not its grant: the
                # last grant comes at most this long after the last request.
                sleep $(((BENCH_IDLE_LOCK_MS + BENCH_IDLE_LOCK_STEPS * BENCH_IDLE_LOCK_STEP_MS) / 1000 + 1))
            fi
            sleep "$BENCH_IDLE_SETTLE_SECONDS"
            local log_lines stats_lines=0
            log_lines="$(wc -l <"$log")"
            if [ "$stats_opt" = 1 ]; then
                stats_lines="$(grep -c '^bench-stats: ' "$GL_WORK/zornflash.out" || true)"
                kill -USR1 "$pid"
                gl_wait 5 "the program's figures to start afresh" \
                    bench_at_least $((stats_lines + 1)) '^bench-stats: ' "$GL_WORK/zornflash.out"
                stats_lines=$((stats_lines + 1))
            fi
            cpu0="$(bench_cpu_ticks "$pid")"
            xcpu0="$(bench_cpu_ticks "$xvfb")"
            t0=$(date +%s.%N)
            bench_wait_for sleep "$seconds"
            cpu1="$(bench_cpu_ticks "$pid")"
            xcpu1="$(bench_cpu_ticks "$xvfb")"
            t1=$(date +%s.%N)
            rss="$(bench_status_kb "$pid" VmRSS)"
            hwm="$(bench_status_kb "$pid" VmHWM)"
            if [ -z "$cpu1" ] || [ -z "$rss" ]; then
                problems+=("zornflash ended during the window")
            elif [ "$stats_opt" = 1 ]; then
                kill -USR1 "$pid"
                if gl_wait 20 "the cycle figures" \
                    bench_at_least $((stats_lines + 1)) '^bench-stats: ' "$GL_WORK/zornflash.out"; then
                    stats="$(grep '^bench-stats: ' "$GL_WORK/zornflash.out" | sed -n "$((stats_lines + 1))p")"
                    [ "$(bench_stats_field "$stats" interfaces)" = "$n" ] &&
                        [ "$(bench_stats_field "$stats" waiting)" = "$n" ] ||
                        problems+=("at the end of the window: $stats")
                else
                    problems+=("no bench-stats line for the window")
                fi
            fi
            if [ "$fleet" = open ] && ! gl_has_window '^Fleet$'; then
                problems+=("the Fleet window was closed during the window")
            fi
            if [ "$(wc -l <"$log")" != "$log_lines" ]; then
                problems+=("not idle: the log got $(($(wc -l <"$log") - log_lines)) line(s) during the window: $(tail -n +"$((log_lines + 1))" "$log" | head -1)")
            fi
            found="$(grep -c '^New interface found: ' "$log" 2>/dev/null || true)"
            locked="$(bench_distinct_locked "$transcript")"
            if grep -qF '"op":"opUnlock"' "$transcript" || grep -qF '"op":"opDoneAndUnlock"' "$transcript"; then
                problems+=("an interface was unlocked during the run")
            fi
            if grep -qi 'limit' "$log"; then
                problems+=("the log has a limit line: $(grep -i -m1 'limit' "$log")")
            fi
            [ "$locked" -eq "$n" ] || problems+=("$locked of $n interfaces locked at the end")
        fi
    fi
    [ "${#problems[@]}" -eq 0 ] || status=1
    if [ "$status" != 0 ]; then
        bench_say "idle run $seq: FAILED: ${problems[*]}"
        local f
        for f in "$GL_WORK"/*.out "$log"; do
            [ -s "$f" ] || continue
            echo "--- $(basename "$f") (last lines)"
            tail -n 8 "$f"
        done
    fi
    gl_cleanup >/dev/null 2>&1 || true
    unset DISPLAY
    # The program's last line, printed as it ended (the whole run, for the record).
    local last_stats
    last_stats="$(grep '^bench-stats: ' "$GL_WORK/zornflash.out" 2>/dev/null | tail -1)"

    printf '%s\n' "${problems[@]}" >"$GL_WORK/problems.txt"
    I_LABEL="$label" I_FLEET="$fleet" I_N="$n" I_SECONDS="$seconds" I_OK="$status" I_SIZE="$size" I_FOUND="${found:-0}" \
        I_LOCKED="${locked:-0}" I_CLK="$(getconf CLK_TCK)" I_T0="$t0" I_T1="$t1" I_CPU0="$cpu0" I_CPU1="$cpu1" \
        I_XCPU0="$xcpu0" I_XCPU1="$xcpu1" I_RSS="$rss" I_HWM="$hwm" I_STATS_OPT="$stats_opt" I_STATS="$stats" \
        I_LAST="$last_stats" I_WORK="$GL_WORK" "$BENCH_PYTHON" - "$json" "$GL_WORK/problems.txt" <<'EOF'
import json, os, sys
e = os.environ
def number(key):
    try:
        return float(e.get(key, ""))
    except ValueError:
        return None
stats = {}
for part in e.get("I_STATS", "").split()[1:]:
    key, _, value = part.partition("=")
    try:
        stats[key] = float(value)
    except ValueError:
        pass
with open(sys.argv[2], encoding="utf-8") as f:
    problems = [line.rstrip("\n") for line in f if line.strip()]
run = {
    "kind": "idle",
    "label": e["I_LABEL"],
    "fleet_window": e.get("I_FLEET", ""),
    "n": int(e["I_N"]),
    "seconds": int(e["I_SECONDS"]),
    "ok": e["I_OK"] == "0",
    "problems": problems,
    "window_size": e.get("I_SIZE", ""),
    "found": int(number("I_FOUND") or 0),
    "locked": int(number("I_LOCKED") or 0),
    "clk_tck": number("I_CLK") or 100,
    "t0": number("I_T0"),
    "t1": number("I_T1"),
    "cpu": {"zornflash": [number("I_CPU0"), number("I_CPU1")], "Xvfb": [number("I_XCPU0"), number("I_XCPU1")]},
    "rss_kb": number("I_RSS"),
    "hwm_kb": number("I_HWM"),
    "stats_option": e.get("I_STATS_OPT") == "1",
    "stats": stats,
    "stats_line": e.get("I_STATS", ""),
    "last_stats_line": e.get("I_LAST", ""),
    "work": e.get("I_WORK", ""),
}
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(run, f, indent=1)
EOF
    if [ "$status" = 0 ]; then
        bench_say "idle run $seq: $("$BENCH_PYTHON" "$BENCH_LIB/report.py" --idle-one "$json")"
    fi
    if [ "${BENCH_KEEP_WORK:-0}" != 1 ]; then
        rm -f "$transcript"
    fi
    return "$status"
}
