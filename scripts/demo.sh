#!/usr/bin/env bash
# demo.sh: Zornflash without hardware. Builds the program and the interface
# emulator when needed, then creates a private network namespace lab with
# four emulated interfaces (two MIRAVO ONE, two MIRAVO TWO; different
# versions; one slow to grant its lock) and a local firmware web server, and
# starts zornflash inside the lab on your display, with an empty temporary
# firmware folder so that the download runs first. Closing the program or
# Ctrl-C tears everything down. Nothing is ever sent on the real network:
# the program, the interfaces and the web server only see the lab.
#
#   sudo bash scripts/demo.sh [--lang en|pt-br] [--minutes N] [--build-dir DIR]
#
#   --lang      the program's language for this demo (default: the
#               program's own default, Portuguese; the "Language" button
#               switches it)
#   --minutes   the lab ends by itself after N minutes (default 60)
#   --build-dir build folder (default build)
#
# Needs root (network namespaces) and a local X display in DISPLAY (":0"
# and the like; an X server reached over TCP, as with ssh -X, cannot be
# reached from inside the lab). Under sudo, XAUTHORITY is kept when set, or
# taken from the invoking user's ~/.Xauthority.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
lang=""
minutes=60
build_dir="build"
while [ $# -gt 0 ]; do
    case "$1" in
        --lang) lang="${2:-}"; shift 2 ;;
        --minutes) minutes="${2:-}"; shift 2 ;;
        --build-dir) build_dir="${2:-}"; shift 2 ;;
        -h | --help) sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "demo.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
    esac
done
case "$lang" in "" | en | pt-br) ;; *) echo "demo.sh: --lang is en or pt-br" >&2; exit 2 ;; esac
[[ "$minutes" =~ ^[1-9][0-9]{0,3}$ ]] || { echo "demo.sh: --minutes is a whole number from 1" >&2; exit 2; }
[[ "$build_dir" = /* ]] || build_dir="$repo/$build_dir"

if [ "$(id -u)" -ne 0 ]; then
    echo "demo.sh: needs root to build its private network lab; run it with sudo" >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
    echo "demo.sh: DISPLAY is not set; run it from a graphical session (sudo keeps DISPLAY with sudo -E or sudo --preserve-env=DISPLAY,XAUTHORITY)" >&2
    exit 1
fi
if ! [[ "$DISPLAY" =~ ^(unix)?:[0-9]+(\.[0-9]+)?$ ]]; then
    echo "demo.sh: DISPLAY=$DISPLAY is not a local display (:N); the program inside the lab cannot reach it" >&2
    exit 1
fi
if [ -z "${XAUTHORITY:-}" ] && [ -n "${SUDO_USER:-}" ]; then
    user_home="$(getent passwd "$SUDO_USER" | cut -d: -f6)"
    [ -f "$user_home/.Xauthority" ] && export XAUTHORITY="$user_home/.Xauthority"
fi

zornflash="$build_dir/app/zornflash"
emulator="$build_dir/tools/zrn-emulator/zrn-emulator"
if [ ! -x "$zornflash" ] || [ ! -x "$emulator" ]; then
    echo "demo.sh: building zornflash and zrn-emulator in $build_dir ..."
    bash "$repo/scripts/install-deps.sh"
    cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build_dir" -j"$(nproc)" --target zornflash zrn-emulator
fi

GL_LAB="zrnd$$"
GL_WORK="$(mktemp -d "${TMPDIR:-/tmp}/zrn-demo.XXXXXX")"
GL_ZORNFLASH="$zornflash"
GL_EMULATOR="$emulator"
# shellcheck source=tests/e2e/guiLab.sh
source "$repo/tests/e2e/guiLab.sh"

finish() {
    local status=$?
    trap - EXIT INT TERM
    echo "demo.sh: tearing the lab down"
    gl_cleanup >/dev/null 2>&1 || true
    rm -rf "$GL_WORK"
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

seconds=$((minutes * 60))
gl_up 198.51.100.21 198.51.100.22 198.51.100.23 198.51.100.24

site="$GL_WORK/site"
gl_make_site "$site" \
    "interface-korvane-miravo-one/miravoone_10.zrn:400" \
    "interface-korvane-miravo-one/miravoone_12.zrn:1500:--long 77" \
    "interface-korvane-miravo-one/miravoone_14.zrn:2200" \
    "interface-korvane-miravo-two/miravotwo_07.zrn:600:--crlf" \
    "interface-korvane-miravo-two/miravotwo_09.zrn:1800:--crlf"
gl_server "$site" "$seconds"

gl_emulator emulator "$GL_WORK/transcript.jsonl" "$seconds" \
    "id=4D1A0001,model=0,version=10,ip=198.51.100.21" \
    "id=4D1A0002,model=0,version=08,ip=198.51.100.22,lock-delay=6000" \
    "id=4D1A0003,model=1,version=05,ip=198.51.100.23" \
    "id=4D1A0004,model=1,version=07,ip=198.51.100.24"

home="$GL_WORK/home"
gl_home "$home" "$lang"
mkdir -p "$GL_WORK/firmware"
gl_zornflash zornflash "$home" "$seconds" --firmware-dir "$GL_WORK/firmware" --firmware-server "$GL_SERVER_URL"
program=$GL_BG_PID

cat <<EOF
demo.sh: Zornflash is running inside the private lab $GL_LAB on display $DISPLAY.
  Firmware web server  $GL_SERVER_URL (MIRAVO ONE 10, 12, 14; MIRAVO TWO 07, 09)
  Emulated interfaces  MIRAVO ONE 4D1A0001 at 198.51.100.21, version 10
                       MIRAVO ONE 4D1A0002 at 198.51.100.22, version 08 (grants its lock after 6 s)
                       MIRAVO TWO 4D1A0003 at 198.51.100.23, version 05
                       MIRAVO TWO 4D1A0004 at 198.51.100.24, version 07
  The firmware folder starts empty, so the download runs first; then choose
  the network adapter (0.0.0.0 or 198.51.100.1) and press "Start update" /
  "Iniciar atualização" on the panels. Close the program or press Ctrl-C to end.
EOF

# Waits for the program; the lab ends with it (or after --minutes).
wait "$program" || true
echo "demo.sh: the program has ended"
