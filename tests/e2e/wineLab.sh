# wineLab.sh: shell functions that run the Windows programs under wine64
# inside a namespace lab of guiLab.sh. Source it from bash after guiLab.sh,
# once GL_LAB and GL_WORK are set and the lab is up (gl_up).
#
# Why a wineserver of the lab's own: wine creates a Windows program's
# sockets in its wineserver, not in the program's process, so a program
# sends from the network namespace of the wineserver of its WINEPREFIX,
# wherever it was started from. Therefore every run here has a prefix of its
# own (WL_PREFIX, in GL_WORK), its wineserver is started inside the lab's
# host namespace before anything else of wine, and wl_run refuses to start a
# program unless that wineserver is found in that namespace (ip netns
# identify). The wine processes that the prefix starts (services.exe,
# winedevice.exe, ...) are started from inside the lab too.
#
#   wl_preflight SCRIPT FILE...   exit 77 (skipped) without wine64 or a FILE
#   wl_up                         prefix made, wineserver started in the lab's
#                                 host namespace and checked, wineboot,
#                                 Windows 10 (Qt 6 needs it)
#   wl_run NAME SECONDS PROG.exe ARGS...
#                                 PROG.exe in the lab's host namespace under
#                                 the prefix, bounded to SECONDS; stdout in
#                                 $GL_WORK/NAME.out, stderr NAME.err, status
#                                 in WL_RC (wine's own lines go to NAME.err:
#                                 its errors, WL_WINEDEBUG changes that)
#   wl_bg NAME PROG.exe ARGS...   the same in the background (no bound: the
#                                 caller stops it); WL_PID is the PID of the
#                                 Windows program's own process, for signals
#   wl_winpath PATH               the Windows path of an absolute Linux path
#                                 (Z:\ is the Linux root under wine)
#   wl_down                       wineserver -k for the prefix inside the lab,
#                                 then the prefix removed; gl_cleanup calls it
#                                 before it removes the lab
#
# Nothing here starts wine outside the lab.

WL_WINE="${WL_WINE:-/usr/lib/wine/wine64}"
WL_WINESERVER="${WL_WINESERVER:-/usr/lib/wine/wineserver}"
# No Mono or Gecko install prompts, no menu entries on this machine.
WL_DLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
WL_PREFIX=""
WL_SERVER_PID=""

# wl_preflight SCRIPT FILE...: ends the test as skipped (77) when wine64 or
# its wineserver is missing, or any FILE (the Windows build) is.
wl_preflight() {
    local script="$1" file
    shift
    if [ ! -x "$WL_WINE" ] || [ ! -x "$WL_WINESERVER" ]; then
        echo "$script: wine64 is missing ($WL_WINE; scripts/install-deps.sh --tests installs it); skipped" >&2
        exit 77
    fi
    for file in "$@"; do
        if [ ! -f "$file" ]; then
            echo "$script: $file is missing (bash scripts/windows.sh builds it); skipped" >&2
            exit 77
        fi
    done
}

# wl_env: the environment of every wine command here. The console programs
# need no display; WL_DISPLAY (an X display of gl_xvfb) gives the window
# program one, and must be set before wl_up: wine's desktop process, which
# every window of the prefix goes through, starts with wineboot and keeps
# the display it had then (without one: "no driver could be loaded").
wl_env() {
    local display=()
    [ -n "${WL_DISPLAY:-}" ] && display=(DISPLAY="$WL_DISPLAY")
    echo env -i PATH="/usr/bin:/bin" HOME="$GL_WORK/wine-home" LANG=C.UTF-8 WINEPREFIX="$WL_PREFIX" \
        WINEDEBUG="${WL_WINEDEBUG:-fixme-all}" WINEDLLOVERRIDES="$WL_DLLOVERRIDES" "${display[@]}"
}

