#!/usr/bin/env bash
# soak.sh: the window program's memory over a long run of churn. zornflash
# runs under Xvfb in a network namespace lab of its own while emulated
# interfaces come and go every few seconds, update batches run at intervals
# and the journal gets its rows; its RSS (VmRSS), open files, threads and CPU
# share are sampled at fixed intervals. The goal: after the warm-up, RSS
# within +- 2 MB (the largest minus the smallest sample at most 4 MB). The
# main log keeps every line, so RSS grows with it by design: the verdict is
# given for RSS as measured and for RSS less the log's own lines
# (--log-line-bytes; by default what bench/logcost.sh measures for this
# run's own lines). Not part of the tests. Needs root.
#
#   sudo bash bench/soak.sh [options]
#
#   --minutes N        length of the soak from the program's start (default 60)
#   --warmup N         minutes before the verdict counts (default 10)
#   --sample S         seconds between samples (default 30)
#   --groups G         emulator processes, each in a namespace of its own
#                      (default 8)
#   --per-group K      interfaces per emulator process (default 8)
#   --churn "A B"      seconds between churn events, drawn from A..B
#                      (default "5 15")
#   --same-pairs       a process that comes back always brings its own (IP,
#                      ID) pairs again: no new pair after the first minutes,
#                      so the program's tables of pairs stop growing (by
#                      default a process also comes back on its other
#                      addresses or with new IDs; see below)
#   --batch-every S    seconds between update batches; the first comes after
#                      60 s (default 150)
#   --lines L          lines of each firmware file (default 200)
#   --verify-seconds N the program's verify time (default 60, its own default)
#   --seed N           seed of the churn's choices (default: the PID)
#   --heaptrack        run zornflash under heaptrack (Debian package
#                      heaptrack); the profile goes to the output folder, and
#                      what the heap gained from the end of the warm-up to
#                      the last sample, by call stack, to heap-growth.txt
#                      (bench/lib/heap_growth.py)
#   --log-line-bytes B what one line of the main log costs in RSS, for the
#                      figures "less the log"; default auto: measured at
#                      the end by bench/logcost.sh, which feeds this run's
#                      own log lines to a log kept as the window keeps it
#                      (see bench/README.md)
#   --out-dir DIR      output folder (default bench/out/soak-<date>-<time>)
#   --results FILE     where the section is appended (default
#                      bench/RESULTS.md; "" for none: only the output folder)
#   --label TEXT       a line about the run, put in its section
#   --build-dir DIR    where zornflash and zrn-emulator are built
#                      (default build-bench, RelWithDebInfo)
#   --no-build         use the programs in --build-dir as they are
#   --no-deps          do not run bench/install-deps.sh
#
# The churn: G zrn-emulator processes of K interfaces each, all at version
# 01 when they start (every second process MIRAVO TWO); half of them with
# after-done=keep: their interfaces report their old version after an update
# and are outdated again at the next batch. At each churn event the process
# that is down comes back and another one, drawn at random, stops. A process
# that comes back keeps its (IP, ID) pairs (half of the time) or moves to its
# other block of addresses with the same IDs; one with after-done=keep takes
# new IDs instead three times in ten (the move then twice in ten). A batch is
# Ctrl+U typed into the main window through XTest (bench/zrn-press.c) and its
# confirmation answered with Return.
#
# Why the interfaces that take the update never come back with new IDs: the
# window keeps the panel of an interface that left while it waited for the
# operator, until the operator cancels it (there is no time-out in that
# state), or a batch starts its update, which then ends by the line time-out.
# A batch starts only outdated ones, so the panels of updated interfaces that
# left for good would pile up by design, not by a leak; coming back with
# pairs seen before, they find their panels again. The interfaces that keep
# their old version are outdated at every batch, so theirs are ended there,
# and they bring new pairs all the time.
#
# Output folder: samples.csv (one row per sample), events.csv (churn events
# and batches), summary.md (the section), the program's log, journal and
# output, and with --heaptrack the profile (heaptrack.zornflash.*.zst; read it
# with heaptrack_print, heaptrack_gui or bench/lib/heap_growth.py) and
# heap-growth.txt.
#
# Every process is bounded in time (the program and the emulators stop by
# themselves shortly after the end), stopped by its PID, and the lab removed
# by name, also after a failure or Ctrl-C. Exit status 0 when the soak ran to
# its end and RSS less the log's lines met the goal, 1 when it did not or the
# soak could not run to its end, 2 on bad usage.
set -euo pipefail

