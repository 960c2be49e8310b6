#!/usr/bin/env bash
# run_batch_e2e.sh: "Update all outdated" in the real zornflash under Xvfb
# inside a network namespace lab, against nine emulated interfaces of both
# models. Needs root.
#
#   run_batch_e2e.sh <zornflash> <zrn-emulator> [en|pt-br]
#
# Nine interfaces: seven outdated ones that take their update, of which one
# refuses line 3 and one goes on reporting its old version after the update
# (after-done=keep), two more outdated ones, and one that already runs the
# highest version. The batch is started with Ctrl+U and confirmed with Enter
# (8 interfaces; the current one is left out). Then:
#   - the log's one summary line counts 6 verified, 1 mismatched, 1 refused;
#   - the panels found again show a green tick, the one that kept its old
#     version the amber warning mark, the current one none (screen pixels);
#   - the journal (--journal) has one row per upload with its result, and
#     every row matches its upload on the wire (checkTranscript.py);
#   - the wire holds each whole upload byte for byte, the refused one up to
#     its line 3 and, at its line time-out, one opUnlock that releases it
#     (it is found again), nothing for the current interface.
# Pressed again (the retry), the batch updates the two still outdated (the
# one that kept its old version, the one released after its refusal, which
# refuses again), and its summary counts 1 mismatched, 1 refused.
# --verify-seconds 5 keeps it short.
#
# Environment: ZRN_E2E_SHOTS=DIR keeps screenshots of each step in DIR
# (with, at the end, the mark's tooltip, the toolbar button's tooltip and the
# window at its start size); ZRN_E2E_WM=COMMAND starts a window manager
# (e.g. openbox) on the display first, so that windows get their title bars;
# ZRN_KEEP_WORK=1 keeps the work folder. Exit status 77 (skipped) without
# root or without the X and network tools.
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
gl_window_args "$@"
started8="$(gl_started 8)"
started2="$(gl_started 2)"
summary1="$(gl_summary 6 1 0 0 0 1 0)"
summary2="$(gl_summary 0 1 0 0 0 1 0)"

gl_begin zrnb zrn-batch 'log.txt' 'journal.csv' '*.out'
# A screen tall enough for the window with all nine panels.
GL_SCREEN=1024x1280x24
gl_keep_shots "${ZRN_E2E_SHOTS:-}"

log="$GL_WORK/log.txt"
transcript="$GL_WORK/transcript.jsonl"
journal="$GL_WORK/journal.csv"
firmware="$GL_WORK/firmware"

# The interfaces: ID, model, version before, address, emulator options, and
# what the batch must end with.
IDS=(5B0A0001 5B0A0002 5B0A0003 5B0A0004 5B0A0005 5B0A0006 5B0A0007 5B0A0008 5B0A0009)
MODELS=(0 1 0 1 0 1 0 1 0)
BEFORE=(08 05 08 05 08 05 10 07 12)
EXTRA=("" "" "" ",refuse-line=3" ",after-done=keep" "" "" "" "")
RESULTS=(verified verified verified "refused refused" "mismatch mismatch" verified verified verified "")
ip_of() { echo "198.51.100.$((21 + $1))"; }
sent_of() { if [ "${MODELS[$1]}" = 0 ]; then echo 12; else echo 09; fi; }
file_of() { if [ "${MODELS[$1]}" = 0 ]; then echo "$firmware/miravoone_12.zrn"; else echo "$firmware/miravotwo_09.zrn"; fi; }
REFUSED=3
KEEPS=4
CURRENT=8

# Panel geometry (guiLab.sh): the result mark right of "Current firmware: NN"
# (97,50), within x 150..312 on the row 58 px below the panel's top.
all_start_buttons_shown() {
    local i
    for ((i = 0; i < $1; i++)); do
        gl_start_button_shown "$i" || return 1
    done
}

# mark_of I: verified (the green of the tick's disc), mismatch (the amber of
# the warning mark and of the version's text) or none, from the screen.
mark_of() {
    local row
    row="$(timeout 10 import -window root -crop "162x1+$((WX + 150))+$((WY + GL_TOOLBAR + $1 * GL_PANEL_PITCH + 58))" \
        -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | tr 'a-f' 'A-F' | sort -u)"
    local green=0 amber=0
    grep -qx '#1FB33A' <<<"$row" && green=1
    grep -qx '#FFB300' <<<"$row" && amber=1
    if [ "$green" = 1 ] && [ "$amber" = 0 ]; then
        echo verified
    elif [ "$amber" = 1 ] && [ "$green" = 0 ]; then
        echo mismatch
    elif [ "$amber" = 0 ] && [ "$green" = 0 ]; then
        echo none
    else
        echo both
    fi
}

