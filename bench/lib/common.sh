# shellcheck shell=bash
# bench/lib/common.sh: one bench run, whatever host program it measures.
# Sourced by bench/run.sh after tests/e2e/guiLab.sh (whose gl_* functions
# build the lab, start programs inside it and stop them by PID).
#
# A run (bench_run CONTENDER N LINES LABEL MODE):
#   1. a lab of its own (netlab.sh, name zrnb<pid>-<seq>) with N emulated
#      MIRAVO ONE interfaces, version 01, at 198.51.100.21 ... (one
#      zrn-emulator process with a transcript);
#   2. contender_<CONTENDER> N (bench/lib/contenders.sh) starts the host
#      program in the lab, registers the processes to measure (bench_track)
#      and calls bench_mark_start just before the upload starts;
#   3. the run waits until the transcript holds N opDoneAndUnlock (bounded in
#      time, and given up when nothing arrives for a while), then takes the
#      CPU readings again (bench_mark_end);
#   4. every process is stopped by PID and the lab removed by name;
#   5. bench/lib/analyze.py checks the transcript against the firmware file,
#      byte for byte, and only then adds the figures to the run's JSON file.
# MODE "measure" reads CPU time from /proc/PID/stat; MODE "strace" also
# attaches strace -c -f to the contender's program and to the emulator for the
# upload window (its CPU figures are then not used).
#
# Needs from the caller: BENCH_DIR (bench/), BENCH_WORK (a private folder),
# ZRN_EMULATOR, BENCH_FIRMWARE_DIR (one firmware file per line count is made
# there on demand) and the contenders' own variables.

# shellcheck disable=SC2034,SC2153 # GL_* and BENCH_XVFB_PID are read by guiLab.sh and contenders.sh; BENCH_DIR comes from run.sh
true
BENCH_LIB="$BENCH_DIR/lib"
BENCH_MODEL_FILE_PREFIX=miravoone # the emulated interfaces are all MIRAVO ONE (model 0)
BENCH_OLD_VERSION=01
BENCH_NEW_VERSION=02
BENCH_SEQ=0
# Programs that said they are not available (77): not asked again.
declare -A BENCH_UNAVAILABLE=()

bench_say() {
    echo "[bench $(date +%H:%M:%S)] $*"
}

bench_iface_id() { printf '0B0E%04X' "$1"; }
bench_iface_ip() { echo "198.51.100.$((20 + $1))"; }

# bench_firmware LINES: the folder holding miravoone_02.zrn of LINES lines of
# 43 characters (made on first use); sets BENCH_FW_DIR and BENCH_FW_FILE.
bench_firmware() {
    local lines="$1"
    BENCH_FW_DIR="$BENCH_FIRMWARE_DIR/lines-$lines"
    BENCH_FW_FILE="$BENCH_FW_DIR/${BENCH_MODEL_FILE_PREFIX}_$BENCH_NEW_VERSION.zrn"
    if [ ! -s "$BENCH_FW_FILE" ]; then
        mkdir -p "$BENCH_FW_DIR"
        "$BENCH_PYTHON" "$BENCH_REPO/tests/support/makeFirmware.py" "$BENCH_FW_FILE" "$lines"
    fi
}

# ---------------------------------------------------------------- measuring
BENCH_TRACK_NAMES=()
BENCH_TRACK_PIDS=()
BENCH_TRACK_STRACE=()
BENCH_CPU_START=()
BENCH_CPU_END=()
BENCH_STRACE_PIDS=()

# bench_track NAME PID [nostrace]: PID's CPU time is measured over the upload
# window under NAME (in strace mode it is also traced, unless "nostrace").
bench_track() {
    echo "$1 $2 $(cat "/proc/$2/comm" 2>/dev/null || echo '(gone)')" >>"$GL_WORK/tracked.txt"
    BENCH_TRACK_NAMES+=("$1")
    BENCH_TRACK_PIDS+=("$2")
    if [ "${3:-}" = nostrace ]; then BENCH_TRACK_STRACE+=(0); else BENCH_TRACK_STRACE+=(1); fi
}