BENCH_DIR="$(cd "$(dirname "$0")" && pwd)"
BENCH_REPO="$(cd "$BENCH_DIR/.." && pwd)"

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//'
}

minutes=60
warmup=10
sample=30
groups=8
per_group=8
churn="5 15"
batch_every=150
lines=200
verify_seconds=60
seed=$$
heaptrack=0
same_pairs=0
log_line_bytes=auto
out_dir=""
results="$BENCH_DIR/RESULTS.md"
label=""
build_dir="$BENCH_REPO/build-bench"
build=1
deps=1
while [ $# -gt 0 ]; do
    case "$1" in
        --minutes) minutes="$2"; shift 2 ;;
        --warmup) warmup="$2"; shift 2 ;;
        --sample) sample="$2"; shift 2 ;;
        --groups) groups="$2"; shift 2 ;;
        --per-group) per_group="$2"; shift 2 ;;
        --churn) churn="$2"; shift 2 ;;
        --batch-every) batch_every="$2"; shift 2 ;;
        --lines) lines="$2"; shift 2 ;;
        --verify-seconds) verify_seconds="$2"; shift 2 ;;
        --seed) seed="$2"; shift 2 ;;
        --heaptrack) heaptrack=1; shift ;;
        --same-pairs) same_pairs=1; shift ;;
        --log-line-bytes) log_line_bytes="$2"; shift 2 ;;
        --out-dir) out_dir="$2"; shift 2 ;;
        --results) results="$2"; shift 2 ;;
        --label) label="$2"; shift 2 ;;
        --build-dir) build_dir="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        --no-deps) deps=0; shift ;;
        -h | --help) usage; exit 0 ;;
        *) echo "soak.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done
read -r churn_min churn_max <<<"$churn"
for v in "$minutes" "$sample" "$groups" "$per_group" "$churn_min" "$churn_max" "$batch_every" "$lines" \
    "$verify_seconds" "$seed"; do
    [[ "$v" =~ ^[1-9][0-9]*$ ]] || { echo "soak.sh: not a positive number: '$v'" >&2; exit 2; }
done
[ "$log_line_bytes" = auto ] || [[ "$log_line_bytes" =~ ^[1-9][0-9]*$ ]] ||
    { echo "soak.sh: --log-line-bytes needs a positive number or auto" >&2; exit 2; }
[[ "$warmup" =~ ^[0-9]+$ ]] || { echo "soak.sh: --warmup needs a number of minutes" >&2; exit 2; }
[ "$warmup" -lt "$minutes" ] || { echo "soak.sh: --warmup must be shorter than --minutes" >&2; exit 2; }
[ "$minutes" -le 1440 ] || { echo "soak.sh: at most 1440 minutes" >&2; exit 2; }
[ "$churn_min" -le "$churn_max" ] || { echo "soak.sh: --churn \"A B\" needs A <= B" >&2; exit 2; }
[ "$groups" -ge 2 ] && [ "$groups" -le 90 ] || { echo "soak.sh: --groups 2..90" >&2; exit 2; }
# Two blocks of addresses per process, 198.51.100.21 up to .220.
[ $((groups * per_group * 2)) -le 200 ] ||
    { echo "soak.sh: --groups x --per-group x 2 must be at most 200 (addresses)" >&2; exit 2; }
