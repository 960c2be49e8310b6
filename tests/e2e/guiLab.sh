# guiLab.sh: shell functions shared by the end-to-end test, the screenshot
# run and the demo: a namespace lab (tests/support/netlab.sh) with emulated
# interfaces and a firmware web server, an X display, and zornflash started
# inside the lab. Source it from bash after setting:
#
#   GL_LAB    lab name, unique per run (zrne$$, zrnd$$, ...)
#   GL_WORK   a private temporary folder for files, logs and transcripts
#
# Addresses (TEST-NET-2, inside the lab only):
#   host namespace   zrn0 198.51.100.1/24      zornflash
#   ifs namespace    zrn0 198.51.100.20/24     the firmware web server
#                    and 198.51.100.21 ... .29  emulated interfaces
#
# Every process started here is recorded in GL_PIDS and stops by itself
# (a duration or timeout); gl_cleanup ends them by PID and removes the lab by
# name. Nothing here ever runs zornflash or the emulator outside the lab.
# The test scripts source it through e2ePreamble.sh, which adds what only
# the tests share (their first lines, their checks).

GL_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/e2e/e2eTexts.sh
source "$GL_HERE/e2eTexts.sh"
GL_SUPPORT="$(cd "$GL_HERE/../support" && pwd)"
GL_NETLAB="$GL_SUPPORT/netlab.sh"
GL_HOST_ADDR=198.51.100.1
GL_SERVER_ADDR=198.51.100.20
GL_PIDS=()
GL_T0=$(date +%s.%N)
GL_LAB_UP=0

# gl_preflight SCRIPT TOOL...: ends the test as skipped (exit status 77) unless
# it runs as root, which the lab's namespaces need, with every TOOL at hand.
gl_preflight() {
    local script="$1" tool
    shift
    if [ "$(id -u)" -ne 0 ]; then
        echo "$script: needs root to build network namespaces; skipped" >&2
        exit 77
    fi
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$script: $tool is missing (scripts/install-deps.sh installs it); skipped" >&2
            exit 77
        fi
    done
}

gl_elapsed() {
    awk -v a="$GL_T0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'
}

gl_say() {
    echo "[$(gl_elapsed)s] $*"
}

# gl_bg NAME NAMESPACE COMMAND...: starts COMMAND in the lab namespace
# (host, ifs) in the background, output in $GL_WORK/NAME.out; its PID (the
# command's own: netlab.sh and ip netns exec replace themselves) in GL_BG_PID.
gl_bg() {
    local name="$1" ns="$2"
    shift 2
    bash "$GL_NETLAB" exec "$GL_LAB" "$ns" "$@" >"$GL_WORK/$name.out" 2>&1 </dev/null &
    GL_BG_PID=$!
    GL_PIDS+=("$GL_BG_PID")
}

# gl_wait SECONDS DESCRIPTION COMMAND...: polls COMMAND every 0.2 s until it
# succeeds; returns 1 after SECONDS.
gl_wait() {
    local seconds="$1" what="$2"
    shift 2
    local deadline
    deadline=$(awk -v n="$(date +%s.%N)" -v s="$seconds" 'BEGIN { printf "%.3f", n + s }')
    while :; do
        if "$@" >/dev/null 2>&1; then
            return 0
        fi
        if awk -v n="$(date +%s.%N)" -v d="$deadline" 'BEGIN { exit !(n > d) }'; then
            echo "gave up after ${seconds}s waiting for: $what" >&2
            return 1
        fi
        sleep 0.2
    done
}

# gl_up [EXTRA_IFACE_ADDR ...]: builds the lab; the extra addresses (without
# prefix) go on the ifs namespace's adapter next to the server's.
gl_up() {
    local addrs=("$GL_SERVER_ADDR/24") a
    for a in "$@"; do addrs+=("$a/24"); done
    bash "$GL_NETLAB" up "$GL_LAB" "$GL_HOST_ADDR/24" "${addrs[@]}"
    GL_LAB_UP=1
}

