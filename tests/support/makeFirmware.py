#!/usr/bin/env python3
"""Writes a made-up firmware file: Intel-HEX-like text lines, for labs and demos.

Usage: makeFirmware.py PATH LINES [--crlf] [--blank K] [--long K]

LINES lines of data records, the same bytes for the same file name. --crlf
ends lines with CR LF instead of LF; --blank K makes line K empty; --long K
makes line K a 307-character record. The last line ends with a line break.
"""

import argparse
import hashlib
import os


def record(address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, 0]) + data
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("path")
    parser.add_argument("lines", type=int)
    parser.add_argument("--crlf", action="store_true")
    parser.add_argument("--blank", type=int, default=0)
    parser.add_argument("--long", type=int, default=0)
    args = parser.parse_args()

    seed = os.path.basename(args.path).encode()
    lines = []
    for k in range(1, args.lines + 1):
        if k == args.blank:
            lines.append("")
            continue
        size = 148 if k == args.long else 16
        data = b""
        while len(data) < size:
            data += hashlib.sha256(seed + b"/%d/%d" % (k, len(data))).digest()
        lines.append(record((k - 1) * 16 & 0xFFFF, data[:size]))
    eol = "\r\n" if args.crlf else "\n"
    with open(args.path, "w", encoding="ascii", newline="") as f:
        f.write("".join(line + eol for line in lines))


if __name__ == "__main__":
    main()
