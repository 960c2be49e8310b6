#!/usr/bin/env python3
"""Checks a zrn-emulator transcript against what one upload must have sent.

Usage:
  checkTranscript.py upload TRANSCRIPT --iface ID --ip IP --host IP
                     --file FIRMWARE --version VV
  checkTranscript.py upload ... --not-relocked
  checkTranscript.py pings-only TRANSCRIPT --iface ID
  checkTranscript.py silent TRANSCRIPT

upload: the interface ID at IP received, from HOST port 13724, after its lock
was granted: every line of FIRMWARE in order as opFirmwareLine, each followed
by the progress text opLCDStatus with the right run of "X"; then one more full
progress text and opDoneAndUnlock with VV and firmware type 0. Every datagram
is compared byte for byte with one built here from the file. Each line was
acknowledged, nothing in the transcript is flagged as an error, every
discovery ping is a well-formed broadcast without the IP reset flag, and the
interface was discovered and asked for its lock again after the upload.

--not-relocked (a host that updates only what it was asked to, like
zornflash-cli): after the upload the interface was discovered again and NOT
asked for its lock again.

pings-only: the interface ID received discovery pings (well-formed, without
the IP reset flag) and nothing else.

silent: the transcript holds no datagram at all (in particular no opPing).

Exit status 0 when everything holds; 1 with one line per problem otherwise.
"""

import argparse
import json
import sys

SIGNATURE = b"KORVANEZRN"
BROADCAST_ID = b"\xff\xff\xff\xff"
OP_PING, OP_LOCK, OP_LINE, OP_DONE, OP_LCD = 0, 2, 4, 6, 8
UPLOAD_OPS = ("opFirmwareLine", "opLCDStatus", "opDoneAndUnlock")


def datagram(device_id, op, payload):
    return SIGNATURE + device_id + bytes([op, len(payload) >> 8, len(payload) & 0xFF]) + payload


def firmware_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    pieces = data.split(b"\n")
    if pieces and pieces[-1] == b"":
        pieces.pop()  # the file ends with a line break
    lines = []
    for i, piece in enumerate(pieces):
        followed_by_lf = i < len(pieces) - 1 or data.endswith(b"\n")
        if followed_by_lf and piece.endswith(b"\r"):
            piece = piece[:-1]
        lines.append(piece)
    return lines


def progress(current, count):
    pos = current * 20 // count if count > 0 else 0
    return bytes(ord("X") if i <= pos else ord(".") for i in range(20))


def expected_upload(device_id, lines, version):
    out = []
    for k, line in enumerate(lines, start=1):
        out.append(("opFirmwareLine", datagram(device_id, OP_LINE, line)))
        out.append(("opLCDStatus", datagram(device_id, OP_LCD, progress(k, len(lines)))))
    out.append(("opLCDStatus", datagram(device_id, OP_LCD, progress(len(lines), len(lines)))))
    out.append(("opDoneAndUnlock", datagram(device_id, OP_DONE, version.encode("ascii") + b"\x00")))
    return out


def load(path):
    records = []
    with open(path, encoding="utf-8") as f:
        for number, text in enumerate(f, start=1):
            text = text.strip()
            if text:
                record = json.loads(text)
                record["_n"] = number
                records.append(record)
    return records


