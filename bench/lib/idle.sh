# shellcheck shell=bash
# bench/lib/idle.sh: the idle runs. Sourced by bench/run.sh after
# bench/lib/common.sh and bench/lib/contenders.sh.
#
# An idle run (bench_idle_run N SECONDS LABEL) measures what zornflash costs
# while N interfaces are found and locked and wait for the operator, and
# nobody does anything:
#   1. a lab of its own (name zrnb<pid>-<seq>) with one zrn-emulator playing
#      N MIRAVO ONE interfaces at version 01, 100 to an address
#      (198.51.100.21, .22, ...; IDs 0B0E0001 ...), and a firmware folder
#      with miravoone_02.zrn, so that every panel offers it and blinks;
#   2. zornflash under an Xvfb of 1024 x 768, its window at its start size
#      (638 x 512, not resized), with --bench-stats (when the program has the
#      option) and --max-interfaces N when N is above the default 1000; the
#      adapter dialog is answered with Enter;
#   3. once the log shows N interfaces found and the transcript N interfaces
#      granted the lock, and 5 s more for the panels to settle, the window:
#      SIGUSR1 (the program's cycle figures start afresh), CPU readings of
#      zornflash and Xvfb (/proc/PID/stat), SECONDS of nothing, CPU readings
#      again, VmRSS and VmHWM of zornflash (/proc/PID/status), SIGUSR1 (the
#      line of the window's cycles, on the program's stderr);
#   4. the check: the transcript still has N interfaces locked and nothing
#      unlocked, the log has no "limit" line, and the program was still
#      running at the end of the window;
#   5. every process stopped by PID, the lab removed by name; the run's JSON
#      file goes to $BENCH_IDLE_RESULTS.
# A program without --bench-stats (an older build) is measured all the same,
# without the cycle figures, and is sent no SIGUSR1 (it would end it).

# shellcheck disable=SC2034,SC2153 # GL_* are read by guiLab.sh; BENCH_* come from run.sh and common.sh
true
BENCH_IDLE_PER_ADDRESS=100
BENCH_IDLE_FIRMWARE_LINES=200
BENCH_IDLE_SETTLE_SECONDS=5

# bench_distinct_locked TRANSCRIPT: how many interfaces were granted the lock.
bench_distinct_locked() {
    grep -F '"op":"opLock"' "$1" 2>/dev/null | grep -F '"granted":"now"' |
        grep -o '"iface":"[0-9A-F]*"' | sort -u | wc -l
}

# bench_at_least_locked N TRANSCRIPT
bench_at_least_locked() {
    [ "$(bench_distinct_locked "$2")" -ge "$1" ]
}

# bench_status_kb PID FIELD: a field of /proc/PID/status in kB (VmRSS, VmHWM).
bench_status_kb() {
    awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status" 2>/dev/null
}

# bench_idle_run N SECONDS LABEL: one idle run; returns 0 when it passed.
bench_idle_run() {
    local n="$1" seconds="$2" label="$3"
    BENCH_SEQ=$((BENCH_SEQ + 1))
    local seq
    seq=$(printf '%03d' "$BENCH_SEQ")
    local json="$BENCH_IDLE_RESULTS/$seq.json"
    bench_firmware "$BENCH_IDLE_FIRMWARE_LINES"

    GL_LAB="zrnb$$-$seq"
    GL_WORK="$BENCH_WORK/idle-$seq"
    GL_PIDS=()
    GL_LAB_UP=0
    mkdir -p "$GL_WORK"
    # Discovery and locks of N interfaces, the settling and the window, with
    # room to spare; nothing of the run lives longer.
    local find_seconds=$((60 + n / 10))
    BENCH_RUN_SECONDS=$((find_seconds * 2 + seconds + 120))
    unset DISPLAY

    local status=0 problems=() transcript="$GL_WORK/transcript.jsonl" log="$GL_WORK/log.txt"
    local blocks=$(((n + BENCH_IDLE_PER_ADDRESS - 1) / BENCH_IDLE_PER_ADDRESS)) b count addrs=() emulated=()
    for ((b = 1; b <= blocks; b++)); do
        count=$((n - (b - 1) * BENCH_IDLE_PER_ADDRESS))
        [ "$count" -le "$BENCH_IDLE_PER_ADDRESS" ] || count=$BENCH_IDLE_PER_ADDRESS
        addrs+=("$(bench_iface_ip "$b")")
        emulated+=("id=$(bench_iface_id $(((b - 1) * BENCH_IDLE_PER_ADDRESS + 1))),model=0,version=$BENCH_OLD_VERSION,ip=$(bench_iface_ip "$b"),count=$count")
    done
    local stats_opt=0
    grep -qaF -- 'bench-stats' "$BENCH_ZORNFLASH" && stats_opt=1
    local args=(--firmware-dir "$BENCH_FW_DIR" --log-file "$log" --journal "$GL_WORK/journal.csv")
    [ "$stats_opt" = 1 ] && args+=(--bench-stats)
    [ "$n" -le 1000 ] || args+=(--max-interfaces "$n")

    bench_say "idle run $seq: zornflash, $n interface(s) found and locked, ${seconds} s idle ($label)"
    local pid="" xvfb="" cpu0="" cpu1="" xcpu0="" xcpu1="" t0="" t1="" rss="" hwm="" found=0 locked=0
    local window="" size="" stats=""
    if ! gl_up "${addrs[@]}" >"$GL_WORK/lab.out" 2>&1; then
        problems+=("the lab could not be built: $(tail -1 "$GL_WORK/lab.out")")
    elif ! gl_emulator emu "$transcript" "$BENCH_RUN_SECONDS" "${emulated[@]}"; then
        problems+=("zrn-emulator did not start: $(tail -1 "$GL_WORK/emu.out")")
    elif ! bench_xvfb 768; then
        problems+=("no X display")
    else
        xvfb="$BENCH_XVFB_PID"
        gl_home "$GL_WORK/home" en
        gl_zornflash zornflash "$GL_WORK/home" "$BENCH_RUN_SECONDS" "${args[@]}"
        if ! pid="$(bench_child_of "$GL_BG_PID" zornflash)"; then
            problems+=("zornflash did not start")
        elif ! bench_gui_choose_adapter "$log"; then
            problems+=("the adapter dialog was not answered")
        elif ! gl_wait "$find_seconds" "$n interfaces found" bench_at_least "$n" '^New interface found: ' "$log"; then
            problems+=("$(grep -c '^New interface found: ' "$log" 2>/dev/null || echo 0) of $n interfaces found")
        elif ! gl_wait "$find_seconds" "$n interfaces locked" bench_at_least_locked "$n" "$transcript"; then
            problems+=("$(bench_distinct_locked "$transcript") of $n interfaces locked")
        else
            window="$(gl_windows '^Korvane ZRN \(Zornflash\) 1\.1$' | head -1)"
            if [ -n "$window" ] && gl_geometry "$window"; then size="${WW}x${WH}"; fi
            sleep "$BENCH_IDLE_SETTLE_SECONDS"
            [ "$stats_opt" = 1 ] && kill -USR1 "$pid"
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
                if gl_wait 20 "the cycle figures" bench_at_least 2 '^bench-stats: ' "$GL_WORK/zornflash.out"; then
                    stats="$(grep '^bench-stats: ' "$GL_WORK/zornflash.out" | sed -n 2p)"
                else
                    problems+=("no bench-stats line for the window")
                fi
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
    I_LABEL="$label" I_N="$n" I_SECONDS="$seconds" I_OK="$status" I_SIZE="$size" I_FOUND="${found:-0}" \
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