[ "$verify_seconds" -le 3600 ] || { echo "soak.sh: --verify-seconds 1..3600" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
    echo "soak.sh: needs root to build network namespaces (sudo bash bench/soak.sh)" >&2
    exit 2
fi

# ---------------------------------------------------------------- tools
[ "$deps" = 1 ] && bash "$BENCH_DIR/install-deps.sh"
if [ "$heaptrack" = 1 ] && ! { command -v heaptrack && command -v zstdcat; } >/dev/null 2>&1; then
    echo "soak.sh: --heaptrack needs heaptrack and zstd (bench/install-deps.sh installs them)" >&2
    exit 2
fi
build_dir="$(mkdir -p "$build_dir" && cd "$build_dir" && pwd)"
# The commit the programs are built from (the tree may move on during an
# hour); with --no-build it is only the checkout's at the start.
commit="$(git -C "$BENCH_REPO" rev-parse --short HEAD 2>/dev/null || echo '?')"
git -C "$BENCH_REPO" diff --quiet HEAD -- . ':!bench/RESULTS.md' 2>/dev/null || commit="$commit (with local changes)"
[ "$build" = 1 ] || commit="$commit (checkout at the start; programs of $build_dir as they were)"
if [ "$build" = 1 ]; then
    # Only the programs the soak runs, two jobs at most: the machine may be shared.
    cmake -S "$BENCH_REPO" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build_dir" -j2 --target zornflash zrn-emulator zrn-logcost
fi
BENCH_ZORNFLASH="$build_dir/app/zornflash"
ZRN_EMULATOR="$build_dir/tools/zrn-emulator/zrn-emulator"
for p in "$BENCH_ZORNFLASH" "$ZRN_EMULATOR"; do
    [ -x "$p" ] || { echo "soak.sh: $p is missing" >&2; exit 1; }
done
grep -qaF -- 'bench-stats' "$BENCH_ZORNFLASH" && stats_opt=1 || stats_opt=0

[ -n "$out_dir" ] || out_dir="$BENCH_DIR/out/soak-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out_dir"
out_dir="$(cd "$out_dir" && pwd)"
BENCH_PYTHON="$(python3 -c 'import sys; print(sys.executable)')"
BENCH_WORK="$out_dir"
BENCH_PRESS="$out_dir/zrn-press"
cc -std=c11 -O2 -Wall -Wextra -Werror -o "$BENCH_PRESS" "$BENCH_DIR/zrn-press.c" -lXtst -lX11

GL_LAB="zrns$$"
GL_WORK="$out_dir"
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

say() { echo "[soak $(date +%H:%M:%S)] $*"; }

# Every process and the lab live at most this long.
BENCH_RUN_SECONDS=$((minutes * 60 + 600))
GROUP_PIDS=()
finish() {
    local status=$?
    trap - EXIT INT TERM
    set +e
    local pid
    for pid in "${GROUP_PIDS[@]}"; do
        [ -n "$pid" ] && gl_stop "$pid" 3
    done
    gl_cleanup >/dev/null 2>&1
    [ "$status" = 0 ] || say "ended with status $status; output folder: $out_dir"
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

RANDOM="$seed"
now_ms() { date +%s%3N; }

# ---------------------------------------------------------------- firmware
firmware="$out_dir/firmware"
mkdir -p "$firmware"
for v in 01 02; do
    python3 "$GL_SUPPORT/makeFirmware.py" "$firmware/miravoone_$v.zrn" "$lines"
    python3 "$GL_SUPPORT/makeFirmware.py" "$firmware/miravotwo_$v.zrn" "$lines" --crlf
done

# ---------------------------------------------------------------- the groups
# Group g (1..G) lives in namespace ifs<g+2>, with two blocks of K addresses;
# its IDs are 5A gg nnnn, nnnn counting on with every new set of IDs.
group_ip() { # G BLOCK J: the J-th address (0-based) of block BLOCK (0, 1)
    echo "198.51.100.$((21 + (($1 - 1) * 2 + $2) * per_group + $3))"
}
group_model() { echo $((($1 - 1) % 2)); }
group_after() { if [ $((($1 - 1) / 2 % 2)) = 1 ]; then echo keep; else echo adopt; fi; }
declare -a G_BLOCK G_IDBASE G_UP G_STARTS
next_idbase=()
for ((g = 1; g <= groups; g++)); do
    G_BLOCK[g]=0
    G_IDBASE[g]=0
    G_UP[g]=0
    G_STARTS[g]=0
    GROUP_PIDS[g]=""
    next_idbase[g]=$per_group
done

events="$out_dir/events.csv"
echo "utc,elapsed_s,kind,group,detail" >"$events"
event() { # KIND GROUP DETAIL
    echo "$(date -u +%Y-%m-%dT%H:%M:%SZ),$((($(now_ms) - T0_MS) / 1000)),$1,$2,$3" >>"$events"
}
T0_MS=$(now_ms)

group_start() { # G
    local g="$1" j specs=() id
    local remaining=$(((END_MS - $(now_ms)) / 1000 + 120))
    [ "$remaining" -gt 120 ] || remaining=120
    for ((j = 0; j < per_group; j++)); do
        id="$(printf '5A%02X%04X' "$g" $((G_IDBASE[g] + j)))"
        specs+=(--iface "id=$id,model=$(group_model "$g"),version=01,ip=$(group_ip "$g" "${G_BLOCK[g]}" "$j"),after-done=$(group_after "$g")")
    done
    bash "$GL_NETLAB" exec "$GL_LAB" "ifs$((g + 2))" "$ZRN_EMULATOR" --duration "$remaining" "${specs[@]}" \
        >>"$out_dir/emulator-$g.out" 2>&1 </dev/null &
    GROUP_PIDS[g]=$!
    G_UP[g]=1
    G_STARTS[g]=$((G_STARTS[g] + 1))
}

group_stop() { # G
    local g="$1"
    [ -n "${GROUP_PIDS[g]}" ] && gl_stop "${GROUP_PIDS[g]}" 3
    GROUP_PIDS[g]=""
    G_UP[g]=0
}

# A group that comes back: the same pairs, new IDs or its other addresses.
# A group whose interfaces take the update (after-done=adopt) never takes new
# IDs: see the churn above.
group_return() { # G
    local g="$1" r=$((RANDOM % 10)) how
    if [ "$r" -lt 5 ] || [ "$same_pairs" = 1 ]; then
        how=same-pairs
    elif [ "$r" -lt 8 ] && [ "$(group_after "$g")" = adopt ]; then
        G_BLOCK[g]=$((1 - G_BLOCK[g]))
        how=other-addresses
    elif [ "$r" -lt 8 ]; then
        G_IDBASE[g]=${next_idbase[g]}
        next_idbase[g]=$((next_idbase[g] + per_group))
        how=new-ids
    else
        G_BLOCK[g]=$((1 - G_BLOCK[g]))
        how=other-addresses
    fi
    group_start "$g"
    event up "$g" "$how"
}

# ---------------------------------------------------------------- samples
samples="$out_dir/samples.csv"
echo "utc,elapsed_s,rss_kb,hwm_kb,fds,threads,cpu_pct,interfaces,waiting,cycle_p99_us,cycle_max_us,log_lines,journal_rows,batches,groups_up" >"$samples"
log="$out_dir/log.txt"
journal="$out_dir/journal.csv"
CLK_TCK="$(getconf CLK_TCK)"
last_ticks=""
last_ms=""
batches=0

lines_of() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }

take_sample() {
    local i ms ticks rss hwm fds threads cpu="" stats="" interfaces="" waiting="" p99="" max="" before up=0 g
    ms=$(now_ms)
    ticks="$(bench_cpu_ticks "$ZPID")" || return 1
    rss="$(bench_status_kb "$ZPID" VmRSS)"
    hwm="$(bench_status_kb "$ZPID" VmHWM)"
    threads="$(awk '$1 == "Threads:" { print $2 }' "/proc/$ZPID/status" 2>/dev/null)"
    fds="$(find "/proc/$ZPID/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)"
    [ -n "$rss" ] || return 1
    if [ -n "$last_ticks" ]; then
        cpu="$(awk -v a="$last_ticks" -v b="$ticks" -v t="$CLK_TCK" -v s="$(((ms - last_ms)))" \
            'BEGIN { printf "%.2f", (s > 0 ? (b - a) / t / (s / 1000) * 100 : 0) }')"
    fi
    last_ticks="$ticks"
    last_ms="$ms"
    if [ "$stats_opt" = 1 ]; then
        # The program's line of the cycles since the last sample.
        before="$(grep -c '^bench-stats: ' "$out_dir/zornflash.out" 2>/dev/null || true)"
        kill -USR1 "$ZPID" 2>/dev/null || true
        for ((i = 0; i < 20; i++)); do
            [ "$(grep -c '^bench-stats: ' "$out_dir/zornflash.out" 2>/dev/null || true)" -gt "$before" ] && break
            sleep 0.1
        done
        stats="$(grep '^bench-stats: ' "$out_dir/zornflash.out" 2>/dev/null | tail -1)"
        interfaces="$(bench_stats_field "$stats" interfaces)"
        waiting="$(bench_stats_field "$stats" waiting)"
        p99="$(bench_stats_field "$stats" p99_us)"
        max="$(bench_stats_field "$stats" max_us)"
    fi
    for ((g = 1; g <= groups; g++)); do up=$((up + G_UP[g])); done
    echo "$(date -u +%Y-%m-%dT%H:%M:%SZ),$(((ms - T0_MS) / 1000)),$rss,$hwm,$fds,$threads,$cpu,$interfaces,$waiting,$p99,$max,$(lines_of "$log"),$(($(lines_of "$journal") > 0 ? $(lines_of "$journal") - 1 : 0)),$batches,$up" >>"$samples"
    say "sample: $(tail -1 "$samples")"
}

