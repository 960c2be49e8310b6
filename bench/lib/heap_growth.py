#!/usr/bin/env python3
"""What the heap gained between two moments of a heaptrack profile, by call stack.

  heap_growth.py PROFILE.zst FROM_S TO_S [--top N] [--frames K] [--source-root DIR]

Replays the profile (heaptrack's interpreted data: every allocation and free
with its allocation site, and the time every 10 ms), takes the bytes still
held per call stack at FROM_S and at TO_S seconds after the program's start,
and prints
  - the heap held at both moments and the difference;
  - the difference by the first frame in the program's own sources (a frame
    whose file lies under --source-root, default the repository), which names
    the line of ours that the growth goes back to;
  - the N stacks that grew most, K frames each.
bench/soak.sh --heaptrack runs it for the end of the warm-up and the last
sample (heap-growth.txt in its output folder). Needs zstdcat (zstd).
"""

import argparse
import os
import subprocess
import sys
from collections import defaultdict


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("profile")
    parser.add_argument("from_s", type=float)
    parser.add_argument("to_s", type=float)
    parser.add_argument("--top", type=int, default=25)
    parser.add_argument("--frames", type=int, default=14)
    parser.add_argument("--source-root", default=os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))))
    args = parser.parse_args()
    t1, t2 = args.from_s * 1000, args.to_s * 1000
    root = os.path.abspath(args.source_root) + os.sep

    strings = [None]          # 1-based, the profile's "s" lines
    ips = [None]              # 1-based: (address, module, function, file, line)
    traces = [(0, 0)]         # 1-based: (ip, parent trace)
    sites = []                # 0-based allocation sites: (size, trace)
    held = []                 # allocations held now, per site
    at1 = at2 = None
    now = 0
    reader = subprocess.Popen(["zstdcat", args.profile], stdout=subprocess.PIPE, text=True, errors="replace")
    for line in reader.stdout:
        kind = line[:1]
        if kind == "+":
            held[int(line[2:], 16)] += 1
        elif kind == "-":
            held[int(line[2:], 16)] -= 1
        elif kind == "a":
            _, size, trace = line.split()
            sites.append((int(size, 16), int(trace, 16)))
            held.append(0)
        elif kind == "c":
            now = int(line[2:], 16)
            if at1 is None and now >= t1:
                at1 = list(held)
            if at2 is None and now >= t2:
                at2 = list(held)
        elif kind == "t":
            _, ip, parent = line.split()
            traces.append((int(ip, 16), int(parent, 16)))
        elif kind == "i":
            parts = [int(p, 16) if k else p for k, p in enumerate(line.split()[1:])]
            ips.append((parts[0], parts[1], parts[2] if len(parts) > 2 else 0, parts[3] if len(parts) > 3 else 0,
                        parts[4] if len(parts) > 4 else 0))
        elif kind == "s":
            parts = line.rstrip("\n").split(" ", 2)
            strings.append(parts[2] if len(parts) > 2 else "")
    if reader.wait() != 0:
        sys.exit("heap_growth.py: cannot read %s" % args.profile)
    if at1 is None:
        sys.exit("heap_growth.py: the profile ends before %.0f s (at %.0f s)" % (args.from_s, now / 1000))
    if at2 is None:
        at2 = list(held)
    at1 += [0] * (len(sites) - len(at1))
    at2 += [0] * (len(sites) - len(at2))

    def frame(index):
        address, module, function, source, number = ips[index]
        name = strings[function] if function else "%s in %s" % (address, os.path.basename(strings[module] or "?"))
        where = strings[source] if source else ""
        return name, where, number

    def stack(trace):
        out = []
        while trace and len(out) < 80:
            ip, trace = traces[trace]
            out.append(frame(ip))
        return out

    def own(where):
        """The source file as a path in the repository, or None: the build
        writes paths relative to its folder (../ui/frMain.cpp) or absolute."""
        if not where:
            return None
        if os.path.isabs(where):
            return os.path.relpath(where, root) if where.startswith(root) else None
        parts = [p for p in where.split("/") if p not in ("..", ".")]
        path = "/".join(parts)
        return path if parts and os.path.isfile(os.path.join(root, path)) else None

    def text(f):
        name, where, number = f
        return name + (" (%s:%d)" % (own(where) or os.path.basename(where), number) if where else "")

    grown = defaultdict(int)
    count = defaultdict(int)
    total1 = total2 = 0
    for i, (size, trace) in enumerate(sites):
        total1 += at1[i] * size
        total2 += at2[i] * size
        if at2[i] != at1[i]:
            grown[trace] += (at2[i] - at1[i]) * size
            count[trace] += at2[i] - at1[i]
    print("heap held at %.0f s: %.2f MB; at %.0f s: %.2f MB; difference %+.2f MB" % (
        t1 / 1000, total1 / 1048576, min(t2, now) / 1000, total2 / 1048576, (total2 - total1) / 1048576))

    ours = defaultdict(int)
    for trace, size in grown.items():
        frames = stack(trace)
        first = next((f for f in frames if own(f[1])), None)
        ours[text(first) if first else "(no frame in the program's sources)"] += size
    print("\nBy the first frame in the program's sources (kB):")
    for name, size in sorted(((n, v) for n, v in ours.items() if abs(v) >= 100), key=lambda kv: -abs(kv[1]))[:args.top]:
        print("%+10.1f  %s" % (size / 1024, name[:200]))
    print("\nThe stacks that grew most:")
    for trace, size in sorted(grown.items(), key=lambda kv: -kv[1])[:args.top]:
        print("\n%+10.1f kB in %+d allocations" % (size / 1024, count[trace]))
        for f in stack(trace)[:args.frames]:
            print("    " + text(f)[:200])
    return 0


if __name__ == "__main__":
    sys.exit(main())