# bench_cpu_ticks PID: user + system time of every thread, in clock ticks.
bench_cpu_ticks() {
    local stat
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
    # Fields after the command name, which may hold spaces: state is the first.
    awk '{ print $12 + $13 }' <<<"${stat##*) }"
}

# bench_child_of PID COMM [SECONDS]: the PID of PID's child that runs COMM,
# once there is one (PID may first run other commands: the lab's exec helper
# checks the namespace before it becomes the command).
bench_child_of() {
    local parent="$1" comm="$2" seconds="${3:-20}" i child
    for ((i = 0; i < seconds * 10; i++)); do
        # shellcheck disable=SC2013 # one PID per word
        for child in $(cat /proc/"$parent"/task/*/children 2>/dev/null); do
            if [ "$(cat "/proc/$child/comm" 2>/dev/null)" = "$comm" ]; then
                echo "$child"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}

# bench_traced PID: some tracer is attached to PID.
bench_traced() {
    [ "$(awk '/^TracerPid:/ { print $2 }' "/proc/$1/status" 2>/dev/null)" != 0 ]
}

# bench_mark_start: the start of the upload window. Called by the contender
# right before it sets the upload going.
bench_mark_start() {
    local i pid
    if [ "$BENCH_MODE" = strace ]; then
        for i in "${!BENCH_TRACK_PIDS[@]}"; do
            [ "${BENCH_TRACK_STRACE[$i]}" = 1 ] || continue
            pid="${BENCH_TRACK_PIDS[$i]}"
            timeout -k 5 "$BENCH_RUN_SECONDS" strace -c -f -qq -p "$pid" \
                -o "$GL_WORK/strace-${BENCH_TRACK_NAMES[$i]}.txt" 2>"$GL_WORK/strace-${BENCH_TRACK_NAMES[$i]}.err" &
            BENCH_STRACE_PIDS+=("$!")
            GL_PIDS+=("$!")
            gl_wait 10 "strace on ${BENCH_TRACK_NAMES[$i]}" bench_traced "$pid" || return 1
        done
        sleep 0.5 # every thread attached
    fi
    BENCH_CPU_START=()
    for i in "${!BENCH_TRACK_PIDS[@]}"; do
        BENCH_CPU_START+=("$(bench_cpu_ticks "${BENCH_TRACK_PIDS[$i]}" || echo null)")
    done
    BENCH_T_START=$(date +%s.%N)
}

# bench_mark_end: the end of the upload window.
bench_mark_end() {
    local i pid
    BENCH_T_END=$(date +%s.%N)
    BENCH_CPU_END=()
    for i in "${!BENCH_TRACK_PIDS[@]}"; do
        BENCH_CPU_END+=("$(bench_cpu_ticks "${BENCH_TRACK_PIDS[$i]}" || echo null)")
    done
    for pid in "${BENCH_STRACE_PIDS[@]}"; do
        # strace writes its summary when it detaches at SIGINT.
        kill -INT "$pid" 2>/dev/null || true
    done
    for pid in "${BENCH_STRACE_PIDS[@]}"; do
        for i in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
}

# ---------------------------------------------------------------- X display
# bench_xvfb HEIGHT [WIDTH]: an Xvfb of WIDTH (default 1024) x HEIGHT for
# this run, as gl_xvfb starts one (see tests/e2e/guiLab.sh) but tall enough
# for every panel; exports
# DISPLAY, sets BENCH_XVFB_PID to the server's own PID (for its CPU time).
bench_xvfb() {
    local height="$1" width="${2:-1024}" n tries pid i
    n=$((100 + RANDOM % 400))
    for ((tries = 0; tries < 20; tries++, n++)); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        timeout -k 5 "$BENCH_RUN_SECONDS" Xvfb ":$n" -screen 0 "${width}x${height}x24" -nolisten tcp -noreset \
            >"$GL_WORK/xvfb.out" 2>&1 </dev/null &
        pid=$!
        export DISPLAY=":$n"
        for ((i = 0; i < 100; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            if gl_xvfb_owns "$pid" "$n" && gl_display_ok; then
                GL_PIDS+=("$pid")
                BENCH_XVFB_PID="$(tr -dc '0-9' <"/tmp/.X$n-lock")"
                return 0
            fi
            sleep 0.2
        done
        gl_stop "$pid" 2
    done
    echo "no free X display number found" >&2
    return 1
}

# bench_wait_for COMMAND...: runs COMMAND in the background and waits for
# it, so that a TERM or INT to the bench is handled at once (bash runs its
# traps only after a foreground command has ended); the command is stopped
# by PID with the rest of the run.
bench_wait_for() {
    "$@" &
    local pid=$!
    GL_PIDS+=("$pid")
    wait "$pid"
}

# ---------------------------------------------------------------- one run
# bench_begin_run KIND LINES: numbers the next run (three digits, in
# BENCH_RUN_SEQ), makes sure of its firmware of LINES lines, and gives it a
# lab name and a work folder ($BENCH_WORK/KIND-<seq>) of its own for guiLab.sh.
bench_begin_run() {
    BENCH_SEQ=$((BENCH_SEQ + 1))
    BENCH_RUN_SEQ=$(printf '%03d' "$BENCH_SEQ")
    bench_firmware "$2"
    GL_LAB="zrnb$$-$BENCH_RUN_SEQ"
    GL_WORK="$BENCH_WORK/$1-$BENCH_RUN_SEQ"
    GL_PIDS=()
    GL_LAB_UP=0
    mkdir -p "$GL_WORK"
}

# bench_run CONTENDER N LINES LABEL MODE: one run; its JSON file is
# $BENCH_RESULTS/<seq>.json. Returns 0 when it passed, 77 when the contender
# is not available, 1 otherwise.
bench_run() {
    local contender="$1" n="$2" lines="$3" label="$4" mode="$5"
    bench_begin_run run "$lines"
    local seq="$BENCH_RUN_SEQ"
    local json="$BENCH_RESULTS/$seq.json"
    BENCH_MODE="$mode"
    BENCH_TRACK_NAMES=()
    BENCH_TRACK_PIDS=()
    BENCH_TRACK_STRACE=()
    BENCH_CPU_START=()
    BENCH_CPU_END=()
    BENCH_STRACE_PIDS=()
    BENCH_T_START=""
    BENCH_T_END=""
    # Bounds, far above what a working run takes (an upload that stops is
    # caught sooner: follow.py gives up when nothing arrives for 15 s):
    # the upload at 10 lines a second for each interface, plus set-up and
    # the end. Nothing of the run lives longer.
    BENCH_UPLOAD_SECONDS=$((120 + lines / 10))
    BENCH_RUN_SECONDS=$((BENCH_UPLOAD_SECONDS + 180))
    unset DISPLAY

    local status=0 transcript="$GL_WORK/transcript.jsonl" i emulated=()
    if [ -n "${BENCH_UNAVAILABLE[$contender]:-}" ]; then
        bench_write_json "$json" "$contender" "$n" "$lines" "$label" "$mode" 77 "$transcript"
        return 77
    fi
    bench_say "run $seq: $contender, $n interface(s), $lines lines, $mode ($label)"
    for ((i = 1; i <= n; i++)); do
        emulated+=("id=$(bench_iface_id "$i"),model=0,version=$BENCH_OLD_VERSION,ip=$(bench_iface_ip "$i")")
    done
    local addrs=()
    for ((i = 1; i <= n; i++)); do addrs+=("$(bench_iface_ip "$i")"); done

    if ! gl_up "${addrs[@]}" >"$GL_WORK/lab.out" 2>&1; then
        bench_say "run $seq: the lab could not be built: $(tail -1 "$GL_WORK/lab.out")"
        status=1
    elif ! gl_emulator emu "$transcript" "$BENCH_RUN_SECONDS" "${emulated[@]}"; then
        bench_say "run $seq: zrn-emulator did not start: $(tail -1 "$GL_WORK/emu.out")"
        status=1
    else
        local emulator="$GL_BG_PID"
        bench_track zrn-emulator "$emulator"
        "contender_$contender" "$n" || status=$?
        if [ "$status" = 0 ] && [ -z "$BENCH_T_START" ]; then
            bench_say "run $seq: contender_$contender never called bench_mark_start"
            status=1
        fi
        if [ "$status" = 0 ]; then
            local watch=()
            for i in "${!BENCH_TRACK_PIDS[@]}"; do watch+=(--pid "${BENCH_TRACK_PIDS[$i]}"); done
            bench_wait_for "$BENCH_PYTHON" "$BENCH_LIB/follow.py" "$transcript" "$n" \
                --timeout "$BENCH_UPLOAD_SECONDS" "${watch[@]}" >"$GL_WORK/follow.out" 2>&1 || status=1
            bench_mark_end
            bench_say "run $seq: $(tail -1 "$GL_WORK/follow.out")"
        fi
    fi
    if [ "$status" != 0 ] && [ "$status" != 77 ]; then
        bench_say "run $seq: FAILED; what the run left:"
        local f
        for f in "$GL_WORK"/*.out "$GL_WORK"/log.txt; do
            [ -s "$f" ] || continue
            echo "--- $(basename "$f") (last lines)"
            tail -n 8 "$f"
        done
    fi
    gl_cleanup >/dev/null 2>&1 || true
    unset DISPLAY
    [ "$status" = 77 ] && BENCH_UNAVAILABLE[$contender]=1

    bench_write_json "$json" "$contender" "$n" "$lines" "$label" "$mode" "$status" "$transcript"
    if [ "$status" = 0 ]; then
        if bench_wait_for "$BENCH_PYTHON" "$BENCH_LIB/analyze.py" "$json" >"$GL_WORK/analyze.out" 2>&1; then
            bench_say "run $seq: transcript checked: $("$BENCH_PYTHON" "$BENCH_LIB/report.py" --one "$json")"
        else
            status=1
            bench_say "run $seq: FAILED the transcript check:"
            head -n 20 "$GL_WORK/analyze.out"
        fi
    fi
    if [ "${BENCH_KEEP_WORK:-0}" != 1 ]; then
        rm -f "$transcript" # the large file; the rest of the folder is small
    fi
    return "$status"
}

# bench_write_json FILE ...: what the run was and what was read during it.
bench_write_json() {
    local file="$1" contender="$2" n="$3" lines="$4" label="$5" mode="$6" status="$7" transcript="$8"
    local i sep
    {
        printf '{\n "contender": "%s",\n "n": %d,\n "lines": %d,\n "label": "%s",\n "mode": "%s",\n' \
            "$contender" "$n" "$lines" "$label" "$mode"
        printf ' "ok": false,\n "status": %d,\n "work": "%s",\n' "$status" "$GL_WORK"
        printf ' "transcript": "%s",\n "firmware": "%s",\n "version": "%s",\n "host": "%s",\n' \
            "$transcript" "$BENCH_FW_FILE" "$BENCH_NEW_VERSION" "$GL_HOST_ADDR"
        printf ' "emulator_out": "%s",\n' "$GL_WORK/emu.out"
        printf ' "window_seconds": %s,\n' \
            "$(awk -v a="${BENCH_T_START:-0}" -v b="${BENCH_T_END:-0}" 'BEGIN { printf "%.3f", (a > 0 && b > 0) ? b - a : 0 }')"
        printf ' "ifaces": ['
        sep=""
        for ((i = 1; i <= n; i++)); do
            printf '%s{"id": "%s", "ip": "%s"}' "$sep" "$(bench_iface_id "$i")" "$(bench_iface_ip "$i")"
            sep=", "
        done
        printf '],\n "cpu": {'
        sep=""
        for i in "${!BENCH_TRACK_NAMES[@]}"; do
            printf '%s"%s": {"start": %s, "end": %s}' "$sep" "${BENCH_TRACK_NAMES[$i]}" \
                "${BENCH_CPU_START[$i]:-null}" "${BENCH_CPU_END[$i]:-null}"
            sep=", "
        done
        printf '},\n "strace": {'
        sep=""
        if [ "$mode" = strace ]; then
            for i in "${!BENCH_TRACK_NAMES[@]}"; do
                [ "${BENCH_TRACK_STRACE[$i]}" = 1 ] || continue
                printf '%s"%s": "%s"' "$sep" "${BENCH_TRACK_NAMES[$i]}" "$GL_WORK/strace-${BENCH_TRACK_NAMES[$i]}.txt"
                sep=", "
            done
        fi
        printf '}\n}\n'
    } >"$file"
}