def check_upload(args):
    problems = []
    records = load(args.transcript)
    device_id = bytes.fromhex(args.iface)
    iface = args.iface.upper()
    sender = "%s:13724" % args.host

    for r in records:
        if "error" in r:
            problems.append("line %d: flagged by the emulator: %s" % (r["_n"], r["error"]))
        if r.get("from") != sender:
            problems.append("line %d: from %s, expected %s" % (r["_n"], r.get("from"), sender))
        if r.get("op") == "opPing":
            if r.get("to") != "255.255.255.255" or bytes.fromhex(r["hex"]) != datagram(BROADCAST_ID, OP_PING, b"\x00"):
                problems.append("line %d: unexpected discovery datagram %s to %s" % (r["_n"], r["hex"], r.get("to")))

    mine = [r for r in records if r.get("iface") == iface]
    upload = [r for r in mine if r.get("op") in UPLOAD_OPS]
    lines = firmware_lines(args.file)
    expected = expected_upload(device_id, lines, args.version)

    if len(upload) != len(expected):
        problems.append("%s: %d upload datagrams, expected %d (%d lines)" % (iface, len(upload), len(expected), len(lines)))
    for i, (r, (op, data)) in enumerate(zip(upload, expected)):
        got = bytes.fromhex(r["hex"])
        if r["op"] != op or got != data:
            problems.append("%s: upload datagram %d (transcript line %d): got %s %s, expected %s %s"
                            % (iface, i + 1, r["_n"], r["op"], r["hex"], op, data.hex().upper()))
            break
        if r.get("to") != args.ip or r.get("state") != "locked":
            problems.append("%s: transcript line %d went to %s in state %s" % (iface, r["_n"], r.get("to"), r.get("state")))
        if op == "opFirmwareLine" and (r.get("ack") != "ok" or r.get("line") != i // 2 + 1):
            problems.append("%s: line %s acknowledged as %s" % (iface, r.get("line"), r.get("ack")))

    if upload:
        first = upload[0]["_n"]
        last = upload[-1]["_n"]
        locks = [r for r in mine if r.get("op") == "opLock" and r["_n"] < first]
        if not locks or locks[-1].get("granted") != "now":
            problems.append("%s: no granted lock before the upload" % iface)
        between = [r for r in mine if first <= r["_n"] <= last and r.get("op") not in UPLOAD_OPS + ("opPing",)]
        if between:
            problems.append("%s: other datagrams in the middle of the upload: %s"
                            % (iface, ", ".join(r["op"] or "?" for r in between)))
        after = [r for r in mine if r["_n"] > last]
        answered = [r for r in after if r.get("op") == "opPing" and r.get("answered")]
        relock = [r for r in after if r.get("op") == "opLock"]
        if not answered:
            problems.append("%s: no discovery answered after the upload" % iface)
        if args.not_relocked:
            if relock:
                problems.append("%s: asked for its lock again after the upload" % iface)
        elif not relock:
            problems.append("%s: not asked for its lock again after the upload (not found again)" % iface)
        if any(r.get("op") in ("opFirmwareLine", "opDoneAndUnlock") for r in after):
            problems.append("%s: a second upload after the first one" % iface)
    return problems


def check_pings_only(args):
    problems = []
    iface = args.iface.upper()
    ping = datagram(BROADCAST_ID, OP_PING, b"\x00")
    mine = [r for r in load(args.transcript) if r.get("iface") == iface]
    if not any(r.get("op") == "opPing" for r in mine):
        problems.append("%s: no discovery ping received" % iface)
    for r in mine:
        if r.get("op") != "opPing" or bytes.fromhex(r["hex"]) != ping:
            problems.append("line %d: %s received %s %s" % (r["_n"], iface, r.get("op"), r.get("hex")))
    return problems


def check_silent(args):
    records = load(args.transcript)
    return ["line %d: %s to %s" % (r["_n"], r.get("op"), r.get("to")) for r in records]


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="mode", required=True)
    up = sub.add_parser("upload")
    up.add_argument("transcript")
    up.add_argument("--iface", required=True)
    up.add_argument("--ip", required=True)
    up.add_argument("--host", required=True)
    up.add_argument("--file", required=True)
    up.add_argument("--version", required=True)
    up.add_argument("--not-relocked", action="store_true")
    only = sub.add_parser("pings-only")
    only.add_argument("transcript")
    only.add_argument("--iface", required=True)
    silent = sub.add_parser("silent")
    silent.add_argument("transcript")
    args = parser.parse_args()

    checks = {"upload": check_upload, "pings-only": check_pings_only, "silent": check_silent}
    problems = checks[args.mode](args)
    for p in problems[:40]:
        print("checkTranscript: " + p)
    if len(problems) > 40:
        print("checkTranscript: ... and %d more" % (len(problems) - 40))
    if not problems and args.mode == "upload":
        print("checkTranscript: %s: %d lines, progress texts and the done datagram match"
              % (args.iface.upper(), len(firmware_lines(args.file))))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