# gl_xvfb [SECONDS]: starts an Xvfb (GL_SCREEN, 1024x768x24 unless set; no TCP) and exports
# DISPLAY. It runs in the caller's namespace on a display number that no
# other server uses there: an X server started inside a network namespace
# does not see the abstract sockets of the servers outside, would take their
# display number and unlink their socket file. Clients inside the lab reach
# it through its socket file in /tmp/.X11-unix.
gl_xvfb() {
    local seconds="${1:-600}" n tries pid i
    n=$((100 + RANDOM % 400))
    for ((tries = 0; tries < 20; tries++, n++)); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        timeout -k 5 "$seconds" Xvfb ":$n" -screen 0 "${GL_SCREEN:-1024x768x24}" -nolisten tcp -noreset \
            >"$GL_WORK/xvfb.out" 2>&1 </dev/null &
        pid=$!
        export DISPLAY=":$n"
        for ((i = 0; i < 100; i++)); do
            kill -0 "$pid" 2>/dev/null || break # display taken meanwhile: Xvfb has given up
            if gl_xvfb_owns "$pid" "$n" && gl_display_ok; then
                GL_PIDS+=("$pid")
                return 0
            fi
            sleep 0.2
        done
        gl_stop "$pid" 2
    done
    echo "no free X display number found" >&2
    return 1
}

# gl_xvfb_owns PID N: display N's lock file names the Xvfb that PID (its
# timeout wrapper) started.
gl_xvfb_owns() {
    local owner
    owner="$(tr -dc '0-9' 2>/dev/null <"/tmp/.X$2-lock")" || return 1
    [ -n "$owner" ] && [ "$(awk '/^PPid:/ { print $2 }' "/proc/$owner/status" 2>/dev/null)" = "$1" ]
}

gl_display_ok() {
    timeout 5 xdotool getmouselocation >/dev/null 2>&1
}

# gl_make_site DIR: the firmware web server's tree, one folder per model.
# Each further argument is MODELFOLDER/NAME:LINES[:options for makeFirmware.py].
gl_make_site() {
    local dir="$1"
    shift
    local entry folder name rest lines opts
    for entry in "$@"; do
        folder="${entry%%/*}"
        rest="${entry#*/}"
        name="${rest%%:*}"
        rest="${rest#*:}"
        lines="${rest%%:*}"
        opts=""
        [[ "$rest" == *:* ]] && opts="${rest#*:}"
        mkdir -p "$dir/$folder"
        # shellcheck disable=SC2086
        python3 "$GL_SUPPORT/makeFirmware.py" "$dir/$folder/$name" "$lines" $opts
    done
}

# gl_server ROOT [SECONDS]: serves ROOT (tree of gl_make_site) on
# GL_SERVER_ADDR inside the ifs namespace; sets GL_SERVER_URL.
gl_server() {
    local root="$1" seconds="${2:-600}"
    gl_bg http ifs python3 "$GL_SUPPORT/firmwareServer.py" --root "$root" --bind "$GL_SERVER_ADDR" \
        --duration "$seconds" --request-log "$GL_WORK/http-requests.log"
    gl_wait 20 "the firmware web server" grep -q '^PORT [0-9]' "$GL_WORK/http.out" || return 1
    GL_SERVER_URL="http://$GL_SERVER_ADDR:$(awk '/^PORT/ { print $2; exit }' "$GL_WORK/http.out")"
}

# gl_emulator NAME TRANSCRIPT SECONDS IFACE_SPEC...: zrn-emulator in the ifs
# namespace ($GL_EMULATOR); GL_BG_PID is its PID, its stdout $GL_WORK/NAME.out.
gl_emulator() {
    local name="$1" transcript="$2" seconds="$3"
    shift 3
    local args=() entry
    for entry in "$@"; do args+=(--iface "$entry"); done
    gl_bg "$name" ifs "$GL_EMULATOR" --duration "$seconds" --transcript "$transcript" "${args[@]}"
    local pid="$GL_BG_PID"
    gl_wait 20 "zrn-emulator $name to listen" grep -q '^zrn-emulator: ready' "$GL_WORK/$name.out" || return 1
    GL_BG_PID="$pid"
}

