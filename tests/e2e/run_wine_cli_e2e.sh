#!/usr/bin/env bash
# run_wine_cli_e2e.sh: zornflash-cli.exe, the Windows build, under wine64
# inside a network namespace lab, against the Linux emulated interfaces and
# a local firmware web server (no display). Needs root.
#
#   run_wine_cli_e2e.sh <zornflash-cli.exe> <zrn-emulator> [--ctrl-c]
#
# The program runs with a wine prefix of the lab's own whose wineserver runs
# in the lab's host namespace (tests/e2e/wineLab.sh: wine creates the
# program's sockets there), with Windows paths (Z:\...) for the firmware
# folder and the journal, and --lang en.
#
# 1. download from the lab's web server writes every listed file, whole.
# 2. discover --json lists exactly the emulated interfaces (both models)
#    and sends nothing but discovery pings.
# 3. update --all-outdated over five interfaces (two outdated, two current,
#    one newer): the two outdated ones get their files byte for byte
#    (transcripts) and are verified, the other three receive nothing but
#    pings; the journal has its header and two rows, CR LF, matching the
#    wire; exit 0.
# 4. doctor: no finding (exit 0) on a clean lab; an interface outside the
#    host's network and two interfaces on one address give their findings
#    (exit 1), pings only; no interface at all is the finding no-answer with
#    the lab's adapter named.
# 5. Port 13724 held by another socket of the lab's host: exit 3, the error
#    text on stderr, nothing sent.
#
# With --ctrl-c, only Ctrl-C in the middle of an upload (its own CTest,
# e2e_wine_cli_ctrl_c), expecting each time: opUnlock after the lines and no
# opDoneAndUnlock, the emulator ending with the interface unlocked, the
# journal row "cancelled", exit 130. Three times with the program's output
# redirected to files (SIGINT to its process, which wine turns into the
# CTRL_C_EVENT of a program without a console), once typed in a terminal
# (tmux; wine gives the program a console, conhost.exe, on that terminal).
# Any of the four that goes otherwise fails the run.
#
# Exit status 77 (skipped) without root, the network tools, wine64 or the
# Windows build.
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
# shellcheck source=tests/e2e/wineLab.sh
source "$GL_HERE/wineLab.sh"
if [ $# -lt 2 ] || [ $# -gt 3 ] || { [ $# -eq 3 ] && [ "$3" != --ctrl-c ]; }; then
    gl_usage "<zornflash-cli.exe> <zrn-emulator> [--ctrl-c]"
fi
CLI="$(readlink -m "$1")"
GL_EMULATOR="$(readlink -f "$2")"
CTRL_C=0
[ "${3:-}" = --ctrl-c ] && CTRL_C=1
gl_needs "${GL_CLI_TOOLS[@]}" cmp
wl_preflight "$GL_TEST_NAME" "$CLI"
[ "$CTRL_C" = 0 ] || gl_needs tmux
gl_begin zrnw zrn-wine-cli '*.out' '*.err' '*.screen' 'wine-setup.log'
# shellcheck source=tests/e2e/cliScenes.sh
source "$GL_HERE/cliScenes.sh"
gl_texts en

# cli NAME ARGS...: zornflash-cli.exe in the lab under wine, in English,
# bounded to 120 s; NAME.raw is its stdout as written, NAME.out the same
# with the line ends of Linux, NAME.err its stderr. Sets RC.
cli() {
    local name="$1"
    shift
    wl_run "$name" 120 "$CLI" "$@" --lang en
    RC=$WL_RC
    mv "$GL_WORK/$name.out" "$GL_WORK/$name.raw"
    tr -d '\r' <"$GL_WORK/$name.raw" >"$GL_WORK/$name.out"
    sed -i 's/\r$//' "$GL_WORK/$name.err"
    [ "$RC" != 125 ] || fail "$name: refused to start wine (see above)"
}

# port_free: no socket of the lab's host namespace on UDP port 13724.
port_free() {
    [ -z "$(bash "$GL_NETLAB" exec "$GL_LAB" host ss -Hlun 'sport = :13724')" ]
}

# interrupt_upload HOW ID: an update of one interface (ID, at .21) with a
# firmware file of 200,000 lines, Ctrl-C once its line 200 is out, then the
# outcome checked; HOW is "signal" (output to files, SIGINT to the
# program's process) or "console" (in a terminal of tmux, Ctrl-C typed
# there). Sets PROBLEMS to what was wrong (empty: all well).
interrupt_upload() {
    local how="$1" id="$2" big="$GL_WORK/big" pid="" session="" i rc=0 status
    mkdir -p "$big"
    [ -f "$big/miravoone_14.zrn" ] || python3 "$GL_SUPPORT/makeFirmware.py" "$big/miravoone_14.zrn" 200000
    gl_emulator "emu-$id" "$GL_WORK/t-$id.jsonl" 120 "id=$id,model=0,version=10,ip=198.51.100.21" ||
        fail "Ctrl-C ($how): the emulator did not start"
    local emu=$GL_BG_PID
    local args=(update --ip 198.51.100.21 --seconds 2 --lang en --firmware-dir "$(wl_winpath "$big")"
        --journal "$(wl_winpath "$journal")")
    if [ "$how" = signal ]; then
        wl_bg "interrupt-$how" "$CLI" "${args[@]}" || fail "refused to start wine"
        pid=$WL_PID
    else
        wl_command "$CLI" "${args[@]}" || fail "refused to start wine"
        status="$GL_WORK/interrupt-$how.status"
        # The terminal's own shell: the program, then its status in a file.
        { printf '%q ' timeout --foreground -k 5 150 "${WL_COMMAND[@]}"; echo "; echo \$? >$status"; } >"$GL_WORK/interrupt-$how.sh"
        # A tmux server of its own, its socket in the work folder.
        session="$GL_WORK/tmux.socket"
        TERM=xterm tmux -S "$session" new-session -d -s console -x 200 -y 50 "bash $GL_WORK/interrupt-$how.sh" ||
            fail "Ctrl-C ($how): tmux did not start"
    fi
    if ! gl_wait 90 "the upload to have begun" grep -q '"line":200' "$GL_WORK/t-$id.jsonl"; then
        [ -z "$session" ] || tmux -S "$session" capture-pane -p -t console >"$GL_WORK/interrupt-$how.screen" 2>&1 || true
        fail "Ctrl-C ($how): the upload did not begin"
    fi
    if [ "$how" = signal ]; then
        kill -INT "$pid"
    else
        tmux -S "$session" send-keys -t console C-c
    fi
    for ((i = 0; i < 150; i++)); do
        if [ "$how" = signal ]; then kill -0 "$pid" 2>/dev/null || break; else [ ! -s "$status" ] || break; fi
        sleep 0.1
    done
    if [ "$how" = signal ]; then
        if kill -0 "$pid" 2>/dev/null; then rc="still running 15 s after Ctrl-C"; gl_stop "$pid" 5; else wait "$pid" || rc=$?; fi
    else
        tmux -S "$session" capture-pane -p -t console >"$GL_WORK/interrupt-$how.screen" 2>/dev/null || true
        if [ -s "$status" ]; then rc="$(cat "$status")"; else rc="still running 15 s after Ctrl-C"; fi
        tmux -S "$session" kill-server 2>/dev/null || true
    fi
    sleep 0.5
    gl_stop "$emu"
    # A program that had to be stopped leaves its socket to the wineserver
    # for a while: the next run waits until port 13724 is free again.
    local t0=$SECONDS
    gl_wait 60 "port 13724 to be free in the lab's host namespace" port_free ||
        fail "Ctrl-C ($how): port 13724 still held 60 s after the program ended"
    [ $((SECONDS - t0)) -lt 2 ] || gl_say "Ctrl-C ($how): port 13724 free again $((SECONDS - t0)) s after the program ended"
    PROBLEMS=()
    [ "$rc" = 130 ] || PROBLEMS+=("exit code $rc, expected 130")
    gl_unlocked_mid_upload "$GL_WORK/t-$id.jsonl" "$id" ||
        PROBLEMS+=("no opUnlock after the lines, or an opDoneAndUnlock")
    grep -q "^$id .*state=unlocked" "$GL_WORK/emu-$id.out" || PROBLEMS+=("the emulator did not end with $id unlocked")
    grep -q ",$id,MIRAVO ONE,10,14,miravoone_14.zrn,.*,cancelled," "$journal" 2>/dev/null ||
        PROBLEMS+=("no cancelled journal row of $id")
}

gl_up 198.51.100.21 198.51.100.22 198.51.100.23 198.51.100.24 198.51.100.25 198.51.100.26 203.0.113.5
wl_up || fail "the wine prefix of the lab could not be set up"
gl_say "wine prefix ready, its wineserver (PID $WL_SERVER_PID) in $GL_LAB-host"

fw="$GL_WORK/firmware"
journal="$GL_WORK/journal.csv"

if [ "$CTRL_C" = 1 ]; then
    failed=()
    n=0
    for how in signal signal signal console; do
        n=$((n + 1))
        interrupt_upload "$how" "4D1A003$n"
        if [ "${#PROBLEMS[@]}" -gt 0 ]; then
            failed+=("$how")
            printf 'run_wine_cli_e2e.sh: Ctrl-C %d (%s): %s\n' "$n" "$how" "${PROBLEMS[*]}" >&2
        else
            gl_say "Ctrl-C $n ($how): opUnlock sent, unlocked, journal row cancelled, exit 130"
        fi
    done
    if [ "${#failed[@]}" -gt 0 ]; then
        fail "Ctrl-C did not end as expected in ${#failed[@]} of $n runs (${failed[*]})"
    fi
    echo "run_wine_cli_e2e.sh: Ctrl-C: all checks passed in $(gl_elapsed)s"
    exit 0
fi

# ---- 1. download
cs_download cli "$fw" "$(wl_winpath "$fw")"
gl_say "download: 3 files written whole into a Windows path"

# ---- 2. discover
cs_discover cli 2 90 "$(wl_winpath "$fw")"

# ---- 3. update --all-outdated
cs_update_all cli 3 120 "$(wl_winpath "$fw")" "$(wl_winpath "$journal")"
gl_stop "$CS_EMU"
# The two uploads, judged by what the emulated interfaces received.
while read -r id ip file version; do
    gl_check upload "$GL_WORK/t3.jsonl" --iface "$id" --ip "$ip" --host "$GL_HOST_ADDR" \
        --file "$fw/$file" --version "$version" --not-relocked || fail "the upload to $id"
    gl_check wire "$GL_WORK/t3.jsonl" --iface "$id" --file "$fw/$file" >/dev/null ||
        fail "the upload to $id: not whole, once and in order"
done <<'EOF'
4D1A0011 198.51.100.21 miravoone_12.zrn 12
4D1A0012 198.51.100.22 miravotwo_09.zrn 09
EOF
gl_pings_only "$GL_WORK/t3.jsonl" update 4D1A0013 4D1A0014 4D1A0015
[ -f "$journal" ] || fail "no journal at $(wl_winpath "$journal")"
gl_check journal "$GL_WORK/t3.jsonl" "$journal" --firmware-dir "$fw" || fail "the journal does not match the wire"
if [ "$(grep -c ',verified,' "$journal")" != 2 ] || [ "$(wc -l <"$journal")" != 3 ]; then
    fail "journal: $(cat "$journal")"
fi
head -1 "$journal" | grep -q '^start,end,ip,id,model,version_before,version_sent,file,sha256,lines,result,seconds' ||
    fail "journal header"
[ "$(grep -c $'\r$' "$journal")" = 3 ] || fail "journal: not every row ends in CR LF"
gl_say "update --all-outdated: two uploads byte for byte and verified, the journal's rows match the wire"

# ---- 4. doctor
cs_doctor cli 4 5
cli doctor-silent doctor --json --seconds 1
gl_expect_rc 1 "doctor with no interface answering"
grep -q '"event":"finding","kind":"no-answer","ip":"","id":"","text":"WARNING! No interface answered within 1 s (adapters listened on: 198.51.100.1/24)' \
    "$GL_WORK/doctor-silent.out" || fail "no no-answer finding naming the lab's adapter: $(cat "$GL_WORK/doctor-silent.out")"
gl_say "doctor: no finding on a clean lab; outside-networks and address-conflict; no-answer names 198.51.100.1/24"

# ---- 5. port 13724 held
cs_port_held cli 7 "^zornflash-cli: UDP port 13724 is held by another program, perhaps another Zornflash"

echo "run_wine_cli_e2e.sh: all checks passed in $(gl_elapsed)s"
