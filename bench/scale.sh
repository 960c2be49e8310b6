#!/usr/bin/env bash
# bench/scale.sh: lock replies at scale. For each N of --sizes and each
# program of --programs, a lab of its own (tests/support/netlab.sh) with one
# zrn-emulator playing N MIRAVO ONE interfaces at version 01 on --addresses
# addresses (N / addresses each, count=), every one answering discovery and
# granting its lock at once; then
#   gui  zornflash --bench-stats under an Xvfb (its window at its start size,
#        the adapter dialog answered with Enter), until the log has N
#        interfaces found and the program says every record it has waits for
#        the operator (interfaces=N waiting=N), or until nothing has changed
#        for 15 s;
#   cli  zornflash-cli update --all-outdated with a firmware file of 3 lines
#        (it locks and updates every interface found), until it ends.
# With two cores or more the program runs on the first, the emulator and
# Xvfb on the last (taskset).
#
# Figures per run:
#   found       interfaces in the "New interface found" lines of the
#               program's log (each once: the CLI finds each again after its
#               update);
#   locked      gui: records waiting for the operator (bench-stats);
#               cli: uploads started (JSON "started" events);
#   lost        lock replies the emulator sent (its transcript) that the
#               program did not act on: granted - locked;
#   left locked cli: interfaces still locked when the emulator stops after
#               the program has ended; gui: every lost one (its record gives
#               up after 50 s and leaves it locked);
#   dropped     datagrams the system dropped at the program's socket (its
#               receive buffer full: ss, the socket's d counter), read just
#               before the program ends;
#   buffer      the socket's receive buffer as the system counts it (ss rb).
#
# Usage (as root, from the repository; not part of the tests):
#   sudo bash bench/scale.sh [--sizes "300 600 1000"] [--programs "gui cli"]
#       [--addresses 4] [--build-dir DIR] [--no-build] [--out FILE]
#       [--label TEXT] [--emulator PATH]
# --emulator takes zrn-emulator from elsewhere than the build folder (to
# measure an older build of the programs against today's emulator).
# SCALE_KEEP_WORK=1 keeps the work folder (logs, transcripts).
# The table goes to stdout and replaces the section "Lock replies at scale"
# of --out (default bench/RESULTS.md; the rest of the file is kept). Every
# process is stopped by PID and every lab removed by name, also after a
# failure or Ctrl-C.
set -euo pipefail

BENCH_DIR="$(cd "$(dirname "$0")" && pwd)"
BENCH_REPO="$(cd "$BENCH_DIR/.." && pwd)"
sizes="300 600 1000"
programs="gui cli"
addresses=4
build_dir="$BENCH_REPO/build-bench"
build=1
out="$BENCH_DIR/RESULTS.md"
label=""
emulator=""
while [ $# -gt 0 ]; do
    case "$1" in
        --sizes) sizes="$2"; shift 2 ;;
        --programs) programs="$2"; shift 2 ;;
        --addresses) addresses="$2"; shift 2 ;;
        --build-dir) build_dir="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        --out) out="$2"; shift 2 ;;
        --label) label="$2"; shift 2 ;;
        --emulator) emulator="$2"; shift 2 ;;
        -h | --help) sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "scale.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done
for v in $sizes "$addresses"; do
    [[ "$v" =~ ^[1-9][0-9]*$ ]] || { echo "scale.sh: not a positive number: $v" >&2; exit 2; }
done
[ "$addresses" -le 200 ] || { echo "scale.sh: at most 200 addresses" >&2; exit 2; }
for p in $programs; do
    [[ "$p" == gui || "$p" == cli ]] || { echo "scale.sh: unknown program $p (gui cli)" >&2; exit 2; }
done
if [ "$(id -u)" -ne 0 ]; then
    echo "scale.sh: needs root to build network namespaces (sudo bash bench/scale.sh)" >&2
    exit 2
fi

build_dir="$(mkdir -p "$build_dir" && cd "$build_dir" && pwd)"
if [ "$build" = 1 ]; then
    cmake -S "$BENCH_REPO" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build_dir" -j2 --target zornflash zornflash-cli zrn-emulator
