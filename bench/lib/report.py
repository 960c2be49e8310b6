#!/usr/bin/env python3
"""The bench's tables, from the JSON files of its runs (bench/lib/analyze.py).

Usage:
  report.py --one RUN_JSON
      one line: lines per second and CPU per line of that run.
  report.py --idle-one IDLE_JSON
      one line: the figures of one idle run (bench/lib/idle.sh).
  report.py --results DIR [--idle DIR] --meta META_JSON --out FILE
      the tables of every upload run in --results and of every idle run in
      --idle, printed and written to FILE (Markdown); the sections of the
      other benches in FILE (from the first "## Lock replies at scale",
      "## Faulty networks" or "## Soak: " heading on) are kept after them.

META_JSON: {"date", "host", "cores", "cpu", "kernel", "commit", "build",
"pairs", "lines", "sizes", "strace_lines", "load_start", "load_end",
"contenders": [{"name", "title"}, ...], "idle_sizes", "idle_seconds"} -- the
first contender is the reference the others are compared with, run by run
within each round; with no contender there are no upload tables.

Only runs whose transcript check passed give figures; a failed run is listed
as failed, and a contender that could not run (status 77) as "not run".
"""

import argparse
import glob
import json
import os
import statistics
import sys


def load_runs(folder):
    runs = []
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        with open(path, encoding="utf-8") as f:
            run = json.load(f)
        run["seq"] = os.path.splitext(os.path.basename(path))[0]
        runs.append(run)
    return runs


def num(value, digits=0):
    if value is None:
        return "-"
    if digits == 0:
        return "{:,.0f}".format(value).replace(",", " ")
    return "{:.{}f}".format(value, digits)


def spread(values, digits=0):
    """min / median / max of the values, or "-"."""
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return "%s / %s / %s" % (num(min(values), digits), num(statistics.median(values), digits), num(max(values), digits))


def one_line(run):
    if not run.get("ok"):
        return "failed"
    cpu = ", ".join("%s %s (busy %s)" % (name, num(v, 1), num(run.get("cpu_busy", {}).get(name), 2))
                    for name, v in sorted(run.get("cpu_us_per_line", {}).items()))
    text = "%s lines/s in all (%s per interface, min/median/max), CPU us/line: %s" % (
        num(run.get("lines_per_s")), spread(run["iface_lines_per_s"].values()), cpu)
    for name, figures in sorted(run.get("syscalls", {}).items()):
        text += "; %s %s syscalls/line" % (name, num(figures["per_line"], 2))
    return text


def status_of(runs):
    """Why a cell has no figure: "not run" when every run was skipped, else the failures."""
    if runs and all(r.get("status") == 77 for r in runs):
        return "not run"
    failed = sum(1 for r in runs if not r.get("ok") and r.get("status") != 77)
    return "%d failed" % failed if failed else "-"


def idle_cpu_percent(run, process):
    """CPU time of process over the idle window, in % of one core."""
    start, end = run.get("cpu", {}).get(process, [None, None])
    if start is None or end is None or not run.get("t0") or not run.get("t1") or run["t1"] <= run["t0"]:
        return None
    return 100.0 * (end - start) / run.get("clk_tck", 100) / (run["t1"] - run["t0"])


def idle_one_line(run):
    if not run.get("ok"):
        return "failed: " + "; ".join(run.get("problems", []))
    stats = run.get("stats", {})
    text = "zornflash %s %% of a core, Xvfb %s %%, RSS %s MB, window %s" % (
        num(idle_cpu_percent(run, "zornflash"), 2), num(idle_cpu_percent(run, "Xvfb"), 2),
        num((run.get("rss_kb") or 0) / 1024.0, 1), run.get("window_size") or "?")
    if run.get("fleet_window"):
        text += ", Fleet window " + run["fleet_window"]
    if stats:
        text += ", cycles %s p50 %s us p99 %s us max %s us" % (
            num(stats.get("cycles")), num(stats.get("p50_us"), 1), num(stats.get("p99_us"), 1),
            num(stats.get("max_us"), 1))
    return text


