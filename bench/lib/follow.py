#!/usr/bin/env python3
"""Waits until an emulator transcript holds COUNT opDoneAndUnlock datagrams.

Usage: follow.py TRANSCRIPT COUNT --timeout S [--stall S] [--pid PID ...]

Reads only what the emulator has added since the last look, ten times a
second, and searches it for the opcode's name as the transcript writes it, so
following even a transcript of a million lines costs little CPU next to the
processes being measured. Gives up after --timeout seconds, when the
transcript has not grown for --stall seconds (an upload stuck on a lost
datagram), or when one of the --pid processes has ended before the end.

Exit status 0 when COUNT were seen, 1 on giving up (with the reason on stdout).
"""

import argparse
import os
import sys
import time

NEEDLE = b'"op":"opDoneAndUnlock"'


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A finished child that nobody has reaped yet is no longer running.
    try:
        with open("/proc/%d/stat" % pid, encoding="ascii", errors="replace") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("transcript")
    parser.add_argument("count", type=int)
    parser.add_argument("--timeout", type=float, required=True)
    parser.add_argument("--stall", type=float, default=15.0)
    parser.add_argument("--pid", type=int, action="append", default=[])
    args = parser.parse_args()

    start = time.monotonic()
    grown = start
    seen = 0
    offset = 0
    tail = b""
    while True:
        try:
            with open(args.transcript, "rb") as f:
                f.seek(offset)
                chunk = f.read()
        except FileNotFoundError:
            chunk = b""
        now = time.monotonic()
        if chunk:
            offset += len(chunk)
            grown = now
            data = tail + chunk
            cut = data.rfind(b"\n") + 1  # whole lines only; the rest waits
            seen += data[:cut].count(NEEDLE)
            tail = data[cut:]
        if seen >= args.count:
            print("follow: %d of %d uploads ended after %.2f s" % (seen, args.count, now - start))
            return 0
        if now - start > args.timeout:
            print("follow: %d of %d uploads ended within the %.0f s allowed" % (seen, args.count, args.timeout))
            return 1
        if now - grown > args.stall:
            print("follow: %d of %d uploads ended; nothing arrived for %.0f s" % (seen, args.count, args.stall))
            return 1
        for pid in args.pid:
            if not alive(pid):
                # What it sent last may still be on its way to the transcript.
                time.sleep(0.5)
                with open(args.transcript, "rb") as f:
                    f.seek(offset)
                    seen += (tail + f.read()).count(NEEDLE)
                if seen >= args.count:
                    print("follow: %d of %d uploads ended after %.2f s" % (seen, args.count, now - start))
                    return 0
                print("follow: process %d ended with %d of %d uploads finished" % (pid, seen, args.count))
                return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
