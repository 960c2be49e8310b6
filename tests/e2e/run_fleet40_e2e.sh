#!/usr/bin/env bash
# run_fleet40_e2e.sh: the Fleet window of the real zornflash under Xvfb
# inside a network namespace lab, over a fleet of 40 emulated interfaces
# (tests/e2e/fleet40.sh: outdated ones of both models, current ones, one
# newer than every local file, one refusing a line, one that never grants
# its lock). Needs root.
#
#   run_fleet40_e2e.sh <zornflash> <zrn-emulator> [en|pt-br]
#
# Keyboard only, as an operator without a mouse would: Ctrl+L opens the
# Fleet window; the filter "outdated" (in the language of the run), Enter,
# Ctrl+A select the outdated rows; Tab to "Update selected", Enter; the
# confirmation (30 to update, the one that never locks left out as busy),
# Enter. Then:
#   - the log's batch start and its one summary line: 29 verified, 1 refused;
#   - the refused interface's and the never locking one's time-outs;
#   - the window's table, exported to CSV from the window (filter cleared,
#     Tab to "Export CSV", Enter, the file's path typed into the file
#     dialog): 40 rows; the failures first (the refused one and the one
#     whose lock was never granted, each with its reason); every outdated
#     one verified with the version it reports; the current and newer ones
#     as they were;
#   - the wire: every outdated interface got its file byte for byte and the
#     version sent, and was asked for its lock again; the refusing one got
#     lines 1..K only; current and newer ones, and the one that never locks,
#     nothing of an upload;
#   - the journal: one row per upload with its result, matching the wire;
#     the emulator's versions at its end.
#
# Environment: ZRN_E2E_SHOTS=DIR keeps screenshots of each step in DIR;
# ZRN_E2E_WM=COMMAND starts a window manager on the display first;
# ZRN_KEEP_WORK=1 keeps the work folder. Exit status 77 (skipped) without
# root or without the X and network tools.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: run_fleet40_e2e.sh <zornflash> <zrn-emulator> [en|pt-br]" >&2
    exit 2
fi
GL_ZORNFLASH="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
language="${3:-en}"
here="$(cd "$(dirname "$0")" && pwd)"

# shellcheck source=tests/e2e/guiLab.sh
source "$here/guiLab.sh"
gl_preflight run_fleet40_e2e.sh ip Xvfb xdotool xwininfo import python3 timeout

gl_texts "$language" || exit 2
T_CONFIRM="$T_CONFIRM_SELECTED"
T_STARTED="$(gl_started 30)"
T_SUMMARY="$(gl_summary 29 0 0 0 0 1 0)"
# shellcheck disable=SC2059 # the format is ours
T_EXPORTED="$(printf "$T_EXPORTED_FMT" 40)"

GL_LAB="zrnw$$"
GL_WORK="$(mktemp -d "${TMPDIR:-/tmp}/zrn-fleet40.XXXXXX")"
GL_SCREEN=1280x1024x24
# shellcheck source=tests/e2e/fleet40.sh
source "$here/fleet40.sh"
gl_end_of_test run_fleet40_e2e.sh 'log.txt' 'fleet.csv' 'journal.csv' '*.out'

shots="${ZRN_E2E_SHOTS:-}"
[ -n "$shots" ] && mkdir -p "$shots"
shot() {
    if [ -n "$shots" ]; then
        gl_shot "$shots/$1-$language.png" || true
    fi
}

log="$GL_WORK/log.txt"
transcript="$GL_WORK/transcript.jsonl"
journal="$GL_WORK/journal.csv"
csv="$GL_WORK/fleet.csv"
in_log() { grep -qF -- "$1" "$log"; }
count_in_log() { grep -cF -- "$1" "$log" || true; }
no_window() { ! gl_has_window "$1"; }

# ---------------------------------------------------------------- the lab
f40_up
gl_say "lab $GL_LAB with $F40_COUNT interface addresses, language $language"
gl_xvfb 300 || fail "no X display"
if [ -n "${ZRN_E2E_WM:-}" ]; then
    # shellcheck disable=SC2086
    timeout -k 5 300 $ZRN_E2E_WM >"$GL_WORK/wm.out" 2>&1 </dev/null &
    GL_PIDS+=("$!")
    sleep 1
fi
f40_emulator "$transcript" 300 || fail "zrn-emulator did not start"
emulator=$GL_BG_PID

