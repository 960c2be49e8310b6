# e2ePreamble.sh: the first lines of every end-to-end test script, and the
# helpers they share. A test script starts with
#
#   source "$(dirname "$0")/e2ePreamble.sh"
#   [ $# -eq 2 ] || gl_usage "<zornflash> <zrn-emulator>"
#   GL_ZORNFLASH=...; GL_EMULATOR=...
#   gl_needs "${GL_GUI_TOOLS[@]}"       (or GL_CLI_TOOLS, and more tools)
#   gl_begin zrne zrn-e2e 'log*.txt' '*.out'
#
# which sets bash's strict mode (set -euo pipefail), sources guiLab.sh (and
# with it e2eTexts.sh), names the test after its script (GL_TEST_NAME), ends
# it as skipped (77) without root or a tool, names the lab (GL_LAB: the
# prefix and the script's PID), makes the work folder (GL_WORK) and sets up
# the end of the test (gl_end_of_test: on a failure the last lines of the
# files matching the patterns; on every exit gl_cleanup and the work folder
# removed).
set -euo pipefail

# shellcheck source=tests/e2e/guiLab.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/guiLab.sh"

GL_TEST_NAME="$(basename "$0")"
# What the tests with a window need, and those of zornflash-cli alone.
# shellcheck disable=SC2034 # read by the test scripts
GL_GUI_TOOLS=(ip Xvfb xdotool xwininfo import python3 timeout)
# shellcheck disable=SC2034
GL_CLI_TOOLS=(ip python3 timeout)
GL_SHOTS=""
# gl_make_site's entries for a web server with two files of each model, the
# newer of each longer than the older, some with long or blank lines.
# shellcheck disable=SC2034
GL_SITE_BOTH=(
    "interface-korvane-miravo-one/miravoone_10.zrn:20"
    "interface-korvane-miravo-one/miravoone_12.zrn:37:--long 5"
    "interface-korvane-miravo-two/miravotwo_07.zrn:15:--crlf"
    "interface-korvane-miravo-two/miravotwo_09.zrn:53:--crlf --blank 7"
)

# gl_usage ARGS: ends the script with exit status 2: "usage: SCRIPT ARGS".
gl_usage() {
    echo "usage: $GL_TEST_NAME $*" >&2
    exit 2
}