# gl_impair DIR ARGS...: zrn-impair ($GL_IMPAIR) with ARGS in place of the
# lab's bridge (netlab.sh impair), in the background, its output in
# DIR/impair.out; waits up to 20 s for it to forward (returns 1 otherwise).
# GL_BG_PID is its PID.
gl_impair() {
    local dir="$1"
    shift
    bash "$GL_NETLAB" impair "$GL_LAB" "$GL_IMPAIR" "$@" >"$dir/impair.out" 2>&1 </dev/null &
    local pid=$!
    GL_PIDS+=("$pid")
    gl_wait 20 "zrn-impair to forward" grep -q '^zrn-impair: ready' "$dir/impair.out" || return 1
    GL_BG_PID="$pid"
}

# gl_home DIR [LANG]: a clean home for the program; LANG en or pt-br writes
# the stored language, none leaves it unset (Portuguese).
gl_home() {
    local dir="$1" lang="${2:-}"
    mkdir -p "$dir/.config/KORVANE" "$dir/run"
    chmod 700 "$dir/run"
    if [ -n "$lang" ]; then
        printf '[General]\nlang=%s\n' "$lang" >"$dir/.config/KORVANE/ZRN.conf"
    fi
}

# gl_zornflash NAME HOME SECONDS ARGS...: $GL_ZORNFLASH in the host
# namespace on $DISPLAY with the clean HOME; GL_BG_PID is the PID of its
# timeout wrapper (TERM to it ends the program).
gl_zornflash() {
    local name="$1" home="$2" seconds="$3"
    shift 3
    local xauth=()
    [ -n "${XAUTHORITY:-}" ] && xauth=("XAUTHORITY=$XAUTHORITY")
    gl_bg "$name" host timeout -k 5 "$seconds" env -i PATH="$PATH" DISPLAY="$DISPLAY" "${xauth[@]}" \
        HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" \
        LANG=C.UTF-8 QT_QPA_PLATFORM=xcb "$GL_ZORNFLASH" "$@"
}

# gl_cli_home DIR: a clean home in English (gl_home DIR en) for $GL_CLI
# (zornflash-cli), and GL_CLI_ENV, the words (env -i ...) that run a
# command with it.
gl_cli_home() {
    gl_home "$1" en
    GL_CLI_ENV=(env -i PATH="$PATH" HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_DATA_HOME="$1/.local/share"
        LANG=C.UTF-8)
}

# gl_cli NAME ARGS...: $GL_CLI ARGS in the lab's host namespace with the
# home of gl_cli_home, stdout in $GL_CLI_DIR/NAME.out and stderr in NAME.err
# (GL_CLI_DIR: GL_WORK unless set), bounded to GL_CLI_SECONDS (120 unless
# set). Sets RC.
# shellcheck disable=SC2034 # RC is read by the caller
gl_cli() {
    local name="$1" dir="${GL_CLI_DIR:-$GL_WORK}"
    shift
    RC=0
    timeout -k 5 "${GL_CLI_SECONDS:-120}" bash "$GL_NETLAB" exec "$GL_LAB" host "${GL_CLI_ENV[@]}" "$GL_CLI" "$@" \
        >"$dir/$name.out" 2>"$dir/$name.err" </dev/null || RC=$?
}

# gl_hold_port SECONDS: a socket of the lab's host namespace holds UDP port
# 13724 for SECONDS, and says "held" in $GL_WORK/holder.out once it does;
# GL_BG_PID is its PID.
gl_hold_port() {
    gl_bg holder host python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 13724))
print("held", flush=True)
time.sleep(float(sys.argv[1]))
' "$1"
}

# gl_program_pid WRAPPER: the PID of the process that a timeout wrapper
# (such as gl_zornflash's) started; returns 1 without one.
gl_program_pid() {
    local pid
    pid="$(ps -o pid= --ppid "$1" | tr -d ' ' | head -1)"
    [ -n "$pid" ] && echo "$pid"
}

# gl_ended PID: the process has ended.
gl_ended() {
    ! kill -0 "$1" 2>/dev/null
}

