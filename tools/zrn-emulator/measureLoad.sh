#!/usr/bin/env bash
# measureLoad.sh: what zrn-emulator costs per datagram under a heavy upload,
# inside a network lab of its own (tests/support/netlab.sh). Needs root.
#
#   measureLoad.sh <zrn-emulator> <zrn-emulator-load> [options]
#     --count N        interfaces (default 50), one address, consecutive IDs
#     --lines L        lines uploaded to each (default 20000)
#     --active A       upload to A interfaces at a time (default all N)
#     --transcript     let the emulator write a transcript (in a temporary
#                      folder, removed afterwards)
#     --separate       N --iface definitions instead of one with count=N
#                      (also for emulators without count=)
#
# zrn-emulator-load in <lab>-host uploads to every interface at once, as fast
# as they answer (see load.cpp). The emulator's CPU time is read from
# /proc/PID/schedstat (user and system split from /proc/PID/stat) before and
# after the upload; it includes the kernel's work on the emulator's sends.
# Prints the load's line and one line "emulator-cpu-seconds=... (user ...,
# system ...) datagrams=... cpu-us-per-datagram=...".
set -euo pipefail

if [ $# -lt 2 ]; then
    sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//' >&2
    exit 2
fi
emulator="$(readlink -f "$1")"
load="$(readlink -f "$2")"
shift 2
count=50
lines=20000
transcript=0
separate=0
active=0
while [ $# -gt 0 ]; do
    case "$1" in
        --count) count="$2"; shift 2 ;;
        --lines) lines="$2"; shift 2 ;;
        --active) active="$2"; shift 2 ;;
        --transcript) transcript=1; shift ;;
        --separate) separate=1; shift ;;
        *) echo "measureLoad.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ "$(id -u)" -ne 0 ]; then
    echo "measureLoad.sh: needs root to build network namespaces" >&2
    exit 2
fi

here="$(cd "$(dirname "$0")" && pwd)"
netlab="$here/../../tests/support/netlab.sh"
lab="zrnm$$"
work="$(mktemp -d "${TMPDIR:-/tmp}/zrn-load.XXXXXX")"
emu_pid=""
cleanup() {
    if [ -n "$emu_pid" ]; then
        kill -TERM "$emu_pid" 2>/dev/null || true
        wait "$emu_pid" 2>/dev/null || true
    fi
    bash "$netlab" down "$lab" || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

first=0A000000
ip=198.51.100.21
bash "$netlab" up "$lab" 198.51.100.1/24 198.51.100.20/24 "$ip/24"

args=(--duration 900)
[ "$transcript" = 1 ] && args+=(--transcript "$work/transcript.jsonl")
if [ "$separate" = 1 ]; then
    for ((k = 0; k < count; k++)); do
        args+=(--iface "$(printf 'id=%08X,ip=%s' $((0x$first + k)) "$ip")")
    done
else
    args+=(--iface "id=$first,ip=$ip,count=$count")
fi
bash "$netlab" exec "$lab" ifs "$emulator" "${args[@]}" >"$work/emulator.out" 2>&1 </dev/null &
emu_pid=$!
for _ in $(seq 1 100); do
    grep -q '^zrn-emulator: ready' "$work/emulator.out" && break
    kill -0 "$emu_pid" 2>/dev/null || { cat "$work/emulator.out" >&2; exit 1; }
    sleep 0.1
done
grep -q '^zrn-emulator: ready' "$work/emulator.out" || { echo "measureLoad.sh: the emulator is not ready" >&2; exit 1; }

cpu_ns() { awk '{ print $1 }' "/proc/$emu_pid/schedstat"; }
# User and system time in clock ticks (fields 14 and 15; the name in field 2
# has no blanks).
ticks() { awk '{ print $14, $15 }' "/proc/$emu_pid/stat"; }
read -r user0 sys0 <<<"$(ticks)"
before=$(cpu_ns)
status=0
out="$(timeout --kill-after=5 300 bash "$netlab" exec "$lab" host "$load" --to "$ip" --id "$first" \
    --count "$count" --lines "$lines" --active "$((active > 0 ? active : count))" --seconds 240)" || status=$?
after=$(cpu_ns)
read -r user1 sys1 <<<"$(ticks)"
echo "$out"
datagrams="$(sed -n 's/.*datagrams=\([0-9]*\).*/\1/p' <<<"$out")"
awk -v a="$before" -v b="$after" -v n="${datagrams:-0}" -v hz="$(getconf CLK_TCK)" \
    -v u=$((user1 - user0)) -v s=$((sys1 - sys0)) 'BEGIN {
    per = n > 0 ? (b - a) / 1e3 / n : 0
    printf "emulator-cpu-seconds=%.3f (user %.2f, system %.2f) datagrams=%d cpu-us-per-datagram=%.3f\n",
        (b - a) / 1e9, u / hz, s / hz, n, per }'
exit "$status"