fi
BENCH_ZORNFLASH="$build_dir/app/zornflash"
BENCH_ZORNFLASH_CLI="$build_dir/app/zornflash-cli"
ZRN_EMULATOR="${emulator:-$build_dir/tools/zrn-emulator/zrn-emulator}"
for f in "$BENCH_ZORNFLASH" "$BENCH_ZORNFLASH_CLI" "$ZRN_EMULATOR"; do
    [ -x "$f" ] || { echo "scale.sh: $f is missing" >&2; exit 1; }
done

BENCH_PYTHON="$(python3 -c 'import sys; print(sys.executable)')"
BENCH_WORK="$(mktemp -d "${TMPDIR:-/tmp}/zrn-scale.XXXXXX")"
BENCH_FIRMWARE_DIR="$BENCH_WORK/firmware"
BENCH_RUN_SECONDS=240
mkdir -p "$BENCH_FIRMWARE_DIR"
GL_LAB="zrns$$-000"
GL_WORK="$BENCH_WORK"
GL_EMULATOR="$ZRN_EMULATOR"
GL_ZORNFLASH="$BENCH_ZORNFLASH"
# shellcheck source=tests/e2e/guiLab.sh
source "$BENCH_REPO/tests/e2e/guiLab.sh"
# shellcheck source=bench/lib/common.sh
source "$BENCH_DIR/lib/common.sh"
# shellcheck source=bench/lib/contenders.sh
source "$BENCH_DIR/lib/contenders.sh"
# shellcheck source=bench/lib/idle.sh
source "$BENCH_DIR/lib/idle.sh"
RESULTS="$BENCH_WORK/results.jsonl"
: >"$RESULTS"

