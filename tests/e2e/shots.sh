#!/usr/bin/env bash
# shots.sh: screenshots of zornflash for a look by eye, under Xvfb inside a
# namespace lab (same set-up as run_e2e.sh). Needs root. Not a test: it
# checks nothing but that each step happened.
#
#   shots.sh <zornflash> <zrn-emulator> <output folder> [--wm COMMAND]
#
# Four emulated interfaces give the four panel looks at once: a MIRAVO ONE
# that never grants its lock (waiting), one that does (ready, blinking), one
# that stops acknowledging line 700 of its upload (upload look with its
# progress, until the 25-second line time-out), and a MIRAVO TWO, a model of
# which the web server has no firmware (no-firmware look). Shots, in English
# (stored language) and then Portuguese ("Language" button): the download
# dialog with its log, the adapter dialog, the IP reset dialog, the main
# window at its start size and enlarged.
#
# --wm COMMAND starts COMMAND (a window manager, e.g. openbox) on the
# display first, so that windows get their title bars.
set -euo pipefail

if [ $# -lt 3 ]; then
    echo "usage: shots.sh <zornflash> <zrn-emulator> <output folder> [--wm COMMAND]" >&2
    exit 2
fi
GL_ZORNFLASH="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
out="$3"
shift 3
wm=""
if [ "${1:-}" = "--wm" ]; then
    wm="${2:?--wm needs a command}"
fi
here="$(cd "$(dirname "$0")" && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "shots.sh: needs root" >&2; exit 1; }
mkdir -p "$out"
out="$(cd "$out" && pwd)"

GL_LAB="zrns$$"
GL_WORK="$(mktemp -d "${TMPDIR:-/tmp}/zrn-shots.XXXXXX")"
# shellcheck source=tests/e2e/guiLab.sh
source "$here/guiLab.sh"
finish() {
    local status=$?
    trap - EXIT INT TERM
    [ "$status" -ne 0 ] && { gl_shot "$out/zz-failure.png" 2>/dev/null || true; tail -n 20 "$GL_WORK"/log.txt >&2 || true; }
    gl_cleanup >/dev/null 2>&1 || true
    rm -rf "$GL_WORK"
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
fail() { echo "shots.sh: $*" >&2; exit 1; }
shot() {
    gl_shot "$out/$1.png"
    gl_say "shot $1.png"
}
in_log() { grep -qF -- "$1" "$GL_WORK/log.txt"; }
transcript_has() { grep -q -- "$1" "$GL_WORK/transcript.jsonl"; }

gl_up 198.51.100.21 198.51.100.22 198.51.100.23 198.51.100.24
gl_xvfb 400 || fail "no X display"
gl_wm 400 "$wm"

site="$GL_WORK/site"
gl_make_site "$site" \
    "interface-korvane-miravo-one/miravoone_10.zrn:400" \
    "interface-korvane-miravo-one/miravoone_12.zrn:1000:--long 33"
mkdir -p "$site/interface-korvane-miravo-two"
gl_server "$site" 400 || fail "no web server"

# Discovery order follows the order of the emulator's replies.
gl_emulator emulator "$GL_WORK/transcript.jsonl" 400 \
    "id=5D1A0001,model=0,version=10,ip=198.51.100.21,lock=never" \
    "id=5D1A0002,model=0,version=08,ip=198.51.100.22" \
    "id=5D1A0003,model=0,version=09,ip=198.51.100.23,drop-ack=700" \
    "id=5D1A0004,model=1,version=05,ip=198.51.100.24" || fail "no emulator"

home="$GL_WORK/home"
gl_home "$home" en
mkdir -p "$GL_WORK/firmware"
gl_zornflash zornflash "$home" 400 --firmware-dir "$GL_WORK/firmware" --firmware-server "$GL_SERVER_URL" \
    --log-file "$GL_WORK/log.txt"

# ---- start-up dialogs, English
gl_texts en
gl_wait 60 "download total" in_log "$T_DOWNLOADED 2" || fail "no download"
gl_wait 10 "download dialog" gl_has_window "^$T_DOWNLOAD_TITLE\$" || fail "no download dialog"
sleep 0.5
shot 01-download-en
w="$(gl_window "^$T_DOWNLOAD_TITLE\$")"
gl_geometry "$w"
gl_click $((WX + 271)) $((WY + 491))
gl_wait 10 "adapter dialog" gl_has_window "^$T_ADAPTERS\$" || fail "no adapter dialog"
sleep 0.5
shot 02-adapter-en
# The list open, to see its rows.
w="$(gl_window "^$T_ADAPTERS\$")"
gl_geometry "$w"
gl_click $((WX + 8 + 186)) $((WY + 64 + 10))
sleep 0.7
shot 03-adapter-list-en
timeout 10 xdotool key Escape
sleep 0.3
gl_key "$w" Return
gl_wait 10 "adapter chosen" in_log "$T_ADAPTER_SELECTED" || fail "adapter dialog did not close"

# ---- the four looks
gl_wait 20 "four interfaces" bash -c "[ \$(grep -c '$T_FOUND' '$GL_WORK/log.txt') -ge 4 ]" ||
    fail "not four interfaces"
gl_wait 20 "no-firmware line" in_log "ERROR: No Firmware was found locally" || fail "no no-firmware look"
sleep 1
main="$(gl_window "$T_TITLE")"
gl_geometry "$main"
MX=$WX
MY=$WY
shot 04-main-start-size-en
# The panel of 5D1A0003, in order of discovery.
index=$(grep "$T_FOUND" "$GL_WORK/log.txt" | grep -n '5D1A0003' | head -1 | cut -d: -f1)
index=$((index - 1))
timeout 10 xdotool windowsize "$main" 638 640
sleep 0.7
gl_geometry "$main"
MX=$WX
MY=$WY
gl_click $((MX + 313 + 80)) $((MY + 26 + index * 111 + 66 + 12))
gl_wait 20 "line 700 dropped" transcript_has '"ack":"dropped"' || fail "upload did not reach line 700"
sleep 0.6
shot 05-main-four-looks-en
sleep 0.5
shot 06-main-four-looks-blink-en
# "Language" (447, 2, 75 x 24 in the toolbar)
gl_click $((MX + 447 + 37)) $((MY + 2 + 12))
sleep 0.8
shot 07-main-four-looks-pt
gl_texts pt-br

# ---- dialogs from the toolbar, Portuguese
gl_click $((MX + 343 + 49)) $((MY + 2 + 12))
gl_wait 10 "IP reset dialog" gl_has_window "^$T_RESET\$" || fail "no IP reset dialog"
sleep 0.5
shot 08-ipreset-pt
w="$(gl_window "^$T_RESET\$")"
gl_geometry "$w"
gl_click $((WX + 8 + 20)) $((WY + 176 + 36))
# With several interfaces on the network, ticking asks first; the question
# is answered with its default, Stop, which leaves the box unticked.
sleep 0.5
shot 09-ipreset-question-pt
question="$(gl_windows "^$T_RESET\$" | grep -v -x "$w" | head -1)"
[ -n "$question" ] || fail "no question before the reset of four interfaces"
gl_key "$question" Return
sleep 0.5
gl_key "$w" Escape
gl_wait 10 "IP reset dialog to close" gl_no_window "^$T_RESET\$" || fail "IP reset dialog stays open"

gl_click $((MX + 0 + 67)) $((MY + 2 + 12))
gl_wait 10 "adapter dialog" gl_has_window "^$T_ADAPTERS\$" || fail "no adapter dialog (pt)"
sleep 0.5
shot 10-adapter-pt
gl_key "$(gl_window "^$T_ADAPTERS\$")" Return
gl_wait 10 "adapter dialog to close" gl_no_window "^$T_ADAPTERS\$" || fail "adapter dialog stays open"

gl_click $((MX + 141 + 98)) $((MY + 2 + 12))
gl_wait 60 "download total (pt)" in_log "$T_DOWNLOADED 2" || fail "no download (pt)"
gl_wait 10 "download dialog (pt)" gl_has_window "^$T_DOWNLOAD_TITLE\$" || fail "no download dialog (pt)"
sleep 0.5
shot 11-download-pt
w="$(gl_window "^$T_DOWNLOAD_TITLE\$")"
gl_geometry "$w"
gl_click $((WX + 271)) $((WY + 491))
gl_wait 10 "download dialog to close" gl_no_window "^$T_DOWNLOAD_TITLE\$" || fail "download dialog stays open"

# ---- back to English: IP reset dialog, then the time-out of the upload
gl_texts en
gl_click $((MX + 447 + 37)) $((MY + 2 + 12))
sleep 0.5
gl_click $((MX + 343 + 49)) $((MY + 2 + 12))
gl_wait 10 "IP reset dialog (en)" gl_has_window "^$T_RESET\$" || fail "no IP reset dialog (en)"
sleep 0.5
shot 12-ipreset-en
gl_key "$(gl_window "^$T_RESET\$")" Escape
gl_wait 10 "IP reset dialog to close" gl_no_window "^$T_RESET\$" || fail "IP reset dialog stays open"
gl_wait 60 "upload time-out" in_log "Interface removed from list by TIMEOUT" || fail "no time-out"
sleep 1.5
shot 13-main-after-timeout-en
timeout 10 xdotool windowsize "$main" 1000 740
sleep 0.8
shot 14-main-wide-en
timeout 10 xdotool windowsize "$main" 300 200
sleep 0.8
shot 15-main-smallest-en
cp "$GL_WORK/log.txt" "$out/log.txt"
gl_say "done: $(ls "$out" | wc -l) files in $out"