# ---------------------------------------------------------------- a batch
MAIN_TITLE='Korvane ZRN (Zornflash) 1.1'
CONFIRM_TITLE='Update all outdated'
run_batch() {
    local started nothing attempt got=""
    started="$(grep -c '^Batch started: ' "$log" 2>/dev/null || true)"
    nothing="$(grep -c '^Update all outdated: nothing to update' "$log" 2>/dev/null || true)"
    for attempt in 1 2 3; do
        timeout 20 "$BENCH_PRESS" --name "$MAIN_TITLE" --key ctrl+u --timeout 10 >>"$out_dir/press.out" 2>&1 || true
        if gl_wait 10 "the confirmation" gl_has_window "^$CONFIRM_TITLE\$" 2>/dev/null; then
            got=dialog
            break
        fi
        if [ "$(grep -c '^Update all outdated: nothing to update' "$log" 2>/dev/null || true)" -gt "$nothing" ]; then
            got=nothing
            break
        fi
    done
    if [ "$got" = nothing ]; then
        batches=$((batches + 1))
        event batch 0 "nothing to update"
        return 0
    fi
    if [ "$got" != dialog ]; then
        event batch-failed 0 "no confirmation after Ctrl+U"
        return 1
    fi
    for attempt in 1 2 3; do
        timeout 20 "$BENCH_PRESS" --name "$CONFIRM_TITLE" --key Return --timeout 10 >>"$out_dir/press.out" 2>&1 || true
        if gl_wait 10 "the batch to start" bench_at_least $((started + 1)) '^Batch started: ' "$log" 2>/dev/null; then
            batches=$((batches + 1))
            event batch 0 "$(grep '^Batch started: ' "$log" | tail -1 | grep -o '[0-9]*' | head -1) interfaces"
            return 0
        fi
    done
    event batch-failed 0 "the confirmation was not answered"
    # Leave no dialog open: Escape cancels it.
    timeout 20 "$BENCH_PRESS" --name "$CONFIRM_TITLE" --key Escape --timeout 5 >>"$out_dir/press.out" 2>&1 || true
    return 1
}

