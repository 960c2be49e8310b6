#!/usr/bin/env python3
"""Checks one bench run's emulator transcript and works out its figures.

Usage: analyze.py RUN_JSON

RUN_JSON (written by the bench for the run) names the transcript, the
firmware file, the version sent, the host address and the interfaces (ID and
IP address), and carries the CPU readings. For every interface the upload
datagrams (opFirmwareLine, opLCDStatus, opDoneAndUnlock) must be exactly the
ones built from the firmware file by tests/e2e/checkTranscript.py, in order,
sent from the host's port 13724 to the interface's own address while it was
locked, every line acknowledged ("ok"), and nothing flagged as an error by the
emulator. Only then are figures added to RUN_JSON:

  lines_per_s        every interface's lines / (last line - first line of any)
  iface_lines_per_s  per interface, (lines - 1) / (its last line - its first
                     line), from the emulator's timestamps (1 ms resolution)
  cpu_us_per_line    per measured process, CPU time (user + system, from
                     /proc/PID/stat) of the upload window / all lines
  cpu_busy           per measured process, CPU time / the window's length
  syscalls           (strace runs) per traced process, system calls / all
                     lines, and the five most frequent
It also compares the emulator's own count of lines per interface (its
closing report, "emulator_out") with the file.

The transcript is read as a stream, so runs of a million lines fit in memory.
Exit status 0 when the run passed (RUN_JSON gets "ok": true), 1 otherwise
(RUN_JSON gets "ok": false and "problems").
"""

import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import checkTranscript  # noqa: E402  (the shared definition of an upload on the wire)

UPLOAD_OPS = checkTranscript.UPLOAD_OPS
MAX_PROBLEMS = 20


class Iface:
    """What is expected of one interface and what has been seen so far."""

    def __init__(self, device_id, ip, lines, version):
        self.id = device_id.upper()
        self.ip = ip
        self.raw_id = bytes.fromhex(device_id)
        self.lines = lines
        self.version = version.encode("ascii")
        self.count = len(lines)
        self.next = 0  # index of the next expected upload datagram
        self.broken = False  # a wrong datagram was reported; the rest is not looked at
        self.total = 2 * self.count + 2
        self.first_t = None
        self.last_t = None
        self.done_t = None

    def expected(self, index):
        """The upload datagram number index (0-based) as (op, bytes)."""
        d = checkTranscript.datagram
        if index < 2 * self.count:
            k = index // 2
            if index % 2 == 0:
                return "opFirmwareLine", d(self.raw_id, checkTranscript.OP_LINE, self.lines[k])
            return "opLCDStatus", d(self.raw_id, checkTranscript.OP_LCD, checkTranscript.progress(k + 1, self.count))
        if index == 2 * self.count:
            return "opLCDStatus", d(self.raw_id, checkTranscript.OP_LCD, checkTranscript.progress(self.count, self.count))
        return "opDoneAndUnlock", d(self.raw_id, checkTranscript.OP_DONE, self.version + b"\x00")


def check(run):
    problems = []

    def problem(text):
        if len(problems) < MAX_PROBLEMS:
            problems.append(text)

    lines = checkTranscript.firmware_lines(run["firmware"])
    ifaces = {i["id"].upper(): Iface(i["id"], i["ip"], lines, run["version"]) for i in run["ifaces"]}
    sender = "%s:13724" % run["host"]

    with open(run["transcript"], encoding="utf-8") as f:
        for number, text in enumerate(f, start=1):
            if not text.strip():
                continue
            r = json.loads(text)
            if "error" in r:
                problem("transcript line %d: flagged by the emulator: %s" % (number, r["error"]))
            if r.get("from") != sender:
                problem("transcript line %d: from %s, expected %s" % (number, r.get("from"), sender))
            op = r.get("op")
            if op not in UPLOAD_OPS:
                continue  # discovery and locks, before and after the upload
            f_ = ifaces.get(r.get("iface"))
            if f_ is None:
                problem("transcript line %d: %s for an interface of no upload: %s" % (number, op, r.get("iface")))
                continue
            if f_.broken:
                continue
            if f_.next >= f_.total:
                problem("%s: upload datagram after the end of the upload (transcript line %d)" % (f_.id, number))
                continue
            want_op, want = f_.expected(f_.next)
            if op != want_op or bytes.fromhex(r["hex"]) != want:
                problem("%s: upload datagram %d (transcript line %d): got %s %s, expected %s %s"
                        % (f_.id, f_.next + 1, number, op, r["hex"], want_op, want.hex().upper()))
                f_.broken = True  # one report per interface is enough
                continue
            if r.get("to") != f_.ip or r.get("state") != "locked":
                problem("%s: transcript line %d went to %s in state %s" % (f_.id, number, r.get("to"), r.get("state")))
            if op == "opFirmwareLine":
                if r.get("ack") != "ok" or r.get("line") != f_.next // 2 + 1:
                    problem("%s: line %s acknowledged as %s" % (f_.id, r.get("line"), r.get("ack")))
                if f_.first_t is None:
                    f_.first_t = r["t"]
                f_.last_t = r["t"]
            elif op == "opDoneAndUnlock":
                f_.done_t = r["t"]
            f_.next += 1

    for f_ in ifaces.values():
        if not f_.broken and f_.next != f_.total:
            problem("%s: %d of %d upload datagrams (%d lines) arrived in order"
                    % (f_.id, min(f_.next, f_.total), f_.total, f_.count))
    return problems, ifaces