# panel_order: the IDs of the panels from the top, as the log's discoveries
# give them (a panel goes with its record; one found again comes last),
# leaving out the interface that refused (found again last, after its line
# time-out; no mark).
panel_order() {
    python3 - "$log" "$T_FOUND" "${IDS[$REFUSED]}" <<'EOF'
import re, sys
log, found, gone = sys.argv[1], sys.argv[2], sys.argv[3]
last = {}
with open(log, encoding="utf-8") as f:
    for n, line in enumerate(f):
        if line.startswith(found):
            m = re.search(r"\(([0-9A-F]{8})\)", line)
            if m:
                last[m.group(1)] = n
print(" ".join(i for i, _ in sorted(last.items(), key=lambda kv: kv[1]) if i != gone))
EOF
}

# check_marks: every panel shows the mark of its interface's last result.
check_marks() {
    local order i id k expected got
    read -r -a order <<<"$(panel_order)"
    [ "${#order[@]}" -eq 8 ] || fail "expected 8 panels, the log gives ${#order[@]}: ${order[*]}"
    for ((i = 0; i < ${#order[@]}; i++)); do
        id="${order[$i]}"
        for ((k = 0; k < 9; k++)); do [ "${IDS[$k]}" = "$id" ] && break; done
        case "$k" in
        "$KEEPS") expected=mismatch ;;
        "$CURRENT") expected=none ;;
        *) expected=verified ;;
        esac
        got="$(mark_of "$i")"
        [ "$got" = "$expected" ] || fail "panel $i ($id): mark $got, expected $expected"
    done
    gl_say "marks: ${order[*]} as expected"
}

# ---------------------------------------------------------------- the lab
gl_say "lab $GL_LAB, work folder $GL_WORK, language $GL_LANG"
addresses=()
for ((k = 0; k < 9; k++)); do addresses+=("$(ip_of "$k")"); done
gl_up "${addresses[@]}"
gl_xvfb 240 || fail "no X display"
gl_say "Xvfb on $DISPLAY ($GL_SCREEN)"
gl_wm 240 "${ZRN_E2E_WM:-}"

mkdir -p "$firmware"
python3 "$GL_SUPPORT/makeFirmware.py" "$firmware/miravoone_10.zrn" 12
python3 "$GL_SUPPORT/makeFirmware.py" "$firmware/miravoone_12.zrn" 20
python3 "$GL_SUPPORT/makeFirmware.py" "$firmware/miravotwo_07.zrn" 9 --crlf
python3 "$GL_SUPPORT/makeFirmware.py" "$firmware/miravotwo_09.zrn" 15 --crlf

specs=()
for ((k = 0; k < 9; k++)); do
    specs+=("id=${IDS[$k]},model=${MODELS[$k]},version=${BEFORE[$k]},ip=$(ip_of "$k")${EXTRA[$k]}")
done
gl_emulator emulator "$transcript" 240 "${specs[@]}" || fail "zrn-emulator did not start"
emulator=$GL_BG_PID

home="$GL_WORK/home"
gl_home "$home" "$GL_LANG"
gl_zornflash zornflash "$home" 240 --firmware-dir "$firmware" --log-file "$log" --journal "$journal" \
    --verify-seconds 5
zf=$GL_BG_PID
gl_say "zornflash started"
gl_choose_adapter "$log"

found_all() { [ "$(grep -c -F -- "$T_FOUND" "$log")" -ge 9 ]; }
locked_all() { [ "$(grep -c '"op":"opLock".*"granted":"now"' "$transcript")" -ge 9 ]; }
gl_wait 20 "nine interfaces found" found_all || fail "not nine interfaces found"
gl_wait 20 "nine locks granted" locked_all || fail "not nine locks granted"