# ---------------------------------------------------------------- the lab
load_start="$(cut -d' ' -f1-3 /proc/loadavg)"
say "lab $GL_LAB, output folder $out_dir, $minutes min ($warmup min warm-up), $groups x $per_group interfaces"
gl_up >"$out_dir/lab.out" 2>&1 || { cat "$out_dir/lab.out"; exit 1; }
for ((g = 1; g <= groups; g++)); do
    addrs=()
    for b in 0 1; do
        for ((j = 0; j < per_group; j++)); do addrs+=("$(group_ip "$g" "$b" "$j")/24"); done
    done
    bash "$GL_NETLAB" add-ifs "$GL_LAB" $((g + 2)) "${addrs[@]}" >>"$out_dir/lab.out" 2>&1 ||
        { cat "$out_dir/lab.out"; exit 1; }
done
END_MS=$((T0_MS + minutes * 60000 + 60000))
for ((g = 1; g <= groups; g++)); do
    group_start "$g"
    event up "$g" first
done

bench_xvfb 768 >/dev/null || { echo "soak.sh: no X display" >&2; exit 1; }
gl_home "$out_dir/home" en
zargs=(--firmware-dir "$firmware" --log-file "$log" --journal "$journal" --verify-seconds "$verify_seconds")
[ "$stats_opt" = 1 ] && zargs+=(--bench-stats)
wrap=()
[ "$heaptrack" = 1 ] && wrap=(heaptrack -o "$out_dir/heaptrack.zornflash")
gl_bg zornflash host timeout -k 5 "$BENCH_RUN_SECONDS" env -i PATH="$PATH" DISPLAY="$DISPLAY" \
    HOME="$out_dir/home" XDG_CONFIG_HOME="$out_dir/home/.config" XDG_RUNTIME_DIR="$out_dir/home/run" \
    LANG=C.UTF-8 QT_QPA_PLATFORM=xcb "${wrap[@]}" "$BENCH_ZORNFLASH" "${zargs[@]}"