finish() {
    local status=$?
    trap - EXIT INT TERM
    set +e
    gl_cleanup >/dev/null 2>&1
    if [ "${SCALE_KEEP_WORK:-0}" = 1 ]; then
        echo "scale.sh: work folder kept: $BENCH_WORK"
    else
        rm -rf "$BENCH_WORK"
    fi
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# scale_socket FIELD: the program's socket's field (rb: receive buffer, d:
# drops) in the lab's host namespace, from ss; empty when it has none.
scale_socket() {
    { bash "$GL_NETLAB" exec "$GL_LAB" host ss -uamnH 'sport = :13724' 2>/dev/null |
        grep -o "[(,]$1[0-9]*" | head -1 | tr -dc '0-9'; } || true
}

# scale_lab N: the lab, the emulator (N interfaces on the addresses) and
# the firmware; sets SCALE_EMU (PID) and SCALE_TRANSCRIPT.
scale_lab() {
    local n="$1" a addrs=() defs=() first=1 count
    for ((a = 1; a <= addresses; a++)); do
        count=$((n / addresses + (a <= n % addresses ? 1 : 0)))
        [ "$count" -gt 0 ] || continue
        addrs+=("$(bench_iface_ip "$a")")
        defs+=("id=$(bench_iface_id "$first"),model=0,version=$BENCH_OLD_VERSION,ip=$(bench_iface_ip "$a"),count=$count")
        first=$((first + count))
    done
    SCALE_TRANSCRIPT="$GL_WORK/transcript.jsonl"
    gl_up "${addrs[@]}" >"$GL_WORK/lab.out" 2>&1 || return 1
    gl_emulator emu "$SCALE_TRANSCRIPT" "$BENCH_RUN_SECONDS" "${defs[@]}" || return 1
    SCALE_EMU="$GL_BG_PID"
}

# scale_record PROGRAM N FOUND LOCKED GRANTED LEFT DROPPED BUFFER SECONDS NOTE
scale_record() {
    "$BENCH_PYTHON" - "$RESULTS" "$@" <<'EOF'
import json, sys
keys = ["program", "n", "found", "locked", "granted", "left_locked", "dropped", "buffer", "seconds", "note"]
values = sys.argv[2:]
run = dict(zip(keys, values))
for k in keys[1:9]:
    try:
        run[k] = int(float(run[k]))
    except ValueError:
        run[k] = None
with open(sys.argv[1], "a", encoding="utf-8") as f:
    f.write(json.dumps(run) + "\n")
EOF
}

scale_gui() {
    local n="$1" log pid note="" found=0 waiting=0 granted=0 dropped="" buffer="" t0 stable=0 last=""
    bench_begin_run scale-gui 3
    log="$GL_WORK/log.txt"
    if ! scale_lab "$n" || ! bench_xvfb 768; then
        note="the lab, the emulator or the display did not start"
    else
        gl_home "$GL_WORK/home" en
        t0=$(date +%s.%N)
        gl_zornflash zornflash "$GL_WORK/home" "$BENCH_RUN_SECONDS" --firmware-dir "$BENCH_FW_DIR" --log-file "$log" \
            --journal "$GL_WORK/journal.csv" --bench-stats --max-interfaces $((n > 1000 ? n : 1000))
        if ! pid="$(bench_child_of "$GL_BG_PID" zornflash)"; then
            note="zornflash did not start"
        else
            bench_idle_pin "$pid" "$SCALE_EMU" "$BENCH_XVFB_PID" || true
            if ! bench_gui_choose_adapter "$log"; then
                note="the adapter dialog was not answered"
            else
                # Until every record found waits for the operator, or nothing
                # has changed for 15 s (bounded: 60 questions).
                for ((i = 0; i < 60; i++)); do
                    bench_probe_ready "$pid" "$GL_WORK/zornflash.out" "$n" && break
                    local now
                    now="$(bench_stats_field "${BENCH_PROBE_LINE:-}" interfaces)/$(bench_stats_field "${BENCH_PROBE_LINE:-}" waiting)"
                    if [ "$now" = "$last" ]; then
                        stable=$((stable + 1))
                        [ "$stable" -ge 6 ] && break
                    else
                        stable=0
                        last="$now"
                    fi
                done
                waiting="$(bench_stats_field "${BENCH_PROBE_LINE:-}" waiting)"
                dropped="$(scale_socket d)"
                buffer="$(scale_socket rb)"
            fi
        fi
    fi
    local seconds
    seconds=$(awk -v a="${t0:-0}" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
    gl_cleanup >/dev/null 2>&1 || true
    unset DISPLAY
    found="$(grep '^New interface found: ' "$log" 2>/dev/null | sort -u | wc -l)"
    granted="$(bench_distinct_locked "$SCALE_TRANSCRIPT")"
    waiting="${waiting:-0}"
    scale_record gui "$n" "${found:-0}" "$waiting" "${granted:-0}" $((granted - waiting)) "${dropped:-}" \
        "${buffer:-}" "$seconds" "$note"
    bench_say "gui N=$n: found ${found:-0}, locked $waiting of ${granted:-0} granted, dropped ${dropped:-?}, buffer ${buffer:-?}${note:+ ($note)}"
    [ "${SCALE_KEEP_WORK:-0}" = 1 ] || rm -f "$SCALE_TRANSCRIPT"
}

scale_cli() {
    local n="$1" log pid note="" dropped="" buffer="" t0 d b
    bench_begin_run scale-cli 3
    log="$GL_WORK/log.txt"
    if ! scale_lab "$n"; then
        note="the lab or the emulator did not start"
    else
        gl_home "$GL_WORK/home" en
        t0=$(date +%s.%N)
        gl_bg cli host timeout -k 5 "$BENCH_RUN_SECONDS" env -i PATH="$PATH" HOME="$GL_WORK/home" \
            XDG_CONFIG_HOME="$GL_WORK/home/.config" XDG_DATA_HOME="$GL_WORK/home/.local/share" LANG=C.UTF-8 \
            "$BENCH_ZORNFLASH_CLI" update --all-outdated --json --seconds 3 --verify-seconds 20 \
            --firmware-dir "$BENCH_FW_DIR" --journal "$GL_WORK/journal.csv" --log-file "$log" \
            --max-interfaces $((n > 1000 ? n : 1000))
        local wrapper="$GL_BG_PID"
        if pid="$(bench_child_of "$wrapper" zornflash-cli)"; then
            bench_idle_pin "$pid" "$SCALE_EMU" "$SCALE_EMU" || true
        fi
        # The socket's figures, read until the program ends (the last
        # reading is the one just before its end).
        while kill -0 "$wrapper" 2>/dev/null; do
            d="$(scale_socket d)"
            b="$(scale_socket rb)"
            [ -z "$d" ] || dropped="$d"
            [ -z "$b" ] || buffer="$b"
            sleep 0.2
        done
        wait "$wrapper" 2>/dev/null || true
        gl_stop "$SCALE_EMU"
    fi
    local seconds found locked granted left
    seconds=$(awk -v a="${t0:-0}" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
    found="$(grep '^New interface found: ' "$log" 2>/dev/null | sort -u | wc -l)"
    locked="$(grep -c '"event":"started"' "$GL_WORK/cli.out" 2>/dev/null || true)"
    granted="$(bench_distinct_locked "$SCALE_TRANSCRIPT")"
    left="$(grep -c ' state=locked ' "$GL_WORK/emu.out" 2>/dev/null || true)"
    gl_cleanup >/dev/null 2>&1 || true
    scale_record cli "$n" "${found:-0}" "${locked:-0}" "${granted:-0}" "${left:-0}" "${dropped:-}" "${buffer:-}" \
        "$seconds" "$note"
    bench_say "cli N=$n: found ${found:-0}, locked ${locked:-0} of ${granted:-0} granted, left locked ${left:-0}, dropped ${dropped:-?}, buffer ${buffer:-?}, ${seconds} s${note:+ ($note)}"
    [ "${SCALE_KEEP_WORK:-0}" = 1 ] || rm -f "$SCALE_TRANSCRIPT"
}

load_start="$(cut -d' ' -f1-3 /proc/loadavg)"
for n in $sizes; do
    for p in $programs; do
        "scale_$p" "$n"
    done
done

"$BENCH_PYTHON" - "$RESULTS" "$out" "$label" "$load_start" "$(cut -d' ' -f1-3 /proc/loadavg)" \
    "$(date -u '+%Y-%m-%d %H:%M UTC')" \
    "$(git -C "$BENCH_REPO" rev-parse --short HEAD 2>/dev/null || echo '?')$(git -C "$BENCH_REPO" diff --quiet HEAD 2>/dev/null || echo ' (with local changes)')" \
    "$build_dir" "$addresses" <<'EOF'
import json, os, platform, re, sys
results, out, label, load_start, load_end, date, commit, build, addresses = sys.argv[1:10]
runs = [json.loads(l) for l in open(results, encoding="utf-8")]
cpu = "?"
for line in open("/proc/cpuinfo"):
    if line.startswith("model name"):
        cpu = line.split(":", 1)[1].strip()
        break
titles = {"gui": "zornflash (window)", "cli": "zornflash-cli update"}
def cell(v):
    return "?" if v is None else "{:,}".format(v)
lines = ["## Lock replies at scale%s" % (" (%s)" % label if label else ""), "",
         "Date: %s. Machine: %s, %d cores (%s), Linux %s. Commit %s, build %s." % (
             date, platform.node(), os.cpu_count(), cpu, platform.release(), commit, build),
         "Load average (1, 5, 15 min) at the start: %s; at the end: %s." % (load_start, load_end),
         "`bench/scale.sh`: N emulated interfaces on %s addresses, every one answering discovery and granting "
         "its lock at once; the window until every record found waits for the operator (or nothing changes for "
         "15 s), zornflash-cli `update --all-outdated` (3-line file) until it ends. Lost: lock replies the emulator "
         "sent that the program did not act on. Dropped: datagrams the system dropped at the program's socket "
         "(`ss`, its receive buffer full). Buffer: the socket's receive buffer as the system counts it." % addresses,
         "",
         "| program | N | found | locked | lost lock replies | left locked | datagrams dropped by our socket | receive buffer | seconds | note |",
         "|---|---|---|---|---|---|---|---|---|---|"]
for r in runs:
    lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
        titles.get(r["program"], r["program"]), cell(r["n"]), cell(r["found"]), cell(r["locked"]),
        cell(None if r["granted"] is None or r["locked"] is None else r["granted"] - r["locked"]),
        cell(r["left_locked"]), cell(r["dropped"]), cell(r["buffer"]), cell(r["seconds"]), r.get("note") or ""))
section = "\n".join(lines) + "\n"
print(section)
text = open(out, encoding="utf-8").read() if os.path.exists(out) else ""
heading = lines[0]
pattern = re.compile(r"^%s\n.*?(?=^## |\Z)" % re.escape(heading), re.S | re.M)
if pattern.search(text):
    text = pattern.sub(lambda m: section + "\n", text, count=1)
else:
    text = text.rstrip("\n") + ("\n\n" if text else "") + section
open(out, "w", encoding="utf-8").write(text)
EOF