# gl_windows REGEX: visible windows whose name matches REGEX, one ID a line.
gl_windows() {
    timeout 10 xdotool search --onlyvisible --name "$1" 2>/dev/null || true
}

gl_has_window() {
    [ -n "$(gl_windows "$1")" ]
}

gl_no_window() {
    ! gl_has_window "$1"
}

# gl_window REGEX: the first of gl_windows REGEX.
gl_window() {
    gl_windows "$1" | head -1
}

# gl_await_window SECONDS WHAT REGEX: waits up to SECONDS for a window
# matching REGEX (gl_wait, WHAT in its message), then prints the first of
# them; returns 1 when none came.
gl_await_window() {
    gl_wait "$1" "$2" gl_has_window "$3" || return 1
    gl_window "$3"
}

# gl_key_until WIN KEY WHAT COMMAND...: KEY to WIN (gl_key), then up to 5 s
# for COMMAND to succeed (gl_wait, WHAT in its message); up to three times.
# Returns 1 when COMMAND never did; a key that cannot be sent ends the
# script with xdotool's status.
gl_key_until() {
    local win="$1" key="$2" what="$3" _
    shift 3
    for _ in 1 2 3; do
        gl_key "$win" "$key" || exit
        gl_wait 5 "$what" "$@" && return 0
    done
    return 1
}

# gl_wm SECONDS [COMMAND]: starts COMMAND (a window manager, e.g. openbox;
# its words split) on DISPLAY for SECONDS, output in $GL_WORK/wm.out, and
# gives it a second; nothing without COMMAND.
gl_wm() {
    [ -n "${2:-}" ] || return 0
    # shellcheck disable=SC2086
    timeout -k 5 "$1" $2 >"$GL_WORK/wm.out" 2>&1 </dev/null &
    GL_PIDS+=("$!")
    sleep 1
}

# gl_geometry WIN: sets WX WY (the client area's top left on the screen,
# also under a window manager's frame) and WW WH.
gl_geometry() {
    local out
    out="$(timeout 10 xwininfo -id "$1")" || return 1
    WX=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$out")
    WY=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$out")
    WW=$(sed -n 's/^ *Width: *//p' <<<"$out")
    WH=$(sed -n 's/^ *Height: *//p' <<<"$out")
    [ -n "$WX" ] && [ -n "$WY" ] && [ -n "$WW" ] && [ -n "$WH" ]
}

# The main window's panels (client coordinates): a toolbar 26 px high,
# panels stacked from the top of the scroll box every 111 px, "Start update"
# at 313,66 of its panel, 161 x 25.
GL_TOOLBAR=26
GL_PANEL_PITCH=111
GL_START_X=313
GL_START_Y=66
GL_START_W=161
GL_START_H=25

# gl_start_button_shown I: on the main window at WX,WY (gl_geometry), the
# Start button of panel I is drawn (its face differs from the panel's own
# background just below it).
gl_start_button_shown() {
    local i="$1" x y face background
    x=$((WX + GL_START_X + 6))
    y=$((WY + GL_TOOLBAR + i * GL_PANEL_PITCH + GL_START_Y + GL_START_H / 2))
    face="$(gl_pixel "$x" "$y")"
    background="$(gl_pixel "$x" "$((WY + GL_TOOLBAR + i * GL_PANEL_PITCH + 104))")"
    [ -n "$face" ] && [ -n "$background" ] && [ "$face" != "$background" ]
}

# gl_click_start I: a click on the Start button of panel I.
gl_click_start() {
    gl_click "$((WX + GL_START_X + GL_START_W / 2))" \
        "$((WY + GL_TOOLBAR + $1 * GL_PANEL_PITCH + GL_START_Y + GL_START_H / 2))"
}

gl_click() {
    timeout 10 xdotool mousemove --sync "$1" "$2" click 1
}

# gl_key WIN KEY: gives WIN the keyboard focus and types KEY.
gl_key() {
    timeout 5 xdotool windowfocus "$1" || true
    sleep 0.2
    timeout 10 xdotool key "$2"
}