main_win="$(gl_window "$T_TITLE")"
[ -n "$main_win" ] || fail "no main window"
timeout 10 xdotool windowmove "$main_win" 0 0
timeout 10 xdotool windowsize "$main_win" 638 1200
sleep 0.5
gl_geometry "$main_win" || fail "no geometry of the main window"
gl_say "main window at $WX,$WY size ${WW}x$WH"
[ "$WH" -ge 1175 ] || fail "the main window is not tall enough for nine panels: $WH"
gl_wait 20 "nine Start buttons" all_start_buttons_shown 9 || fail "not every panel shows its Start button"
shot batch-01-ready-"$GL_LANG"

# ---------------------------------------------------------------- the batch
gl_key "$main_win" ctrl+u
confirm_win="$(gl_await_window 10 "the confirmation" "^$T_CONFIRM_ALL\$")" ||
    fail "Ctrl+U opened no confirmation"
sleep 0.3
shot batch-02-confirm-"$GL_LANG"
gl_in_log "$log" "$started8" && fail "the batch started before its confirmation"
grep -q '"op":"opFirmwareLine"' "$transcript" && fail "a line went out before the confirmation"
gl_key_until "$confirm_win" Return "the batch to start" gl_in_log "$log" "$started8" ||
    fail "Enter did not confirm the batch"
gl_wait 5 "the confirmation to close" gl_no_window "^$T_CONFIRM_ALL\$" || fail "the confirmation stays open"
[ "$(gl_count_in_log "$log" "$T_UPLOADING")" -eq 8 ] ||
    fail "not eight uploads started: $(gl_count_in_log "$log" "$T_UPLOADING")"
gl_say "batch of 8 confirmed"

gl_wait 60 "the batch summary" gl_in_log "$log" "$summary1" ||
    fail "no (or another) batch summary: $(grep -F "$(cut -c1-12 <<<"$summary1")" "$log" || true)"
[ "$(grep -cF -- "$(cut -c1-12 <<<"$summary1")" "$log")" -eq 1 ] || fail "more than one summary line"
gl_say "summary: $summary1"
sleep 1
shot batch-03-summary-"$GL_LANG"
# The refused interface's record goes at its line time-out, which releases
# the interface: it is found again (its panel last); then the panels stand
# still.
gl_wait 40 "the refused interface's time-out" gl_in_log "$log" "$T_TIMEOUT $(ip_of "$REFUSED")" ||
    fail "the refused interface was not removed at its time-out"
found_again() { [ "$(grep -cF -- "(${IDS[$REFUSED]}) IP:$(ip_of "$REFUSED")" "$log")" -ge "$1" ]; }
gl_wait 20 "the refused interface found again" found_again 2 || fail "the refused interface was not released"
sleep 1
gl_wait 20 "nine Start buttons" all_start_buttons_shown 9 || fail "the panels found again are not all ready"
sleep 0.7
check_marks
shot batch-04-finished-"$GL_LANG"

# ---------------------------------------------------------------- the retry
gl_key "$main_win" ctrl+u
confirm_win="$(gl_await_window 10 "the confirmation of the retry" "^$T_CONFIRM_ALL\$")" ||
    fail "no confirmation for the retry"
sleep 0.3
shot batch-05-retry-confirm-"$GL_LANG"
gl_key_until "$confirm_win" Return "the retry to start" gl_in_log "$log" "$started2" ||
    fail "Enter did not confirm the retry"