# gl_window_args "$@": the arguments of a test of the window program,
# <zornflash> <zrn-emulator> [en|pt-br] (exit 2 otherwise): GL_ZORNFLASH,
# GL_EMULATOR and GL_LANG (en unless given); then the tools of such a test
# (gl_needs) and the texts of GL_LANG (gl_texts; exit 2 for another).
gl_window_args() {
    if [ $# -lt 2 ] || [ $# -gt 3 ]; then
        gl_usage "<zornflash> <zrn-emulator> [en|pt-br]"
    fi
    GL_ZORNFLASH="$(readlink -f "$1")"
    GL_EMULATOR="$(readlink -f "$2")"
    GL_LANG="${3:-en}"
    gl_needs "${GL_GUI_TOOLS[@]}"
    gl_texts "$GL_LANG" || exit 2
}

# gl_needs TOOL...: gl_preflight for this script.
gl_needs() {
    gl_preflight "$GL_TEST_NAME" "$@"
}

# gl_begin LAB_PREFIX WORK_PREFIX [PATTERN...]: GL_LAB is LAB_PREFIX and the
# script's PID, GL_WORK a new folder ${TMPDIR:-/tmp}/WORK_PREFIX.XXXXXX;
# then gl_end_of_test with the PATTERNs of the files to show on a failure.
gl_begin() {
    GL_LAB="$1$$"
    GL_WORK="$(mktemp -d "${TMPDIR:-/tmp}/$2.XXXXXX")"
    shift 2
    gl_end_of_test "$GL_TEST_NAME" "$@"
}

# gl_keep_shots DIR: `shot NAME` keeps a screenshot DIR/NAME.png of a step
# (DIR made here); with DIR empty, shot does nothing.
gl_keep_shots() {
    GL_SHOTS="$1"
    if [ -n "$GL_SHOTS" ]; then
        mkdir -p "$GL_SHOTS"
    fi
}

shot() {
    if [ -n "$GL_SHOTS" ]; then
        gl_shot "$GL_SHOTS/$1.png" || true
    fi
}

# gl_check MODE ARGS...: checkTranscript.py (see its usage).
gl_check() {
    python3 "$GL_HERE/checkTranscript.py" "$@"
}

# gl_python ARGS...: python3 with the modules of this folder (e2eRead.py) at
# hand, writing no bytecode into it.
gl_python() {
    PYTHONPATH="$GL_HERE${PYTHONPATH:+:$PYTHONPATH}" PYTHONDONTWRITEBYTECODE=1 python3 "$@"
}

# gl_in_log FILE LINE: a line of FILE is LINE, whole; gl_count_in_log: how
# many. gl_log_has FILE TEXT: a line of FILE holds TEXT; gl_log_count: how
# many.
gl_in_log() { grep -qxF -- "$2" "$1"; }
gl_count_in_log() { grep -cxF -- "$2" "$1" || true; }
gl_log_has() { grep -qF -- "$2" "$1"; }
gl_log_count() { grep -cF -- "$2" "$1" || true; }

# gl_lock_granted TRANSCRIPT ID: the emulator granted the interface's lock.
gl_lock_granted() { grep -q "\"iface\":\"$2\".*\"op\":\"opLock\".*\"granted\":\"now\"" "$1"; }

# gl_choose_adapter [--part] LOG [PREFIX]: the adapter dialog (within 20 s)
# answered with Enter, up to three times, until LOG has the line
# T_ADAPTER_CHOSEN (with --part: a line holding it); fails otherwise, its
# message after PREFIX.
gl_choose_adapter() {
    local match=gl_in_log win
    if [ "$1" = --part ]; then
        match=gl_log_has
        shift
    fi
    local log="$1" prefix="${2:-}"
    win="$(gl_await_window 20 "the adapter dialog" "^$T_ADAPTERS\$")" ||
        fail "${prefix}no adapter dialog"
    gl_key_until "$win" Return "the adapter choice in the log" "$match" "$log" "$T_ADAPTER_CHOSEN" ||
        fail "${prefix}the adapter dialog did not close"
}

# gl_start_batch WIN LOG N [PREFIX]: Ctrl+U to the main window WIN until the
# confirmation opens, Enter to it until LOG has the start of a batch of N
# (each up to three times); fails otherwise, its message after PREFIX.
gl_start_batch() {
    local win="$1" log="$2" n="$3" prefix="${4:-}" confirm
    gl_key_until "$win" ctrl+u "the confirmation" gl_has_window "^$T_CONFIRM_ALL\$" ||
        fail "${prefix}Ctrl+U opened no confirmation"
    confirm="$(gl_window "^$T_CONFIRM_ALL\$")"
    gl_key_until "$confirm" Return "the batch to start" gl_in_log "$log" "$(gl_started "$n")" ||
        fail "${prefix}Enter did not confirm the batch"
}

# gl_expect_rc CODE WHAT: RC (of gl_cli) is CODE; fails otherwise.
gl_expect_rc() {
    [ "$RC" = "$1" ] || fail "$2: exit code $RC, expected $1"
}

# gl_expect_rows GOT WANT WHAT: GOT is WANT; fails otherwise, with both.
gl_expect_rows() {
    [ "$1" = "$2" ] || fail "$3:
$1
expected:
$2"
}

# gl_pings_only TRANSCRIPT WHAT ID...: each interface ID got nothing but
# discovery pings; fails with "WHAT sent more than pings to ID" otherwise.
gl_pings_only() {
    local transcript="$1" what="$2" id
    shift 2
    for id in "$@"; do
        gl_check pings-only "$transcript" --iface "$id" || fail "$what sent more than pings to $id"
    done
}

# gl_json_rows FILE EVENT FIELD...: the FIELDs of every EVENT line of a
# --json output, one row each (spaces in a value as _), sorted.
gl_json_rows() {
    python3 - "$@" <<'EOF'
import json, sys
path, event, fields = sys.argv[1], sys.argv[2], sys.argv[3:]
rows = []
for line in open(path):
    o = json.loads(line)
    if o.get("event") == event:
        rows.append(" ".join(str(o[f]).replace(" ", "_") for f in fields))
print("\n".join(sorted(rows)))
EOF
}

# gl_unlocked_after_refusal TRANSCRIPT ID: the interface refused a line and
# got an opUnlock after that.
gl_unlocked_after_refusal() {
    python3 - "$1" "$2" <<'EOF'
import json, sys
mine = [o for o in map(json.loads, open(sys.argv[1])) if o.get("iface") == sys.argv[2]]
refused = [i for i, o in enumerate(mine) if o.get("ack") == "refused"]
unlock = [i for i, o in enumerate(mine) if o.get("op") == "opUnlock"]
sys.exit(0 if refused and unlock and unlock[-1] > refused[0] else 1)
EOF
}

# gl_unlocked_mid_upload TRANSCRIPT [ID]: the interface got firmware lines,
# an opUnlock after the last of them, and no opDoneAndUnlock (without ID:
# the datagrams of the whole transcript).
gl_unlocked_mid_upload() {
    python3 - "$@" <<'EOF'
import json, sys
mine = [o for o in map(json.loads, open(sys.argv[1])) if len(sys.argv) < 3 or o.get("iface") == sys.argv[2]]
lines = [i for i, o in enumerate(mine) if o.get("op") == "opFirmwareLine"]
unlock = [i for i, o in enumerate(mine) if o.get("op") == "opUnlock"]
done = [o for o in mine if o.get("op") == "opDoneAndUnlock"]
sys.exit(0 if lines and unlock and unlock[0] > lines[-1] and not done else 1)
EOF
}