# gl_pixel X Y: the colour of one screen pixel as #RRGGBB.
gl_pixel() {
    timeout 10 import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        grep -o '#[0-9A-Fa-f]\{6\}' | head -1
}

gl_shot() {
    timeout 20 import -window root "$1"
}

# gl_stop PID [SECONDS]: TERM, then KILL after SECONDS (default 5).
gl_stop() {
    local pid="$1" seconds="${2:-5}" i
    kill -TERM "$pid" 2>/dev/null || return 0
    for ((i = 0; i < seconds * 10; i++)); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# gl_received TRANSCRIPT ID OP: the number of OP datagrams the interface ID
# got, from the emulator's transcript (ID "*": any interface).
gl_received() {
    python3 - "$1" "$2" "$3" <<'EOF'
import json, sys
n = 0
for line in open(sys.argv[1], encoding="utf-8"):
    if line.strip():
        r = json.loads(line)
        n += (sys.argv[2] == "*" or r.get("iface") == sys.argv[2]) and r.get("op") == sys.argv[3]
print(n)
EOF
}

# gl_unlocked_last TRANSCRIPT ID: the interface's last datagram (pings left
# out) is one opUnlock, after the request for its lock; says what it got
# otherwise.
gl_unlocked_last() {
    python3 - "$1" "$2" <<'EOF'
import json, sys
mine = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
mine = [r for r in mine if r.get("iface") == sys.argv[2] and r.get("op") != "opPing"]
ops = [r["op"] for r in mine]
ok = ops and ops[-1] == "opUnlock" and ops.count("opUnlock") == 1 and "opLock" in ops and ops.index("opLock") < len(ops) - 1
if not ok:
    print("%s received: %s" % (sys.argv[2], " ".join(ops)))
sys.exit(0 if ok else 1)
EOF
}

# gl_cleanup: ends every process started here (newest first), then removes
# the lab by name (which ends anything else still inside it).
gl_cleanup() {
    local i
    for ((i = ${#GL_PIDS[@]} - 1; i >= 0; i--)); do
        gl_stop "${GL_PIDS[$i]}" 3
    done
    GL_PIDS=()
    if [ "$GL_LAB_UP" = 1 ]; then
        bash "$GL_NETLAB" down "$GL_LAB" || true
        GL_LAB_UP=0
    fi
}

# gl_end_of_test NAME PATTERN...: the end of a test script, set up once after
# GL_WORK exists. On an exit with a failure status it says so with the time
# taken, takes a screenshot when there is a display, and shows the last lines
# of every file of GL_WORK that matches a PATTERN (in that order); then, on
# every exit, gl_cleanup and the work folder removed (kept with
# ZRN_KEEP_WORK=1). Ctrl-C and SIGTERM end the script with 130 and 143.
# `fail MESSAGE` ends the script as failed, naming NAME.
gl_end_of_test() {
    GL_TEST_NAME="$1"
    shift
    GL_TEST_SHOW=("$@")
    trap gl_finish_test EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

gl_finish_test() {
    local status=$?
    trap - EXIT INT TERM
    if [ "$status" -ne 0 ]; then
        echo "$GL_TEST_NAME: FAILED after $(gl_elapsed)s; what the run left:" >&2
        if [ -n "${DISPLAY:-}" ]; then
            gl_shot "$GL_WORK/failure.png" 2>/dev/null || true
        fi
        local pattern f
        for pattern in "${GL_TEST_SHOW[@]}"; do
            for f in "$GL_WORK"/$pattern; do
                [ -f "$f" ] || continue
                echo "--- $(basename "$f") (last lines)" >&2
                tail -n 15 "$f" >&2 || true
            done
        done
    fi
    gl_cleanup >/dev/null 2>&1 || true
    if [ "${ZRN_KEEP_WORK:-0}" = 1 ]; then
        echo "$GL_TEST_NAME: work folder kept: $GL_WORK" >&2
    else
        rm -rf "$GL_WORK"
    fi
    exit "$status"
}

fail() {
    echo "$GL_TEST_NAME: FAIL: $*" >&2
    exit 1
}
