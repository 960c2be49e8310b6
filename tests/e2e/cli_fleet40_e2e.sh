#!/usr/bin/env bash
# cli_fleet40_e2e.sh: zornflash-cli update --all-outdated over a fleet of 40
# emulated interfaces (tests/e2e/fleet40.sh: outdated ones of both models,
# current ones, one newer than every local file, one refusing a line, one
# that never grants its lock) inside a network namespace lab. Needs root.
#
#   cli_fleet40_e2e.sh <zornflash-cli> <zrn-emulator>
#
# Checked:
#   - exit code 1, and one JSON result per interface planned: verified for
#     each outdated one, refused, and timeout for the one that never locks;
#     the current and the newer ones are sent nothing (no upload result);
#   - the summary event counts them;
#   - the wire: every outdated interface got its file byte for byte and the
#     version sent and was not asked for its lock again; the refusing one got
#     lines 1..K only and was unlocked (opUnlock) before the program ended;
#     current and newer ones got pings only; the one that never locks got a
#     lock request and nothing more of an upload;
#   - the journal: one row per upload with its result, each matching the
#     wire, and the timeout row of the one that never locked; the emulator's
#     versions at its end.
#
# Exit status 77 (skipped) without root or without the network tools.
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
[ $# -eq 2 ] || gl_usage "<zornflash-cli> <zrn-emulator>"
GL_CLI="$(readlink -f "$1")"
GL_EMULATOR="$(readlink -f "$2")"
gl_needs "${GL_CLI_TOOLS[@]}"
gl_begin zrnf zrn-fleet40-cli 'update.out' 'update.err' 'fleet40-emulator.out'
# shellcheck source=tests/e2e/fleet40.sh
source "$GL_HERE/fleet40.sh"

gl_cli_home "$GL_WORK/home"
transcript="$GL_WORK/transcript.jsonl"
journal="$GL_WORK/journal.csv"

f40_up
gl_say "lab $GL_LAB with $F40_COUNT interface addresses"
f40_emulator "$transcript" 200 || fail "zrn-emulator did not start"
emulator=$GL_BG_PID

# The lock time-out of the one that never locks (1000 task cycles) is the
# longest wait; 180 s bound the whole run.
GL_CLI_SECONDS=180
# One attempt each (--retries 0): the retries have a test of their own
# (cli_finish_e2e.sh).
gl_cli update update --all-outdated --json --seconds 3 --verify-seconds 15 --retries 0 --firmware-dir "$F40_FIRMWARE" \
    --journal "$journal"
gl_expect_rc 1 "update --all-outdated"
gl_say "update --all-outdated ended with exit code 1"

# The results of the uploads (the words of interfaces sent nothing, such as
# current or newer, left aside and checked below).
got="$(python3 - "$GL_WORK/update.out" <<'EOF'
import json, sys
rows = []
for line in open(sys.argv[1]):
    o = json.loads(line)
    if o.get("event") == "result" and o["result"] not in ("current", "newer"):
        rows.append("%s %s %s" % (o["ip"], o["id"], o["result"]))
print("\n".join(sorted(rows)))
EOF
)"
want=""
for ((i = 0; i < F40_COUNT; i++)); do
    r="$(f40_result "$i")"
    [ -n "$r" ] && want+="$(f40_ip "$i") $(f40_id "$i") $r"$'\n'
done
want="$(sort <<<"${want%$'\n'}")"
[ "$got" = "$want" ] || fail "results:
$got
expected:
$want"
python3 - "$GL_WORK/update.out" "$(f40_id 37)" <<'EOF' || fail "a current or newer result for another interface than the newer one"
import json, sys
newer = sys.argv[2]
for line in open(sys.argv[1]):
    o = json.loads(line)
    if o.get("event") == "result" and o["result"] == "newer" and o["id"] != newer:
        sys.exit(1)
    if o.get("event") == "result" and o["result"] == "current":
        sys.exit(1)  # --all-outdated leaves the current ones out silently
EOF
planned="$(f40_outdated_count)"
python3 - "$GL_WORK/update.out" "$planned" <<'EOF' || fail "the summary event: $(grep '"summary"' "$GL_WORK/update.out")"
import json, sys
planned = int(sys.argv[2])
summary = [json.loads(l) for l in open(sys.argv[1]) if '"event":"summary"' in l]
s = summary[-1]
r = s["results"]
ok = (len(summary) == 1 and s["exit_code"] == 1 and r.get("verified") == planned - 2
      and r.get("refused") == 1 and r.get("timeout") == 1)
sys.exit(0 if ok else 1)
EOF
gl_say "results: $((planned - 2)) verified, 1 refused, 1 timeout; the current and newer ones left alone"

gl_stop "$emulator"
f40_check_wire "$transcript" not-relocked
gl_unlocked_after_refusal "$transcript" "$(f40_id 38)" ||
    fail "the refusing interface was not unlocked after its refusal"
gl_say "wire: $((planned - 2)) uploads byte for byte, the refused one up to line $F40_REFUSED_LINE and unlocked"
f40_check_journal "$journal" "$transcript" cli
f40_check_emulator_versions "$GL_WORK/fleet40-emulator.out"
gl_say "journal: $(($(wc -l <"$journal") - 1)) rows as expected; the emulator's versions as expected"

echo "cli_fleet40_e2e.sh: all checks passed in $(gl_elapsed)s"