gl_wait 30 "the retry's summary" gl_in_log "$log" "$summary2" || fail "no summary of the retry"
[ "$(gl_count_in_log "$log" "$T_UPLOADING")" -eq 10 ] || fail "the retry did not start exactly two uploads"
# The second refusal's line time-out releases the interface again.
timed_out() { [ "$(gl_count_in_log "$log" "$T_TIMEOUT $(ip_of "$REFUSED")")" -ge "$1" ]; }
gl_wait 40 "the second time-out" timed_out 2 || fail "the refused interface was not removed at its second time-out"
gl_wait 20 "the refused interface found again" found_again 3 || fail "the refused interface was not released again"
sleep 1
gl_wait 20 "nine Start buttons after the retry" all_start_buttons_shown 9 || fail "panels not ready after the retry"
sleep 0.7
check_marks
shot batch-06-after-retry-"$GL_LANG"
if [ -n "$GL_SHOTS" ]; then
    # The tooltips of the mismatch mark and of the toolbar button, then the
    # window at its start size.
    read -r -a order <<<"$(panel_order)"
    for ((i = 0; i < ${#order[@]}; i++)); do [ "${order[$i]}" = "${IDS[$KEEPS]}" ] && break; done
    y=$((WY + GL_TOOLBAR + i * GL_PANEL_PITCH + 58))
    x="$(timeout 10 import -window root -crop "162x1+$((WX + 150))+$y" -depth 8 txt:- 2>/dev/null |
        awk -F'[,:]' 'toupper($0) ~ /#FFB300/ { last = $1 } END { print last }')"
    if [ -n "$x" ]; then
        timeout 10 xdotool mousemove --sync "$((WX + 150 + x - 3))" "$y"
        sleep 1.8
        shot batch-07-mark-tooltip-"$GL_LANG"
    fi
    # The toolbar button shows once the window is wide enough for it, right
    # of "Language".
    timeout 10 xdotool windowsize "$main_win" 700 1200
    sleep 0.7
    timeout 10 xdotool mousemove --sync "$((WX + 528 + 12))" "$((WY + 14))"
    sleep 1.8
    shot batch-08-button-tooltip-"$GL_LANG"
    timeout 10 xdotool mousemove --sync 900 1200
    timeout 10 xdotool windowsize "$main_win" 638 512
    sleep 1
    shot batch-09-start-size-"$GL_LANG"
fi
cp "$log" "$GL_WORK/log-kept.txt"

gl_stop "$zf"
gl_stop "$emulator"
gl_say "program and emulator stopped"

# ---------------------------------------------------------------- the wire and the journal
for ((k = 0; k < 9; k++)); do
    id="${IDS[$k]}"
    line="$(grep "^$id " "$GL_WORK/emulator.out" || true)"
    case "$k" in
    "$KEEPS" | "$CURRENT") want="${BEFORE[$k]}" ;;
    "$REFUSED") want="${BEFORE[$k]}" ;;
    *) want="$(sent_of "$k")" ;;
    esac
    grep -q " version=$want " <<<"$line" || fail "$id: the emulator reports another version than $want: $line"
done

for ((k = 0; k < 9; k++)); do
    id="${IDS[$k]}"
    case "$k" in
    "$CURRENT")
        gl_check none "$transcript" --iface "$id" || fail "$id: upload datagrams" ;;
    "$REFUSED")
        gl_check refused "$transcript" --iface "$id" --ip "$(ip_of "$k")" \
            --host "$GL_HOST_ADDR" --file "$(file_of "$k")" --line 3 --count 2 --released || fail "$id transcript" ;;
    "$KEEPS")
        gl_check upload "$transcript" --iface "$id" --ip "$(ip_of "$k")" \
            --host "$GL_HOST_ADDR" --file "$(file_of "$k")" --version "$(sent_of "$k")" --count 2 ||
            fail "$id transcript" ;;
    *)
        gl_check upload "$transcript" --iface "$id" --ip "$(ip_of "$k")" \
            --host "$GL_HOST_ADDR" --file "$(file_of "$k")" --version "$(sent_of "$k")" || fail "$id transcript" ;;
    esac
done
gl_check journal "$transcript" "$journal" --firmware-dir "$firmware" ||
    fail "the journal does not match the wire"

# The journal's results and versions, interface by interface, in order.
expected_rows=""
for ((k = 0; k < 9; k++)); do
    for result in ${RESULTS[$k]}; do
        expected_rows+="${IDS[$k]},$(ip_of "$k"),${MODELS[$k]},${BEFORE[$k]},$(sent_of "$k"),$(basename "$(file_of "$k")"),$result"$'\n'
    done
done
got_rows="$(python3 - "$journal" <<'EOF'
import csv, sys
models = {"MIRAVO ONE": "0", "MIRAVO TWO": "1"}
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    rows = list(csv.DictReader(f))
for r in sorted(rows, key=lambda r: (r["id"], r["start"])):
    print(",".join([r["id"], r["ip"], models.get(r["model"], r["model"]), r["version_before"], r["version_sent"],
                    r["file"], r["result"]]))
EOF
)"
if [ "$got_rows" != "${expected_rows%$'\n'}" ]; then
    echo "journal rows:" >&2
    echo "$got_rows" >&2
    echo "expected:" >&2
    echo "${expected_rows%$'\n'}" >&2
    fail "the journal rows differ from what happened"
fi
gl_say "journal: $(($(wc -l <"$journal") - 1)) rows as expected"

gl_say "run_batch_e2e.sh: passed"
echo "1 passed, 0 failed"
