#!/usr/bin/env bash
# wineInstallerTest.sh: the Windows installer of scripts/windows.sh installed
# and removed silently under wine64, in a throwaway wine prefix.
#
#   wineInstallerTest.sh <zornflash-1.1-windows-x64-setup.exe>
#
# "setup.exe /S" installs the per-user default (%LOCALAPPDATA%\Programs\
# Zornflash): both programs, the licenses, the uninstaller and the entry
# among the installed programs; the installed zornflash-cli.exe says its
# version (the only program started: it sends nothing); "uninstall.exe /S"
# removes the folder and the entry again.
#
# Nothing here opens a socket. As root, the whole run is in a network
# namespace of its own without any adapter up (unshare --net), so that wine
# has no network at all. The prefix is removed at the end, its wineserver
# ended first (wineserver -k for that prefix only).
#
# Exit status 77 (skipped) without wine64 or the installer.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: wineInstallerTest.sh <setup.exe>" >&2
    exit 2
fi
SETUP="$(readlink -m "$1")"
WINE="${WL_WINE:-/usr/lib/wine/wine64}"
WINESERVER="${WL_WINESERVER:-/usr/lib/wine/wineserver}"
if [ ! -x "$WINE" ] || [ ! -x "$WINESERVER" ]; then
    echo "wineInstallerTest.sh: wine64 is missing ($WINE); skipped" >&2
    exit 77
fi
if [ ! -f "$SETUP" ]; then
    echo "wineInstallerTest.sh: $SETUP is missing (bash scripts/windows.sh builds it); skipped" >&2
    exit 77
fi
if [ "$(id -u)" = 0 ] && [ -z "${ZRN_INSTALLER_NETNS:-}" ] && command -v unshare >/dev/null 2>&1; then
    exec env ZRN_INSTALLER_NETNS=1 unshare --net bash "$0" "$@"
fi

T0=$(date +%s.%N)
elapsed() { awk -v a="$T0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zrn-wine-setup.XXXXXX")"
PREFIX="$WORK/prefix"
mkdir -p "$PREFIX" "$WORK/home"
LOG="$WORK/wine.log"

# The environment of every wine command (timeout runs it, so a word list,
# not a function).
W=(env -i PATH=/usr/bin:/bin HOME="$WORK/home" LANG=C.UTF-8 WINEPREFIX="$PREFIX" WINEDEBUG=-all
    WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d")

finish() {
    local status=$?
    trap - EXIT
    if [ "$status" -ne 0 ]; then
        echo "wineInstallerTest.sh: FAILED after $(elapsed)s; wine's output:" >&2
        tail -n 20 "$LOG" >&2 2>/dev/null || true
    fi
    timeout 20 "${W[@]}" "$WINESERVER" -k >/dev/null 2>&1 || true
    timeout 20 "${W[@]}" "$WINESERVER" -w >/dev/null 2>&1 || true
    rm -rf "$WORK"
    exit "$status"
}
trap finish EXIT

fail() {
    echo "wineInstallerTest.sh: FAIL: $*" >&2
    exit 1
}

[ -n "${ZRN_INSTALLER_NETNS:-}" ] && echo "wineInstallerTest.sh: in a network namespace of its own: $(ip -brief link 2>/dev/null | tr '\n' ' ')"
timeout -k 5 180 "${W[@]}" "$WINE" wineboot --init >>"$LOG" 2>&1 </dev/null || fail "wineboot failed"
timeout -k 5 60 "${W[@]}" "$WINESERVER" -w >>"$LOG" 2>&1 || true

timeout -k 5 120 "${W[@]}" "$WINE" "$SETUP" /S >>"$LOG" 2>&1 </dev/null || fail "setup.exe /S: exit status $?"
timeout -k 5 60 "${W[@]}" "$WINESERVER" -w >>"$LOG" 2>&1 || true
dir="$(find "$PREFIX/drive_c/users" -maxdepth 6 -type d -path '*/AppData/Local/Programs/Zornflash' | head -1)"
[ -n "$dir" ] || fail "no Zornflash folder under %LOCALAPPDATA%\\Programs"
for f in zornflash.exe zornflash-cli.exe uninstall.exe zornflash.installed; do
    [ -f "$dir/$f" ] || fail "$f not installed: $(ls "$dir")"
done
cmp -s "$dir/zornflash-cli.exe" "$(dirname "$SETUP")/zornflash-cli.exe" ||
    echo "wineInstallerTest.sh: note: the installed zornflash-cli.exe differs from the one beside the setup"
[ -n "$(ls -A "$dir/licenses" 2>/dev/null)" ] || fail "no licenses installed"
grep -qi 'Uninstall\\\\Zornflash\]' "$PREFIX/user.reg" || fail "no entry among the installed programs"
echo "wineInstallerTest.sh: [$(elapsed)s] installed into $dir"

winpath="C:${dir#"$PREFIX/drive_c"}"
winpath="${winpath//\//\\}"
version="$(timeout -k 5 60 "${W[@]}" "$WINE" "$winpath\\zornflash-cli.exe" --version 2>>"$LOG" </dev/null | tr -d '\r')" ||
    fail "zornflash-cli.exe --version: exit status $?"
[ "$version" = "zornflash-cli 1.1" ] || fail "zornflash-cli.exe --version said: $version"
echo "wineInstallerTest.sh: [$(elapsed)s] the installed zornflash-cli.exe: $version"

# The uninstaller copies itself to the temporary folder and goes on from
# there: its end is the wineserver's (every process of the prefix ended).
timeout -k 5 120 "${W[@]}" "$WINE" "$winpath\\uninstall.exe" /S >>"$LOG" 2>&1 </dev/null || fail "uninstall.exe /S: exit status $?"
timeout -k 5 60 "${W[@]}" "$WINESERVER" -w >>"$LOG" 2>&1 || true
for ((i = 0; i < 100; i++)); do
    [ -e "$dir" ] || break
    sleep 0.2
done
[ ! -e "$dir" ] || fail "left after uninstall.exe /S: $(find "$dir" | head -5)"
grep -qi 'Uninstall\\\\Zornflash\]' "$PREFIX/user.reg" && fail "the entry among the installed programs is still there"
echo "wineInstallerTest.sh: passed in $(elapsed)s (installed, --version, removed)"