def idle_table(idle_runs, meta):
    out = []
    add = out.append
    add("## Idle: interfaces found and locked, waiting for the operator")
    add("")
    add("zornflash with N interfaces found and locked, every panel offering a firmware file and blinking, the "
        "window at its start size under Xvfb, nobody doing anything, for %s s after 5 s of settling. CPU: user + "
        "system time over the window (/proc/PID/stat, 10 ms ticks) in %% of one core; Xvfb draws what the "
        "program sends it. RSS: VmRSS at the end of the window (peak: VmHWM). Task cycle: the program's own "
        "timing of every task cycle in the window (--bench-stats; link cycle and panel work), nearest-rank "
        "percentiles. Checked: N \"New interface found\" lines in the log, N interfaces granted the lock in "
        "the emulator's transcript, none unlocked, no limit reached." % meta.get("idle_seconds", "?"))
    add("")
    head = ["N", "window", "zornflash CPU %", "Xvfb CPU %", "RSS MB", "peak RSS MB", "cycles", "cycle p50 us",
            "p90 us", "p99 us", "max us", "found / locked", "result"]
    add("| " + " | ".join(head) + " |")
    add("|" + "---|" * len(head))
    for r in idle_runs:
        stats = r.get("stats", {})
        cycle = [num(stats.get("cycles")), num(stats.get("p50_us"), 1), num(stats.get("p90_us"), 1),
                 num(stats.get("p99_us"), 1), num(stats.get("max_us"), 1)] if stats else ["-"] * 5
        row = [str(r["n"]), r.get("window_size") or "?", num(idle_cpu_percent(r, "zornflash"), 2),
               num(idle_cpu_percent(r, "Xvfb"), 2),
               num(r["rss_kb"] / 1024.0, 1) if r.get("rss_kb") else "-",
               num(r["hwm_kb"] / 1024.0, 1) if r.get("hwm_kb") else "-"] + cycle
        row += ["%d / %d" % (r.get("found", 0), r.get("locked", 0)),
                "ok" if r.get("ok") else "FAILED: " + "; ".join(r.get("problems", []))[:200]]
        add("| " + " | ".join(row) + " |")
    add("")
    return out


def median(values):
    values = sorted(v for v in values if v is not None)
    if not values:
        return None
    mid = len(values) // 2
    return values[mid] if len(values) % 2 else (values[mid - 1] + values[mid]) / 2.0


def fleet_table(fleet_runs, meta):
    """The idle runs with the Fleet window closed and open, in turn, and the medians of each."""
    out = []
    add = out.append
    add("## Idle with the Fleet window")
    add("")
    add("The same idle runs on a screen of 1920 x 1080, the main window at its start size in the top left, in "
        "rounds of two: the Fleet window closed (never opened), then open (Ctrl+L once every record waits; "
        "the window at its own size right of the main window, one row per interface, nothing changing). "
        "Figures as in the idle table; the task cycle includes the fleet's step and the Fleet window's model, "
        "its drawing is in the CPU share. Medians over the rounds that passed; every run below.")
    add("")
    head = ["N", "Fleet window", "runs ok", "zornflash CPU %", "Xvfb CPU %", "RSS MB", "cycle p50 us",
            "p90 us", "p99 us", "max us"]
    add("| " + " | ".join(head) + " |")
    add("|" + "---|" * len(head))
    for n in sorted({r["n"] for r in fleet_runs}):
        for state in ("closed", "open"):
            runs = [r for r in fleet_runs if r["n"] == n and r.get("fleet_window") == state]
            ok = [r for r in runs if r.get("ok")]
            stats = [r.get("stats", {}) for r in ok]
            row = [str(n), state, "%d / %d" % (len(ok), len(runs)),
                   num(median(idle_cpu_percent(r, "zornflash") for r in ok), 2),
                   num(median(idle_cpu_percent(r, "Xvfb") for r in ok), 2),
                   num(median((r.get("rss_kb") or 0) / 1024.0 for r in ok), 1)]
            row += [num(median(s.get(k) for s in stats), 1) for k in ("p50_us", "p90_us", "p99_us", "max_us")]
            add("| " + " | ".join(row) + " |")
    add("")
    add("| run | N | Fleet window | zornflash CPU % | Xvfb CPU % | RSS MB | cycles | p50 us | p90 us | p99 us | "
        "max us | result |")
    add("|" + "---|" * 12)
    for r in fleet_runs:
        s = r.get("stats", {})
        add("| " + " | ".join([r.get("label", "?"), str(r["n"]), r.get("fleet_window", "?"),
                                num(idle_cpu_percent(r, "zornflash"), 2), num(idle_cpu_percent(r, "Xvfb"), 2),
                                num((r.get("rss_kb") or 0) / 1024.0, 1), num(s.get("cycles")),
                                num(s.get("p50_us"), 1), num(s.get("p90_us"), 1), num(s.get("p99_us"), 1),
                                num(s.get("max_us"), 1),
                                "ok" if r.get("ok") else "FAILED: " + "; ".join(r.get("problems", []))[:200]])
            + " |")
    add("")
    return out