home="$GL_WORK/home"
gl_home "$home" "$language"
gl_zornflash zornflash "$home" 300 --firmware-dir "$F40_FIRMWARE" --log-file "$log" --journal "$journal" \
    --verify-seconds 15
zf=$GL_BG_PID
gl_say "zornflash started"

gl_wait 20 "the adapter dialog" gl_has_window "^$T_ADAPTERS\$" || fail "no adapter dialog"
adapter_win="$(gl_windows "^$T_ADAPTERS\$" | head -1)"
for attempt in 1 2 3; do
    gl_key "$adapter_win" Return
    gl_wait 5 "the adapter choice in the log" in_log "$T_ADAPTER_CHOSEN" && break
    [ "$attempt" -lt 3 ] || fail "the adapter dialog did not close"
done

found_all() { [ "$(count_in_log "$T_FOUND")" -ge "$F40_COUNT" ]; }
locked_all() { [ "$(grep -c '"op":"opLock".*"granted":"now"' "$transcript")" -ge $((F40_COUNT - 1)) ]; }
gl_wait 30 "$F40_COUNT interfaces found" found_all || fail "not $F40_COUNT interfaces found: $(count_in_log "$T_FOUND")"
gl_wait 30 "$((F40_COUNT - 1)) locks granted" locked_all || fail "not $((F40_COUNT - 1)) locks granted"
main_win="$(gl_windows '^Korvane ZRN \(Zornflash\) 1\.1$' | head -1)"
[ -n "$main_win" ] || fail "no main window"
timeout 10 xdotool windowmove "$main_win" 0 0
sleep 1

# ---------------------------------------------------------------- Ctrl+L
gl_key "$main_win" ctrl+l
gl_wait 10 "the Fleet window" gl_has_window "^$T_FLEET\$" || fail "Ctrl+L opened no Fleet window"
fleet_win="$(gl_windows "^$T_FLEET\$" | head -1)"
timeout 10 xdotool windowmove "$fleet_win" 60 360
sleep 1
shot fleet-01-open
gl_say "the Fleet window is open"

# The outdated rows: the filter (which has the keyboard when the window
# opens), Enter to the table, Ctrl+A.
timeout 5 xdotool windowfocus "$fleet_win" || true
sleep 0.3
timeout 10 xdotool type --delay 40 "$T_OUTDATED"
sleep 0.5
timeout 10 xdotool key Return ctrl+a
sleep 0.5
shot fleet-02-outdated-selected
in_log "Batch started" && fail "a batch started before the confirmation"
grep -q '"op":"opFirmwareLine"' "$transcript" && fail "a line went out before the confirmation"

# Tab to "Update selected" and Enter; the confirmation, Enter.
timeout 10 xdotool key Tab Return
gl_wait 10 "the confirmation" gl_has_window "^$T_CONFIRM\$" || fail "Update selected opened no confirmation"
confirm_win="$(gl_windows "^$T_CONFIRM\$" | head -1)"
sleep 0.3
shot fleet-03-confirm
for attempt in 1 2 3; do
    gl_key "$confirm_win" Return
    gl_wait 5 "the batch to start" in_log "$T_STARTED" && break
    [ "$attempt" -lt 3 ] || fail "Enter did not confirm the batch: $(grep -F 'Batch' "$log" || true)"
done
gl_wait 5 "the confirmation to close" no_window "^$T_CONFIRM\$" || fail "the confirmation stays open"
gl_say "batch of 30 confirmed"
sleep 1
shot fleet-04-uploading

gl_wait 90 "the batch summary" in_log "$T_SUMMARY" ||
    fail "no (or another) batch summary: $(grep -F "$(cut -c1-12 <<<"$T_SUMMARY")" "$log" || true)"
[ "$(count_in_log "$(cut -c1-12 <<<"$T_SUMMARY")")" -eq 1 ] || fail "more than one summary line"
gl_say "summary: $T_SUMMARY"
sleep 1
shot fleet-05-summary

# The refused interface's line time-out, and the lock time-out of the one
# that never locks (50 s after its lock request).
gl_wait 60 "the refused interface's time-out" in_log "$T_TIMEOUT $(f40_ip 38)" ||
    fail "the refused interface was not removed at its time-out"
gl_wait 90 "the lock time-out" in_log "$T_TIMEOUT $(f40_ip 39)" ||
    fail "the interface that never locks was not removed at its lock time-out"
sleep 2

