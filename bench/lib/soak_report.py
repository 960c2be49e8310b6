#!/usr/bin/env python3
"""The section of bench/RESULTS.md for one soak (bench/soak.sh).

  soak_report.py --samples CSV --events CSV --log LOG --journal CSV --out FILE

Reads the samples (one row per sample of the program), the churn events and
batches, the program's log file and journal; writes the section (Markdown) to
FILE. The run's settings come from S_* environment variables (set by
soak.sh).

The goal: from the end of the warm-up on, RSS within +- 2 MB, that is the
largest sample minus the smallest at most 4 MB (every sample within +- 2 MB
of the middle of that band). The main log keeps every line until the operator
empties it, so RSS grows with the log by design: the section gives RSS as
measured, and RSS less the log's own lines (the lines added since the first
sample after the warm-up times S_LOG_LINE_BYTES, what one line costs), each
with its verdict. Exit status 0 when the soak ran to its end and RSS less the
log's lines meets the goal; 1 otherwise.

MB here is 1024 kB (VmRSS is in kB of 1024 bytes), as in the idle table.
"""

import argparse
import csv
import os
import sys
from collections import Counter

BAND_KB = 4 * 1024  # +- 2 MB


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def mb(kb, digits=1):
    return "-" if kb is None else "%.*f" % (digits, kb / 1024.0)


def slope_per_hour(points):
    """Least-squares slope of (seconds, kB) points, in MB per hour."""
    if len(points) < 2:
        return None
    n = float(len(points))
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    sxx = sum((p[0] - mx) ** 2 for p in points)
    if sxx == 0:
        return None
    sxy = sum((p[0] - mx) * (p[1] - my) for p in points)
    return sxy / sxx * 3600 / 1024.0