def idle_tables(idle_runs, meta):
    plain = [r for r in idle_runs if not r.get("fleet_window")]
    fleet = [r for r in idle_runs if r.get("fleet_window")]
    out = []
    if plain:
        out.extend(idle_table(plain, meta))
    if fleet:
        out.extend(fleet_table(fleet, meta))
    return out


def tables(runs, meta, idle_runs=()):
    contenders = meta.get("contenders", [])
    out = []
    add = out.append

    add("# Zornflash upload bench")
    add("")
    add("Date: %s. Machine: %s, %s cores (%s), Linux %s. Commit %s, build %s." % (
        meta.get("date"), meta.get("host"), meta.get("cores"), meta.get("cpu"), meta.get("kernel"),
        meta.get("commit"), meta.get("build")))
    add("Load average (1, 5, 15 min) at the start: %s; at the end: %s." % (meta.get("load_start"), meta.get("load_end")))
    if not contenders or not runs:
        add("")
        if idle_runs:
            out.extend(idle_tables(idle_runs, meta))
        return "\n".join(out)
    reference = contenders[0]["name"]
    title = {c["name"]: c["title"] for c in contenders}
    measured = [r for r in runs if r.get("mode") == "measure"]
    traced = [r for r in runs if r.get("mode") == "strace"]
    sizes = sorted({r["n"] for r in runs})
    add("Runs: %s rounds for N = %s, firmware file of %s lines of 43 characters; %s alternate within each round."
        % (meta.get("pairs"), ", ".join(str(s) for s in meta.get("sizes", [])), meta.get("lines"),
           ", ".join(c["title"] for c in contenders)))
    add("Every figure comes from a run whose uploads were all checked complete and byte for byte against the "
        "firmware file in the emulator's transcript.")
    add("")

    add("## Lines per second, all interfaces together")
    add("")
    add("min / median / max over the rounds; ratio: program / %s within each round (in round order)." % title[reference])
    add("")
    head = ["N", "lines"] + [title[c["name"]] for c in contenders]
    head += ["%s / %s" % (title[c["name"]], title[reference]) for c in contenders[1:]]
    add("| " + " | ".join(head) + " |")
    add("|" + "---|" * len(head))
    for n in sizes:
        row_runs = [r for r in measured if r["n"] == n]
        if not row_runs:
            continue
        lines = sorted({r["lines"] for r in row_runs})
        row = [str(n), ", ".join(str(x) for x in lines)]
        for c in contenders:
            mine = [r for r in row_runs if r["contender"] == c["name"]]
            ok = [r["lines_per_s"] for r in mine if r.get("ok")]
            row.append(spread(ok) if ok else status_of(mine))
        for c in contenders[1:]:
            ratios = []
            for label in sorted({r["label"] for r in row_runs}):
                ref = [r for r in row_runs if r["label"] == label and r["contender"] == reference and r.get("ok")]
                mine = [r for r in row_runs if r["label"] == label and r["contender"] == c["name"] and r.get("ok")]
                if ref and mine and ref[0].get("lines_per_s") and mine[0].get("lines_per_s"):
                    ratios.append(mine[0]["lines_per_s"] / ref[0]["lines_per_s"])
            if ratios:
                row.append("median %s (%s)" % (num(statistics.median(ratios), 3),
                                                " ".join(num(x, 3) for x in ratios)))
            else:
                row.append(status_of([r for r in row_runs if r["contender"] == c["name"]]))
        add("| " + " | ".join(row) + " |")
    add("")

    add("## Lines per second of one interface")
    add("")
    add("Each run's median over its interfaces; min / median / max of that over the rounds. "
        "An interface's rate is (lines - 1) / (its last line - its first line), from the emulator's "
        "timestamps (1 ms resolution).")
    add("")
    head = ["N"] + [title[c["name"]] for c in contenders]
    add("| " + " | ".join(head) + " |")
    add("|" + "---|" * len(head))
    for n in sizes:
        row_runs = [r for r in measured if r["n"] == n]
        if not row_runs:
            continue
        row = [str(n)]
        for c in contenders:
            mine = [r for r in row_runs if r["contender"] == c["name"]]
            ok = [r["iface_lines_per_s"]["median"] for r in mine if r.get("ok")]
            row.append(spread(ok) if ok else status_of(mine))
        add("| " + " | ".join(row) + " |")
    add("")

    add("## CPU time per line (microseconds)")
    add("")
    add("User + system time of each process (all its threads, /proc/PID/stat) from just before the upload "
        "starts to the moment the last opDoneAndUnlock is in the transcript, divided by all lines sent; "
        "min / median / max over the rounds (clock ticks of 10 ms: short runs are coarse).")
    add("")
    add("Busy: that CPU time as a share of the window (1.00 = one core all the time; a process near it sets "
        "the pace of the run, whichever program is measured).")
    add("")
    add("| N | program | process | CPU us / line | busy |")
    add("|---|---|---|---|---|")
    for n in sizes:
        for c in contenders:
            mine = [r for r in measured if r["n"] == n and r["contender"] == c["name"] and r.get("ok")]
            names = sorted({p for r in mine for p in r.get("cpu_us_per_line", {})})
            for p in names:
                add("| %d | %s | %s | %s | %s |" % (
                    n, title[c["name"]], p, spread([r["cpu_us_per_line"].get(p) for r in mine], 1),
                    spread([r.get("cpu_busy", {}).get(p) for r in mine], 2)))
    add("")

    if traced:
        add("## System calls per line (strace -c -f, separate runs)")
        add("")
        add("strace attached to the process for the upload window only; a traced run is slower, so it gives "
            "no other figure. Calls of all threads, divided by all lines sent; the five most frequent calls.")
        add("")
        add("| N | lines | program | process | calls / line | most frequent (calls / line) |")
        add("|---|---|---|---|---|---|")
        for r in traced:
            if not r.get("ok"):
                add("| %d | %d | %s | - | %s | |" % (r["n"], r["lines"], title.get(r["contender"], r["contender"]),
                                                  "not run" if r.get("status") == 77 else "failed"))
                continue
            for p, figures in sorted(r.get("syscalls", {}).items()):
                top = ", ".join("%s %s" % (name, num(v, 2)) for name, v in figures["top"])
                add("| %d | %d | %s | %s | %s | %s |" % (r["n"], r["lines"], title.get(r["contender"], r["contender"]),
                                                        p, num(figures["per_line"], 2), top))
        add("")

    add("## Raw figures")
    add("")
    add("| run | round | program | N | lines | mode | result | lines/s | per interface min / median / max "
        "| upload s | CPU us/line (busy) |")
    add("|---|---|---|---|---|---|---|---|---|---|---|")
    for r in runs:
        if r.get("ok"):
            result = "ok"
            cpu = ", ".join("%s %s (busy %s)" % (p, num(v, 2), num(r.get("cpu_busy", {}).get(p), 2))
                            for p, v in sorted(r.get("cpu_us_per_line", {}).items()))
            figures = [num(r.get("lines_per_s")), spread(r["iface_lines_per_s"].values()),
                       num(r.get("upload_seconds"), 3), cpu]
        else:
            result = "not run" if r.get("status") == 77 else "FAILED"
            figures = ["-", "-", "-", "; ".join(r.get("problems", []))[:300]]
        add("| %s | %s | %s | %d | %d | %s | %s | %s |" % (
            r["seq"], r["label"], title.get(r["contender"], r["contender"]), r["n"], r["lines"], r["mode"], result,
            " | ".join(figures)))
    add("")
    if idle_runs:
        out.extend(idle_tables(idle_runs, meta))
    return "\n".join(out)