WRAPPER=$GL_BG_PID

# find_descendant PID COMM: a process below PID (at any depth) running COMM.
find_descendant() {
    local pid child
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        if [ "$(cat "/proc/$child/comm" 2>/dev/null)" = "$2" ]; then
            echo "$child"
            return 0
        fi
        find_descendant "$child" "$2" && return 0
    done
    return 1
}
ZPID=""
for ((i = 0; i < 200; i++)); do
    ZPID="$(find_descendant "$WRAPPER" zornflash)" && break
    sleep 0.1
done
[ -n "$ZPID" ] || { echo "soak.sh: zornflash did not start" >&2; exit 1; }
T0_MS=$(now_ms)
END_MS=$((T0_MS + minutes * 60000))
bench_gui_choose_adapter "$log" || { echo "soak.sh: the adapter dialog was not answered" >&2; exit 1; }
say "zornflash (PID $ZPID) runs; churn every $churn_min..$churn_max s, a batch every $batch_every s"

# ---------------------------------------------------------------- the soak
down=""
next_sample=$T0_MS
next_churn=$((T0_MS + (churn_min + RANDOM % (churn_max - churn_min + 1)) * 1000))
next_batch=$((T0_MS + 60000))
failures=0
ended_early=""
while :; do
    ms=$(now_ms)
    if ! kill -0 "$ZPID" 2>/dev/null; then
        ended_early="zornflash ended after $(((ms - T0_MS) / 1000)) s"
        break
    fi
    if [ "$ms" -ge "$next_sample" ]; then
        take_sample || { ended_early="zornflash could not be sampled"; break; }
        next_sample=$((next_sample + sample * 1000))
        [ "$next_sample" -gt "$ms" ] || next_sample=$((ms + sample * 1000))
        [ "$ms" -ge "$END_MS" ] && break
    fi
    if [ "$ms" -ge "$next_churn" ]; then
        if [ -n "$down" ]; then
            group_return "$down"
        fi
        candidates=()
        for ((g = 1; g <= groups; g++)); do
            [ "${G_UP[g]}" = 1 ] && [ "$g" != "$down" ] && candidates+=("$g")
        done
        down="${candidates[$((RANDOM % ${#candidates[@]}))]}"
        group_stop "$down"
        event down "$down" ""
        next_churn=$((ms + (churn_min + RANDOM % (churn_max - churn_min + 1)) * 1000))
    fi
    if [ "$ms" -ge "$next_batch" ]; then
        run_batch || failures=$((failures + 1))
        next_batch=$((next_batch + batch_every * 1000))
    fi
    sleep 0.5
done

# ---------------------------------------------------------------- the end
say "stopping"
# TERM to the program itself: with --bench-stats it ends normally (and a
# heaptrack profile is written whole); the wrapper then ends by itself.
kill -TERM "$ZPID" 2>/dev/null || true
for ((i = 0; i < 600; i++)); do
    kill -0 "$WRAPPER" 2>/dev/null || break
    sleep 0.2