def read_csv(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--samples", required=True)
    parser.add_argument("--events", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--journal", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    e = os.environ

    samples = read_csv(args.samples)
    events = read_csv(args.events)
    journal = read_csv(args.journal)
    log_lines = []
    if os.path.exists(args.log):
        with open(args.log, encoding="utf-8", errors="replace") as f:
            log_lines = f.read().splitlines()

    minutes = int(e.get("S_MINUTES", "0") or 0)
    warmup_s = int(e.get("S_WARMUP", "0") or 0) * 60
    ended_early = e.get("S_ENDED_EARLY", "")
    line_bytes = number(e.get("S_LOG_LINE_BYTES")) or 0.0
    for s in samples:
        s["t"] = number(s.get("elapsed_s")) or 0.0
        s["rss"] = number(s.get("rss_kb"))
        s["log"] = number(s.get("log_lines")) or 0.0
    after = [s for s in samples if s["t"] >= warmup_s and s["rss"] is not None]
    rss_after = [s["rss"] for s in after]
    # RSS less what the log's lines added since the first sample after the
    # warm-up cost (before it: less nothing).
    log0 = after[0]["log"] if after else 0.0
    for s in samples:
        s["less"] = None if s["rss"] is None else s["rss"] - (
            max(0.0, s["log"] - log0) * line_bytes / 1024.0 if s["t"] >= warmup_s else 0.0)
    less_after = [s["less"] for s in after]

    lines = []
    add = lines.append
    add("## Soak: %s min of churn with update batches (%s)" % (minutes, e.get("S_DATE", "?")))
    add("")
    add("Date: %s. Machine: %s, %s cores (%s), Linux %s. Commit %s, build %s." % (
        e.get("S_DATE", "?"), e.get("S_HOST", "?"), e.get("S_CORES", "?"), e.get("S_CPU", "?"),
        e.get("S_KERNEL", "?"), e.get("S_COMMIT", "?"), e.get("S_BUILD", "?")))
    add("Load average (1, 5, 15 min) at the start: %s; at the end: %s." % (
        e.get("S_LOAD_START", "?"), e.get("S_LOAD_END", "?")))
    heaptrack = e.get("S_HEAPTRACK") == "1"
    add("")
    add("`bash bench/soak.sh --minutes %s --warmup %s --sample %s --groups %s --per-group %s --churn \"%s\" "
        "--batch-every %s --lines %s --verify-seconds %s --seed %s --log-line-bytes %s%s%s`: zornflash under Xvfb "
        "in a lab of its own"
        "%s; %s zrn-emulator processes of %s interfaces each come and go (a churn event every %s s), an update "
        "batch (Ctrl+U, confirmed) every %s s. RSS is VmRSS, fds the entries of /proc/PID/fd, CPU %% the "
        "program's user + system time over the interval in %% of one core." % (
            minutes, e.get("S_WARMUP", "?"), e.get("S_SAMPLE", "?"), e.get("S_GROUPS", "?"),
            e.get("S_PER_GROUP", "?"), e.get("S_CHURN", "?").replace("..", " "), e.get("S_BATCH_EVERY", "?"),
            e.get("S_LINES", "?"), e.get("S_VERIFY", "?"), e.get("S_SEED", "?"), e.get("S_LOG_LINE_BYTES", "?"),
            " --same-pairs" if e.get("S_SAME_PAIRS") == "1" else "",
            " --heaptrack" if heaptrack else "",
            " (under heaptrack, which adds to its RSS and CPU)" if heaptrack else "",
            e.get("S_GROUPS", "?"), e.get("S_PER_GROUP", "?"), e.get("S_CHURN", "?"), e.get("S_BATCH_EVERY", "?")))
    if e.get("S_LABEL"):
        add("")
        add(e["S_LABEL"])
    add("")

    # What happened.
    kinds = Counter(ev.get("kind") for ev in events)
    returns = Counter(ev.get("detail") for ev in events if ev.get("kind") == "up" and ev.get("detail") != "first")
    batch_sizes = [ev.get("detail", "") for ev in events if ev.get("kind") == "batch"]
    results = Counter(r.get("result", "?") for r in journal)
    found = sum(1 for line in log_lines if line.startswith("New interface found: "))
    add("What happened: %d churn events (%d processes stopped; back with the same pairs %d, new IDs %d, other "
        "addresses %d); %d batches (%s)%s; %d journal rows (%s); %d \"New interface found\" lines; the log has %d "
        "lines." % (
            kinds.get("down", 0), kinds.get("down", 0), returns.get("same-pairs", 0), returns.get("new-ids", 0),
            returns.get("other-addresses", 0), len(batch_sizes), ", ".join(batch_sizes) or "none",
            ("; %d batch(es) could not be started" % kinds.get("batch-failed", 0)) if kinds.get("batch-failed") else "",
            len(journal), ", ".join("%s %d" % kv for kv in sorted(results.items())) or "none", found,
            len(log_lines)))
    add("")

    passed = False
    if not after:
        add("**Verdict: no sample after the warm-up%s.**" % ("; " + ended_early if ended_early else ""))
    else:
        first, last = after[0], after[-1]
        fds = [int(s["fds"]) for s in after if s.get("fds")]
        threads = [int(s["threads"]) for s in after if s.get("threads")]
        cpus = [number(s.get("cpu_pct")) for s in after if number(s.get("cpu_pct")) is not None]
        log_lines_after = int(last["log"] - first["log"])

        def figures(values, key):
            lo, hi = min(values), max(values)
            slope = slope_per_hour([(s["t"], s[key]) for s in after])
            return lo, hi, hi - lo <= BAND_KB, ("%s to %s MB, max - min **%s MB**, first %s MB, last %s MB "
                                                "(%+.1f MB), trend %s MB/h (least squares)" % (
                                                    mb(lo), mb(hi), mb(hi - lo, 2), mb(first[key]), mb(last[key]),
                                                    (last[key] - first[key]) / 1024.0,
                                                    "?" if slope is None else "%+.2f" % slope))

        _, _, raw_ok, raw_text = figures(rss_after, "rss")
        _, _, less_ok, less_text = figures(less_after, "less")
        passed = less_ok and not ended_early
        add("After the %s-minute warm-up (%d samples, %.1f to %.1f min; goal: within +- 2 MB, that is max - min at "
            "most 4 MB)%s:" % (e.get("S_WARMUP", "?"), len(after), first["t"] / 60, last["t"] / 60,
                               ("; " + ended_early) if ended_early else ""))
        add("")
        add("- **RSS less the main log's own lines: %s.** %s." % ("PASS" if passed else "FAIL", less_text))
        add("- RSS as measured: %s. %s; of it, the main log's %d new lines at %s bytes a line%s: %s MB. The log "
            "keeps every line until the operator empties it." % (
                "within the goal" if raw_ok else "not within the goal", raw_text, log_lines_after,
                e.get("S_LOG_LINE_BYTES", "?"),
                (" (" + e["S_LOG_LINE_SOURCE"] + ")") if e.get("S_LOG_LINE_SOURCE") else "",
                mb(log_lines_after * line_bytes / 1024.0, 2)))
        add("- Open files %s to %s, threads %s to %s, CPU %s %% of a core on average (at most %s %%)." % (
            min(fds) if fds else "?", max(fds) if fds else "?", min(threads) if threads else "?",
            max(threads) if threads else "?", "%.2f" % (sum(cpus) / len(cpus)) if cpus else "?",
            "%.2f" % max(cpus) if cpus else "?"))
    add("")

    # Every sample.
    add("| time (UTC) | min | RSS MB | less the log MB | fds | threads | CPU % | interfaces | waiting | cycle p99 us "
        "| log lines | journal rows | batches | emulators up |")
    add("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for s in samples:
        mark = "" if s["t"] >= warmup_s else " (warm-up)"
        add("| %s | %.1f%s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            s.get("utc", "?")[11:19], s["t"] / 60, mark, mb(s["rss"]), mb(s["less"]), s.get("fds") or "-",
            s.get("threads") or "-", s.get("cpu_pct") or "-", s.get("interfaces") or "-", s.get("waiting") or "-",
            s.get("cycle_p99_us") or "-", s.get("log_lines") or "-", s.get("journal_rows") or "-",
            s.get("batches") or "-", s.get("groups_up") or "-"))
    add("")
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