# ---------------------------------------------------------------- export
# The filter emptied (Ctrl+F, Ctrl+A, BackSpace), then Tab to "Export CSV".
gl_key "$fleet_win" ctrl+f
timeout 10 xdotool key ctrl+a BackSpace
sleep 0.5
shot fleet-06-failures-first
timeout 10 xdotool key Tab Tab Tab Tab Tab Return
gl_wait 10 "the export dialog" gl_has_window "^$T_EXPORT\$" || fail "no export dialog"
export_win="$(gl_windows "^$T_EXPORT\$" | head -1)"
sleep 0.5
timeout 5 xdotool windowfocus "$export_win" || true
sleep 0.3
timeout 10 xdotool key ctrl+a
timeout 10 xdotool type --delay 20 "$csv"
timeout 10 xdotool key Return
gl_wait 10 "the export" in_log "$T_EXPORTED $csv" || fail "the table was not exported: $(tail -2 "$log")"
gl_say "table exported"

# What the window showed: failures first, each with its reason; every
# outdated one verified; the others as they were.
F40_TABLE="$(for ((i = 0; i < F40_COUNT; i++)); do echo "$(f40_ip "$i") $(f40_id "$i") $(f40_kind "$i") $(f40_sent "$i")"; done)" \
    python3 - "$csv" "$language" "$(f40_ip 38)" "$(f40_ip 39)" "$F40_REFUSED_LINE" "$F40_LINES_ONE" <<'EOF' ||
import csv, os, sys
path, language, refused_ip, nolock_ip, refused_line, lines_one = sys.argv[1:7]
fleet = {}
for line in os.environ["F40_TABLE"].splitlines():
    ip, id_, kind, sent = line.split()
    fleet[ip] = (id_, kind, sent)
words = {
    "en": dict(verified="verified: reports %s, ", refused="refused: refused line %s of %s, ",
               lock="timed out: lock not granted, ", current="current", newer="newer"),
    "pt-br": dict(verified="verificada: informa %s, ", refused="recusada: recusou a linha %s de %s, ",
                  lock="tempo esgotado: bloqueio não concedido, ", current="em dia", newer="mais nova"),
}[language]
with open(path, "rb") as f:
    raw = f.read()
with open(path, encoding="utf-8", newline="") as f:
    rows = list(csv.reader(f))
problems = []
if raw.count(b"\r\n") != raw.count(b"\n") or not raw.endswith(b"\r\n"):
    problems.append("lines do not end with CR LF")
header, body = rows[0], rows[1:]
if len(header) != 8 or len(body) != 40:
    problems.append("%d columns, %d rows" % (len(header), len(body)))
for r in body:
    ip, id_, model, version, newest, state, result, findings = r
    want_id, kind, sent = fleet.pop(ip, ("?", "?", "?"))
    if id_ != want_id:
        problems.append("%s: ID %s, expected %s" % (ip, id_, want_id))
    if kind == "outdated":
        ok = result.startswith(words["verified"] % sent) and state.startswith(words["verified"].split(":")[0])
    elif kind == "refuse":
        ok = result.startswith(words["refused"] % (refused_line, lines_one))
    elif kind == "nolock":
        ok = result.startswith(words["lock"])
    else:
        ok = result == "" and state == words.get(kind, "?")
    if not ok:
        problems.append("%s (%s): state %r, last result %r" % (ip, kind, state, result))
if fleet:
    problems.append("not in the table: %s" % sorted(fleet))
# The failures first, in the order of their addresses.
if [r[0] for r in body[:2]] != [refused_ip, nolock_ip]:
    problems.append("not the failures first: %s" % [r[0] for r in body[:3]])
for p in problems:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
    fail "the exported table differs from what happened"
gl_say "table: 29 verified, the refused one and the one never locked listed first with their reasons"
shot fleet-07-exported

gl_stop "$zf"
gl_stop "$emulator"
gl_say "program and emulator stopped"

# ---------------------------------------------------------------- the wire and the journal
f40_check_wire "$transcript" relocked
gl_say "wire: 29 uploads byte for byte, the refused one up to line $F40_REFUSED_LINE, nothing for the others"
f40_check_journal "$journal" "$transcript" window
f40_check_emulator_versions "$GL_WORK/fleet40-emulator.out"
gl_say "journal: $(($(wc -l <"$journal") - 1)) rows as expected; the emulator's versions as expected"

echo "run_fleet40_e2e.sh: all checks passed in $(gl_elapsed)s"