# wl_server_pid: the PID of the wineserver of WL_PREFIX. A wineserver works
# in its server folder, named after the prefix's device and inode
# (server-<dev>-<inode> in hexadecimal), so the match is exact.
wl_server_pid() {
    local key pid dev inode
    read -r dev inode < <(stat -c '%d %i' "$WL_PREFIX") || return 1
    key="server-$(printf '%x-%x' "$dev" "$inode")"
    for pid in $(pgrep -x wineserver64 2>/dev/null; pgrep -x wineserver 2>/dev/null); do
        if [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$key" ]; then
            echo "$pid"
            return 0
        fi
    done
    return 1
}

# wl_check_server: the prefix's wineserver runs, and in the lab's host
# namespace; otherwise says why and returns 1.
wl_check_server() {
    local pid ns
    pid="$(wl_server_pid)" || { echo "wineLab: no wineserver runs for $WL_PREFIX" >&2; return 1; }
    ns="$(ip netns identify "$pid" 2>/dev/null)"
    if [ "$ns" != "$GL_LAB-host" ]; then
        echo "wineLab: REFUSED: the wineserver of $WL_PREFIX (PID $pid) runs in namespace '${ns:-the root namespace}', not in $GL_LAB-host" >&2
        return 1
    fi
    if [ -n "$WL_SERVER_PID" ] && [ "$pid" != "$WL_SERVER_PID" ]; then
        echo "wineLab: REFUSED: the wineserver of $WL_PREFIX is PID $pid, not the one started in the lab ($WL_SERVER_PID)" >&2
        return 1
    fi
    WL_SERVER_PID="$pid"
}

# wl_wine_in_lab SECONDS COMMAND...: a wine command in the lab's host
# namespace with the prefix's environment, output appended to
# $GL_WORK/wine-setup.log (never a pipe: wine's background processes keep
# what they inherit open).
wl_wine_in_lab() {
    local seconds="$1"
    shift
    # shellcheck disable=SC2046 # wl_env prints words
    timeout -k 5 "$seconds" bash "$GL_NETLAB" exec "$GL_LAB" host $(wl_env) "$@" \
        >>"$GL_WORK/wine-setup.log" 2>&1 </dev/null
}

wl_up() {
    [ "$GL_LAB_UP" = 1 ] || { echo "wineLab: the lab is not up" >&2; return 1; }
    WL_PREFIX="$GL_WORK/wineprefix"
    mkdir -p "$WL_PREFIX" "$GL_WORK/wine-home"
    # A persistent wineserver (-p) started from inside the lab: the programs
    # and the prefix's own processes connect to it through its socket file.
    wl_wine_in_lab 20 "$WL_WINESERVER" -p || { echo "wineLab: wineserver did not start" >&2; return 1; }
    local i
    for ((i = 0; i < 50; i++)); do
        wl_server_pid >/dev/null && break
        sleep 0.1
    done
    wl_check_server || return 1
    wl_wine_in_lab 180 "$WL_WINE" wineboot --init || { echo "wineLab: wineboot failed" >&2; return 1; }
    # Windows 10 (wine says Windows 7 otherwise), as winecfg -v win10 sets it.
    wl_wine_in_lab 60 "$WL_WINE" reg add 'HKCU\Software\Wine' /v Version /d win10 /f ||
        { echo "wineLab: could not set Windows 10" >&2; return 1; }
    wl_wine_in_lab 60 "$WL_WINE" cmd /c ver || true
    grep -q 'Windows.* 10\.0\.' "$GL_WORK/wine-setup.log" ||
        { echo "wineLab: wine does not say Windows 10: $(grep -a 'Windows' "$GL_WORK/wine-setup.log" | tail -n 1)" >&2; return 1; }
    wl_check_server
}

wl_winpath() {
    local path
    path="$(readlink -m "$1")"
    echo "Z:${path//\//\\}"
}

# wl_command PROG.exe ARGS...: the words of a wine run in the lab (for wl_run
# and wl_bg), after the wineserver check.
wl_command() {
    wl_check_server || return 1
    WL_COMMAND=(bash "$GL_NETLAB" exec "$GL_LAB" host)
    # shellcheck disable=SC2207
    WL_COMMAND+=($(wl_env))
    WL_COMMAND+=("$WL_WINE" "$@")
}

wl_run() {
    local name="$1" seconds="$2"
    shift 2
    WL_RC=0
    wl_command "$@" || { WL_RC=125; return 0; }
    timeout -k 5 "$seconds" "${WL_COMMAND[@]}" >"$GL_WORK/$name.out" 2>"$GL_WORK/$name.err" </dev/null || WL_RC=$?
}

# wl_bg: netlab.sh, ip netns exec, env and wine64 each replace themselves,
# so $! is the Windows program's process (wine turns SIGINT to it into the
# console's Ctrl-C event).
wl_bg() {
    local name="$1"
    shift
    wl_command "$@" || return 1
    "${WL_COMMAND[@]}" >"$GL_WORK/$name.out" 2>"$GL_WORK/$name.err" </dev/null &
    WL_PID=$!
    GL_PIDS+=("$WL_PID")
}

# wl_down: the prefix's wineserver and every wine process of it ended from
# inside the lab, waited for (bounded), the prefix removed.
wl_down() {
    [ -n "$WL_PREFIX" ] || return 0
    if [ -d "$WL_PREFIX" ]; then
        local pid i
        pid="$(wl_server_pid)" || pid=""
        if [ -n "$pid" ] && [ "$GL_LAB_UP" = 1 ]; then
            wl_wine_in_lab 20 "$WL_WINESERVER" -k || true
            for ((i = 0; i < 100; i++)); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
        fi
        rm -rf "$WL_PREFIX"
    fi
    WL_PREFIX=""
    WL_SERVER_PID=""
}

# gl_cleanup with wl_down first, while the lab is still there (the lab's
# removal would end a wineserver left in it all the same).
eval "wl_gl_cleanup() $(declare -f gl_cleanup | tail -n +2)"
gl_cleanup() {
    wl_down
    wl_gl_cleanup
}