# Headings of the sections that other benches write into the same file.
OTHER_BENCH_HEADINGS = ("\n## Lock replies at scale", "\n## Faulty networks", "\n## Soak: ")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--one")
    parser.add_argument("--idle-one")
    parser.add_argument("--idle")
    parser.add_argument("--results")
    parser.add_argument("--meta")
    parser.add_argument("--out")
    args = parser.parse_args()
    if args.one:
        with open(args.one, encoding="utf-8") as f:
            print(one_line(json.load(f)))
        return 0
    if args.idle_one:
        with open(args.idle_one, encoding="utf-8") as f:
            print(idle_one_line(json.load(f)))
        return 0
    if not (args.results and args.meta and args.out):
        parser.error("--one RUN_JSON, --idle-one IDLE_JSON, or --results, --meta and --out")
    with open(args.meta, encoding="utf-8") as f:
        meta = json.load(f)
    text = tables(load_runs(args.results), meta, load_runs(args.idle) if args.idle else [])
    print(text)
    # The sections of the other benches (scale.sh, impair.sh, soak.sh) stay,
    # after the new tables: everything from the first of their headings on.
    soak = ""
    if os.path.exists(args.out):
        with open(args.out, encoding="utf-8") as f:
            old = f.read()
        found = [old.find(h) for h in OTHER_BENCH_HEADINGS]
        found = [at for at in found if at >= 0]
        if found:
            soak = "\n" + old[min(found):].lstrip("\n")
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text + ("\n" + soak if soak else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