done
gl_stop "$WRAPPER" 5
for ((g = 1; g <= groups; g++)); do group_stop "$g"; done
gl_cleanup >/dev/null 2>&1 || true
load_end="$(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$heaptrack" = 1 ]; then
    # What the heap gained from the end of the warm-up to the last sample.
    profile="$(find "$out_dir" -maxdepth 1 -name 'heaptrack.zornflash*' | head -1)"
    last_s="$(tail -1 "$samples" | cut -d, -f2)"
    if [ -n "$profile" ] && [[ "$last_s" =~ ^[0-9]+$ ]] && [ "$last_s" -gt $((warmup * 60)) ]; then
        if "$BENCH_PYTHON" "$BENCH_DIR/lib/heap_growth.py" "$profile" $((warmup * 60)) "$last_s" \
            --source-root "$BENCH_REPO" >"$out_dir/heap-growth.txt" 2>&1; then
            say "$(head -1 "$out_dir/heap-growth.txt") (by call stack: $out_dir/heap-growth.txt)"
        else
            say "the heap profile could not be read: $(tail -1 "$out_dir/heap-growth.txt")"
        fi
    fi
fi

log_line_source=""
if [ "$log_line_bytes" = auto ]; then
    # What a line of this run's log costs as the window keeps it: the lines
    # the log had at the end of the warm-up first, then as many as it got
    # after (at least 1,000), from its own log file.
    lines_before="$(awk -F, -v w=$((warmup * 60)) 'NR > 1 && $2 >= w { print $12; exit }' "$samples")"
    lines_after="$(awk -F, 'NR > 1 { n = $12 } END { print n + 0 }' "$samples")"
    [[ "$lines_before" =~ ^[0-9]+$ ]] || lines_before=0
    lines_gained=$((lines_after - lines_before))
    [ "$lines_gained" -ge 1000 ] || lines_gained=1000
    say "measuring what a line of the log costs (bench/logcost.sh, $lines_before lines, then $lines_gained)"
    if measured="$(bash "$BENCH_DIR/logcost.sh" "$log" --build-dir "$build_dir" --no-build \
        --before "$lines_before" --lines "$lines_gained" \
        2>"$out_dir/logcost.err" | tee "$out_dir/logcost.out" | tail -1)" && [[ "$measured" =~ ^[1-9][0-9]*$ ]]; then
        log_line_bytes="$measured"
        log_line_source="measured by bench/logcost.sh on this run's own lines: $(head -1 "$out_dir/logcost.out" | sed -n 's/.*rss_bytes_per_line=\([0-9-]*\).*/\1/p') bytes a line kept a block each"
    else
        say "bench/logcost.sh failed (see $out_dir/logcost.err): no figures less the log"
        log_line_bytes=0
        ended_early="${ended_early:+$ended_early; }the log's cost could not be measured"
    fi
fi

cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
status=0
S_DATE="$(date -u '+%Y-%m-%d %H:%M UTC')" S_COMMIT="$commit" S_CPU="$cpu" S_CORES="$(nproc)" \
    S_KERNEL="$(uname -r)" S_HOST="$(hostname)" S_BUILD="RelWithDebInfo ($build_dir)" S_MINUTES="$minutes" \
    S_WARMUP="$warmup" S_SAMPLE="$sample" S_GROUPS="$groups" S_PER_GROUP="$per_group" \
    S_CHURN="$churn_min..$churn_max" S_BATCH_EVERY="$batch_every" S_LINES="$lines" S_VERIFY="$verify_seconds" \
    S_SEED="$seed" S_HEAPTRACK="$heaptrack" S_SAME_PAIRS="$same_pairs" S_LOG_LINE_BYTES="$log_line_bytes" S_LOG_LINE_SOURCE="$log_line_source" S_LOAD_START="$load_start" S_LOAD_END="$load_end" \
    S_ENDED_EARLY="$ended_early" S_BATCH_FAILURES="$failures" S_LABEL="$label" \
    "$BENCH_PYTHON" "$BENCH_DIR/lib/soak_report.py" --samples "$samples" --events "$events" --log "$log" \
    --journal "$journal" --out "$out_dir/summary.md" || status=$?
cat "$out_dir/summary.md" 2>/dev/null | sed -n '1,/^| time/p' | head -40
if [ -n "$results" ] && [ -s "$out_dir/summary.md" ]; then
    { echo; cat "$out_dir/summary.md"; } >>"$results"
    say "section appended to $results"
fi
say "output folder: $out_dir"
[ -z "$ended_early" ] || status=1
exit "$status"
