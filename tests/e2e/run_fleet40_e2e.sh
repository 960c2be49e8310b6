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
# confirmation (31 to update, the one that never locks among them, waiting
# for its lock), Enter. Then:
#   - the log's batch start and its one summary line: 29 verified, 1 refused,
#     and 1 timed out (the one whose lock never came, once the batch's wait
#     for it is over);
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
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
gl_window_args "$@"
started="$(gl_started 31)"
summary="$(gl_summary 29 0 0 1 0 1 0)"
exported="$(gl_exported 40)"

gl_begin zrnw zrn-fleet40 'log.txt' 'fleet.csv' 'journal.csv' '*.out'
GL_SCREEN=1280x1024x24
# shellcheck source=tests/e2e/fleet40.sh
source "$GL_HERE/fleet40.sh"
gl_keep_shots "${ZRN_E2E_SHOTS:-}"

log="$GL_WORK/log.txt"
transcript="$GL_WORK/transcript.jsonl"
journal="$GL_WORK/journal.csv"
csv="$GL_WORK/fleet.csv"

# ---------------------------------------------------------------- the lab
f40_up
gl_say "lab $GL_LAB with $F40_COUNT interface addresses, language $GL_LANG"
gl_xvfb 300 || fail "no X display"
gl_wm 300 "${ZRN_E2E_WM:-}"
f40_emulator "$transcript" 300 || fail "zrn-emulator did not start"
emulator=$GL_BG_PID

home="$GL_WORK/home"
gl_home "$home" "$GL_LANG"
gl_zornflash zornflash "$home" 300 --firmware-dir "$F40_FIRMWARE" --log-file "$log" --journal "$journal" \
    --verify-seconds 15
zf=$GL_BG_PID
gl_say "zornflash started"
gl_choose_adapter --part "$log"

found_all() { [ "$(gl_log_count "$log" "$T_FOUND")" -ge "$F40_COUNT" ]; }
locked_all() { [ "$(grep -c '"op":"opLock".*"granted":"now"' "$transcript")" -ge $((F40_COUNT - 1)) ]; }
gl_wait 30 "$F40_COUNT interfaces found" found_all ||
    fail "not $F40_COUNT interfaces found: $(gl_log_count "$log" "$T_FOUND")"
gl_wait 30 "$((F40_COUNT - 1)) locks granted" locked_all || fail "not $((F40_COUNT - 1)) locks granted"
main_win="$(gl_window "$T_TITLE")"
[ -n "$main_win" ] || fail "no main window"
timeout 10 xdotool windowmove "$main_win" 0 0
sleep 1

# ---------------------------------------------------------------- Ctrl+L
gl_key "$main_win" ctrl+l
fleet_win="$(gl_await_window 10 "the Fleet window" "^$T_FLEET\$")" ||
    fail "Ctrl+L opened no Fleet window"
timeout 10 xdotool windowmove "$fleet_win" 60 360
sleep 1
shot "fleet-01-open-$GL_LANG"
gl_say "the Fleet window is open"

# The outdated rows: the filter (which has the keyboard when the window
# opens), Enter to the table, Ctrl+A.
timeout 5 xdotool windowfocus "$fleet_win" || true
sleep 0.3
timeout 10 xdotool type --delay 40 "$T_OUTDATED"
sleep 0.5
timeout 10 xdotool key Return ctrl+a
sleep 0.5
shot "fleet-02-outdated-selected-$GL_LANG"
gl_log_has "$log" "${T_STARTED_FMT%%:*}" && fail "a batch started before the confirmation"
grep -q '"op":"opFirmwareLine"' "$transcript" && fail "a line went out before the confirmation"

# Tab to "Update selected" and Enter; the confirmation, Enter.
timeout 10 xdotool key Tab Return
confirm_win="$(gl_await_window 10 "the confirmation" "^$T_CONFIRM_SELECTED\$")" ||
    fail "Update selected opened no confirmation"
sleep 0.3
shot "fleet-03-confirm-$GL_LANG"
gl_key_until "$confirm_win" Return "the batch to start" gl_log_has "$log" "$started" ||
    fail "Enter did not confirm the batch: $(grep -F 'Batch' "$log" || true)"
gl_wait 5 "the confirmation to close" gl_no_window "^$T_CONFIRM_SELECTED\$" || fail "the confirmation stays open"
gl_say "batch of 31 confirmed"
sleep 1
shot "fleet-04-uploading-$GL_LANG"

gl_wait 90 "the batch summary" gl_log_has "$log" "$summary" ||
    fail "no (or another) batch summary: $(grep -F "$(cut -c1-12 <<<"$summary")" "$log" || true)"
[ "$(gl_log_count "$log" "$(cut -c1-12 <<<"$summary")")" -eq 1 ] || fail "more than one summary line"
gl_say "summary: $summary"
sleep 1
shot "fleet-05-summary-$GL_LANG"

# The refused interface's line time-out, and the lock time-out of the one
# that never locks (50 s after its lock request).
gl_wait 60 "the refused interface's time-out" gl_log_has "$log" "$T_TIMEOUT $(f40_ip 38)" ||
    fail "the refused interface was not removed at its time-out"
gl_wait 90 "the lock time-out" gl_log_has "$log" "$T_TIMEOUT $(f40_ip 39)" ||
    fail "the interface that never locks was not removed at its lock time-out"
sleep 2

# ---------------------------------------------------------------- export
# The filter emptied (Ctrl+F, Ctrl+A, BackSpace), then Tab to "Export CSV".
gl_key "$fleet_win" ctrl+f
timeout 10 xdotool key ctrl+a BackSpace
sleep 0.5
shot "fleet-06-failures-first-$GL_LANG"
timeout 10 xdotool key Tab Tab Tab Tab Tab Return
export_win="$(gl_await_window 10 "the export dialog" "^$T_EXPORT\$")" ||
    fail "no export dialog"
sleep 0.5
timeout 5 xdotool windowfocus "$export_win" || true
sleep 0.3
timeout 10 xdotool key ctrl+a
timeout 10 xdotool type --delay 20 "$csv"
timeout 10 xdotool key Return
gl_wait 10 "the export" gl_log_has "$log" "$exported $csv" || fail "the table was not exported: $(tail -2 "$log")"
gl_say "table exported"

# What the window showed: failures first, each with its reason; every
# outdated one verified; the others as they were.
F40_TABLE="$(for ((i = 0; i < F40_COUNT; i++)); do echo "$(f40_ip "$i") $(f40_id "$i") $(f40_kind "$i") $(f40_sent "$i")"; done)" \
    python3 - "$csv" "$GL_LANG" "$(f40_ip 38)" "$(f40_ip 39)" "$F40_REFUSED_LINE" "$F40_LINES_ONE" <<'EOF' ||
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
shot "fleet-07-exported-$GL_LANG"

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