def cpu_figures(run, total_lines):
    """CPU microseconds per line, and the share of one core used over the
    window (near 1.0: that process sets the pace), per measured process."""
    ticks = os.sysconf("SC_CLK_TCK")
    per_line = {}
    busy = {}
    window = run.get("window_seconds") or 0
    for name, reading in run.get("cpu", {}).items():
        if reading.get("start") is None or reading.get("end") is None:
            continue
        seconds = (reading["end"] - reading["start"]) / ticks
        per_line[name] = seconds * 1e6 / total_lines if total_lines else None
        busy[name] = seconds / window if window > 0 else None
    return per_line, busy


def emulator_lines(path):
    """Lines per interface from the emulator's closing report ("ID ... lines=K")."""
    counts = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for text in f:
            parts = text.split()
            if len(parts) >= 2 and parts[1].startswith("ip="):
                for part in parts:
                    if part.startswith("lines="):
                        counts[parts[0].upper()] = int(part[len("lines="):])
    return counts


def strace_figures(path, total_lines):
    """System calls per line from one strace -c summary, with the five most frequent."""
    calls = {}
    total = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for text in f:
            parts = text.split()
            if len(parts) < 5 or not parts[0].replace(".", "", 1).isdigit():
                continue
            if parts[-1] == "total":
                total = int(parts[3])
            else:
                calls[parts[-1]] = int(parts[3])
    if total is None:
        return None
    top = sorted(calls.items(), key=lambda kv: -kv[1])[:5]
    return {
        "per_line": total / total_lines if total_lines else None,
        "top": [[name, n / total_lines] for name, n in top] if total_lines else [],
    }


def main():
    if len(sys.argv) != 2:
        print("usage: analyze.py RUN_JSON", file=sys.stderr)
        return 2
    path = sys.argv[1]
    with open(path, encoding="utf-8") as f:
        run = json.load(f)
    if not os.path.exists(run["transcript"]):
        print("analyze: no transcript at %s" % run["transcript"])
        return 1
    problems, ifaces = check(run)
    if run.get("emulator_out"):
        counted = emulator_lines(run["emulator_out"])
        for f_ in ifaces.values():
            got = counted.get(f_.id)
            if got != f_.count:
                problems.append("%s: the emulator counted %s lines, the file has %d" % (f_.id, got, f_.count))
    run["ok"] = not problems
    if not problems:
        total_lines = sum(f_.count for f_ in ifaces.values())
        first = min(f_.first_t for f_ in ifaces.values())
        last = max(f_.last_t for f_ in ifaces.values())
        rates = []
        for f_ in ifaces.values():
            span = f_.last_t - f_.first_t
            rates.append((f_.count - 1) / span if span > 0 else None)
        known = [r for r in rates if r is not None]
        run["lines_total"] = total_lines
        run["upload_seconds"] = last - first
        run["lines_per_s"] = total_lines / (last - first) if last > first else None
        run["iface_lines_per_s"] = {
            "min": min(known) if known else None,
            "median": statistics.median(known) if known else None,
            "max": max(known) if known else None,
        }
        run["cpu_us_per_line"], run["cpu_busy"] = cpu_figures(run, total_lines)
        run["syscalls"] = {}
        for name, strace_path in run.get("strace", {}).items():
            figures = strace_figures(strace_path, total_lines)
            if figures is None:
                problems.append("%s: no strace summary in %s" % (name, strace_path))
            else:
                run["syscalls"][name] = figures
        run["ok"] = not problems
    if problems:
        run["problems"] = problems
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(run, f, indent=1, sort_keys=True)
    os.replace(path + ".tmp", path)
    for p in problems:
        print("analyze: " + p)
    return 0 if not problems else 1


if __name__ == "__main__":
    sys.exit(main())
