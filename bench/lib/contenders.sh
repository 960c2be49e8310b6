# shellcheck shell=bash
# bench/lib/contenders.sh: the host programs the bench measures, one function
# each. Sourced by bench/run.sh after bench/lib/common.sh.
#
# contender_NAME N is called inside a fresh lab whose N emulated interfaces
# (IDs bench_iface_id 1..N, addresses bench_iface_ip 1..N, all MIRAVO ONE at
# version 01) already listen; the firmware folder $BENCH_FW_DIR holds
# miravoone_02.zrn ($BENCH_FW_FILE). It must
#   - start its program inside the lab's host namespace (gl_bg NAME host ...,
#     which records the PID so the run stops it), bounded by
#     $BENCH_RUN_SECONDS;
#   - register each process whose CPU time counts: bench_track LABEL PID;
#   - call bench_mark_start right before the upload of all N interfaces
#     starts, and then set it going (a program that starts uploading on its
#     own calls bench_mark_start right before it starts the program);
# and return 0, or 77 when the program is not available (the run is then
# reported as not run), or 1 on a failure. The run then waits for the N
# uploads, takes the CPU readings and checks the transcript.
#
# To add a program: write contender_NAME here and add NAME and its column
# title to BENCH_CONTENDERS / BENCH_TITLES in bench/run.sh.

# bench_at_least N REGEX FILE: FILE has at least N lines matching REGEX.
bench_at_least() {
    [ "$(grep -c -- "$2" "$3" 2>/dev/null)" -ge "$1" ]
}

# The raw reference host (bench/refhost.c): discovers, locks, prints "ready",
# uploads at SIGUSR1.
contender_ref() {
    local n="$1"
    gl_bg refhost host "$BENCH_REFHOST" --count "$n" --firmware "$BENCH_FW_FILE" --version "$BENCH_NEW_VERSION" \
        --wait-go --linger --duration "$BENCH_RUN_SECONDS"
    local pid="$GL_BG_PID"
    bench_track refhost "$pid"
    gl_wait 60 "refhost to lock every interface" grep -q '^refhost: ready' "$GL_WORK/refhost.out" || return 1
    bench_mark_start || return 1
    kill -USR1 "$pid"
}

# bench_gui_choose_adapter LOG: answers zornflash's adapter dialog with Enter
# (every local address) and waits until LOG says so.
bench_gui_choose_adapter() {
    local log="$1" dialog _
    gl_wait 30 "the adapter dialog" gl_has_window "^Network adapters$" || return 1
    dialog="$(gl_windows "^Network adapters$" | head -1)"
    for _ in 1 2 3; do
        gl_key "$dialog" Return >/dev/null 2>&1 || true
        gl_wait 5 "the adapter choice" grep -qxF "Selected network adapter: 0.0.0.0" "$log" && return 0
    done
    return 1
}

# zornflash, the Qt Widgets program, under a tall Xvfb: the adapter dialog is
# answered with Enter (every local address), and once every panel shows its
# Start button, bench/zrn-press presses all of them through XTest in one
# burst. The window is made tall for that, and given its normal size back
# right after, so the upload is drawn as in a normal window
# (BENCH_KEEP_TALL=1 keeps it tall).
contender_gui() {
    local n="$1"
    [ -x "$BENCH_ZORNFLASH" ] || return 77
    # Toolbar, panels, log and some room.
    bench_xvfb $((26 + n * 111 + 150 + 100 > 768 ? 26 + n * 111 + 150 + 100 : 768)) || return 1
    bench_track Xvfb "$BENCH_XVFB_PID" nostrace
    local home="$GL_WORK/home" log="$GL_WORK/log.txt"
    gl_home "$home" en
    gl_zornflash zornflash "$home" "$BENCH_RUN_SECONDS" --firmware-dir "$BENCH_FW_DIR" --log-file "$log"
    local pid
    pid="$(bench_child_of "$GL_BG_PID" zornflash)" || { echo "zornflash did not start" >&2; return 1; }
    bench_track zornflash "$pid"

    bench_gui_choose_adapter "$log" || return 1
    gl_wait 60 "$n interfaces found" bench_at_least "$n" '^New interface found: ' "$log" || return 1
    gl_wait 60 "$n interfaces locked" bench_at_least "$n" '"op":"opLock".*"granted":"now"' \
        "$GL_WORK/transcript.jsonl" || return 1

    local window
    window="$(gl_windows '^Korvane ZRN \(Zornflash\) 1\.1$' | head -1)"
    [ -n "$window" ] || { echo "no main window" >&2; return 1; }
    # Tall window, every Start button shown; then the press alone.
    "$BENCH_PRESS" --window "$window" --count "$n" --tall --timeout 60 --no-press \
        >"$GL_WORK/press-ready.out" 2>&1 || { cat "$GL_WORK/press-ready.out"; return 1; }
    local restore=() size
    size="$(sed -n 's/.* (was \([0-9]*x[0-9]*\) at .*/\1/p' "$GL_WORK/press-ready.out")"
    [ -n "$size" ] && [ "${BENCH_KEEP_TALL:-0}" != 1 ] && restore=(--restore "$size")
    bench_mark_start || return 1
    "$BENCH_PRESS" --window "$window" --count "$n" --timeout 10 --verify 10 "${restore[@]}" \
        >"$GL_WORK/press.out" 2>&1 || { cat "$GL_WORK/press.out"; return 1; }
}

# zornflash-cli update --all-outdated: the command-line program discovers
# for 2 s, locks every interface and uploads to all of them at once, on its
# own; the upload window (CPU readings, strace) starts with the program, so
# its discovery and locks count too (a few milliseconds of CPU; the lines per
# second come from the transcript and are not affected).
contender_cli() {
    local n="$1"
    [ -n "${BENCH_ZORNFLASH_CLI:-}" ] && [ -x "$BENCH_ZORNFLASH_CLI" ] || return 77
    local home="$GL_WORK/home"
    gl_home "$home" en
    gl_bg cli host timeout -k 5 "$BENCH_RUN_SECONDS" env -i PATH="$PATH" HOME="$home" \
        XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" LANG=C.UTF-8 \
        "$BENCH_ZORNFLASH_CLI" update --all-outdated --seconds 2 --verify-seconds 20 \
        --firmware-dir "$BENCH_FW_DIR" --journal "$GL_WORK/journal.csv" --log-file "$GL_WORK/log.txt"
    local pid
    pid="$(bench_child_of "$GL_BG_PID" zornflash-cli)" || { echo "zornflash-cli did not start" >&2; return 1; }
    bench_track zornflash-cli "$pid"
    bench_mark_start || return 1
}
