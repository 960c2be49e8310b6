#!/usr/bin/env python3
"""Checks a zrn-emulator transcript against what one upload must have sent.

Usage:
  checkTranscript.py upload TRANSCRIPT --iface ID --ip IP --host IP
                     --file FIRMWARE --version VV [--count N] [--not-relocked]
  checkTranscript.py pings-only TRANSCRIPT --iface ID
  checkTranscript.py silent TRANSCRIPT
  checkTranscript.py refused TRANSCRIPT --iface ID --ip IP --host IP
                     --file FIRMWARE --line K [--count N] [--released]
  checkTranscript.py lock-released TRANSCRIPT --iface ID
  checkTranscript.py none TRANSCRIPT --iface ID
  checkTranscript.py journal TRANSCRIPT JOURNAL --firmware-dir DIR
  checkTranscript.py wire TRANSCRIPT --file FIRMWARE --iface ID [--iface ID ...]
                     [--json]

upload: the interface ID at IP received, from HOST port 13724, after its lock
was granted: every line of FIRMWARE in order as opFirmwareLine, each followed
by the progress text opLCDStatus with the right run of "X"; then one more full
progress text and opDoneAndUnlock with VV and firmware type 0. Every datagram
is compared byte for byte with one built here from the file. Each line was
acknowledged, nothing in the transcript is flagged as an error, every
discovery ping is a well-formed broadcast without the IP reset flag, and the
interface was discovered and asked for its lock again after the upload.

--count N (upload): N such uploads one after the other (the retry of an
update that did not take), each byte for byte and each followed by the
interface's discovery and lock.

--not-relocked (upload; a host that updates only what it was asked to,
like zornflash-cli): after the upload the interface was discovered again and
NOT asked for its lock again.

pings-only: the interface ID received discovery pings (well-formed, without
the IP reset flag) and nothing else.

silent: the transcript holds no datagram at all (in particular no opPing).

refused: the interface ID received, after its lock was granted, lines 1 to K
of FIRMWARE byte for byte, each with its progress text, lines before K
acknowledged and line K refused; then nothing more of an upload. --count N:
N such uploads, each after a lock granted anew. --released: after each of
them the next datagram other than a ping is one opUnlock (the line
time-out's), followed by nothing or by a lock request.

lock-released: the interface ID received lock requests that it did not grant,
then one opUnlock (the lock time-out's), and nothing else but pings.

none: the interface ID received no datagram of an upload.

journal: every row of the update journal JOURNAL (CSV) matches an upload on
the wire, in order per interface, and every upload on the wire has its row:
the interface's address, the version of its opDoneAndUnlock for a result
after the final datagram (verified, mismatch, not-seen), a refused line for
refused, the file's line count and SHA-256 (file name looked up in DIR). An
interface that never granted a lock and got no upload may have rows of
result timeout (an upload planned whose lock was not granted: nothing on the
wire to match).

wire: what each interface ID received of an upload of FIRMWARE, judged as
the interface sees it: the firmware lines that reached it while locked,
between its last lock request before the upload and opDoneAndUnlock (or
opUnlock, or the end of the transcript), compared with the file: whole (no
line missing), once (none twice) and in order; otherwise how many lines came
twice, are missing and came out of order, with the first example of each.
Also: whether opDoneAndUnlock arrived, what released the interface after
the last line it received while locked (opDoneAndUnlock or opUnlock),
whether it answered discovery after that, and how many lines arrived after
the end (a line the network delayed past the release reaches an unlocked
interface, which ignores it). One line per
interface (one JSON object per line with --json). Exit status 0 when every
interface received the file whole, once and in order.

Exit status 0 when everything holds; 1 with one line per problem otherwise.
"""

import argparse
import csv
import hashlib
import json
import os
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


def general_problems(records, sender):
    problems = []
    for r in records:
        if "error" in r:
            problems.append("line %d: flagged by the emulator: %s" % (r["_n"], r["error"]))
        if r.get("from") != sender:
            problems.append("line %d: from %s, expected %s" % (r["_n"], r.get("from"), sender))
        if r.get("op") == "opPing":
            if r.get("to") != "255.255.255.255" or bytes.fromhex(r["hex"]) != datagram(BROADCAST_ID, OP_PING, b"\x00"):
                problems.append("line %d: unexpected discovery datagram %s to %s" % (r["_n"], r["hex"], r.get("to")))
    return problems


def compare_upload(iface, upload, expected, ip, acks):
    """Compares upload datagrams with expected ones; acks(k) is the
    acknowledgement line k must have."""
    problems = []
    if len(upload) != len(expected):
        problems.append("%s: %d upload datagrams, expected %d" % (iface, len(upload), len(expected)))
    for i, (r, (op, data)) in enumerate(zip(upload, expected)):
        got = bytes.fromhex(r["hex"])
        if r["op"] != op or got != data:
            problems.append("%s: upload datagram %d (transcript line %d): got %s %s, expected %s %s"
                            % (iface, i + 1, r["_n"], r["op"], r["hex"], op, data.hex().upper()))
            break
        if r.get("to") != ip or r.get("state") != "locked":
            problems.append("%s: transcript line %d went to %s in state %s" % (iface, r["_n"], r.get("to"), r.get("state")))
        if op == "opFirmwareLine" and (r.get("ack") != acks(i // 2 + 1) or r.get("line") != i // 2 + 1):
            problems.append("%s: line %s acknowledged as %s" % (iface, r.get("line"), r.get("ack")))
    return problems


def one_interface(args):
    """The problems of the whole transcript, and what the interface args.iface
    received: its name as the transcript writes it, all its datagrams and
    those of its uploads."""
    records = load(args.transcript)
    iface = args.iface.upper()
    mine = [r for r in records if r.get("iface") == iface]
    upload = [r for r in mine if r.get("op") in UPLOAD_OPS]
    return general_problems(records, "%s:13724" % args.host), iface, mine, upload


def check_upload(args):
    problems, iface, mine, upload = one_interface(args)
    device_id = bytes.fromhex(args.iface)
    lines = firmware_lines(args.file)
    expected = expected_upload(device_id, lines, args.version)
    count = args.count

    if len(upload) != len(expected) * count:
        problems.append("%s: %d upload datagrams, expected %d (%d upload(s) of %d lines)"
                        % (iface, len(upload), len(expected) * count, count, len(lines)))
        return problems
    previous_end = 0
    for n in range(count):
        part = upload[n * len(expected):(n + 1) * len(expected)]
        problems += compare_upload(iface, part, expected, args.ip, lambda k: "ok")
        first = part[0]["_n"]
        last = part[-1]["_n"]
        locks = [r for r in mine if previous_end < r["_n"] < first and r.get("op") == "opLock"]
        if not locks or locks[-1].get("granted") != "now":
            problems.append("%s: no granted lock before upload %d" % (iface, n + 1))
        between = [r for r in mine if first <= r["_n"] <= last and r.get("op") not in UPLOAD_OPS + ("opPing",)]
        if between:
            problems.append("%s: other datagrams in the middle of upload %d: %s"
                            % (iface, n + 1, ", ".join(r["op"] or "?" for r in between)))
        following = upload[(n + 1) * len(expected)]["_n"] if n + 1 < count else None
        after = [r for r in mine if r["_n"] > last and (following is None or r["_n"] < following)]
        answered = [r for r in after if r.get("op") == "opPing" and r.get("answered")]
        relock = [r for r in after if r.get("op") == "opLock"]
        if not answered:
            problems.append("%s: no discovery answered after upload %d" % (iface, n + 1))
        if args.not_relocked:
            if relock:
                problems.append("%s: asked for its lock again after upload %d" % (iface, n + 1))
        elif not relock:
            problems.append("%s: not asked for its lock again after upload %d (not found again)" % (iface, n + 1))
        previous_end = last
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


def check_refused(args):
    problems, iface, mine, upload = one_interface(args)
    device_id = bytes.fromhex(args.iface)
    lines = firmware_lines(args.file)
    k = args.line
    expected = expected_upload(device_id, lines, "00")[:2 * k]
    attempts = []
    for r in upload:
        if not attempts or (r["op"] == "opFirmwareLine" and r.get("line") == 1):
            attempts.append([])
        attempts[-1].append(r)
    if len(attempts) != args.count:
        problems.append("%s: %d upload(s), expected %d" % (iface, len(attempts), args.count))
    previous_end = 0
    for n, attempt in enumerate(attempts):
        problems += compare_upload(iface, attempt, expected, args.ip, lambda m: "refused" if m == k else "ok")
        locks = [r for r in mine if previous_end < r["_n"] < attempt[0]["_n"] and r.get("op") == "opLock"]
        if not locks or locks[-1].get("granted") != "now":
            problems.append("%s: no granted lock before upload %d" % (iface, n + 1))
        previous_end = attempt[-1]["_n"]
        if args.released:
            after = [r["op"] for r in mine if r["_n"] > previous_end and r.get("op") != "opPing"]
            if after[:1] != ["opUnlock"] or (len(after) > 1 and after[1] != "opLock"):
                problems.append("%s: after upload %d, %s instead of one opUnlock (then a lock request or nothing)"
                                % (iface, n + 1, ", ".join(str(op) for op in after[:3]) or "nothing"))
    return problems


def check_lock_released(args):
    iface = args.iface.upper()
    mine = [r for r in load(args.transcript) if r.get("iface") == iface and r.get("op") != "opPing"]
    ops = [r.get("op") for r in mine]
    problems = ["line %d: %s flagged: %s" % (r["_n"], iface, r["error"]) for r in mine if "error" in r]
    locks = [r for r in mine if r.get("op") == "opLock"]
    if not locks or any(r.get("granted") == "now" for r in locks):
        problems.append("%s: no lock request, or a lock granted" % iface)
    if ops != ["opLock"] * len(locks) + ["opUnlock"]:
        problems.append("%s: received %s; expected lock requests, then one opUnlock" % (iface, ", ".join(map(str, ops))))
    return problems


def check_none(args):
    iface = args.iface.upper()
    return ["line %d: %s sent to %s" % (r["_n"], r["op"], iface)
            for r in load(args.transcript) if r.get("iface") == iface and r.get("op") in UPLOAD_OPS]


def attempts_of(records, iface):
    """The uploads to one interface on the wire, each a list of its
    datagrams; an upload starts with its line 1."""
    attempts = []
    for r in records:
        if r.get("iface") != iface or r.get("op") not in UPLOAD_OPS:
            continue
        if r["op"] == "opFirmwareLine" and r.get("line") == 1:
            attempts.append([])
        if attempts:
            attempts[-1].append(r)
    return attempts


def check_journal(args):
    problems = []
    records = load(args.transcript)
    with open(args.journal, encoding="utf-8", newline="") as f:
        rows = list(csv.DictReader(f))
    wire_ifaces = sorted({r["iface"] for r in records if r.get("iface") and r.get("op") == "opFirmwareLine"})
    journal_ifaces = sorted({row["id"] for row in rows})
    for missing in sorted(set(wire_ifaces) - set(journal_ifaces)):
        problems.append("%s: uploads on the wire, no row in the journal" % missing)
    for iface in journal_ifaces:
        mine = [row for row in rows if row["id"] == iface]
        attempts = attempts_of(records, iface)
        granted = any(r.get("iface") == iface and r.get("op") == "opLock" and r.get("granted") == "now"
                      for r in records)
        if not attempts and not granted and all(row["result"] == "timeout" for row in mine):
            continue  # its lock never granted: the rows of what was planned
        if len(mine) != len(attempts):
            problems.append("%s: %d journal row(s), %d upload(s) on the wire" % (iface, len(mine), len(attempts)))
            continue
        for n, (row, attempt) in enumerate(zip(mine, attempts), start=1):
            where = "%s row %d (%s)" % (iface, n, row["result"])
            if any(r.get("to") != row["ip"] for r in attempt):
                problems.append("%s: datagrams went to another address than %s" % (where, row["ip"]))
            path = os.path.join(args.firmware_dir, row["file"])
            if not os.path.isfile(path):
                problems.append("%s: file %s not in the firmware folder" % (where, row["file"]))
                continue
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            if row["sha256"].lower() != digest:
                problems.append("%s: SHA-256 %s, the file has %s" % (where, row["sha256"], digest))
            count = len(firmware_lines(path))
            if row["lines"] != str(count):
                problems.append("%s: %s lines, the file has %d" % (where, row["lines"], count))
            sent = [r for r in attempt if r["op"] == "opFirmwareLine"]
            done = [r for r in attempt if r["op"] == "opDoneAndUnlock"]
            refused = [r for r in sent if r.get("ack") == "refused"]
            if row["result"] in ("verified", "mismatch", "not-seen"):
                if len(done) != 1 or done[0].get("version") != row["version_sent"]:
                    problems.append("%s: no final datagram with version %s on the wire" % (where, row["version_sent"]))
                if len(sent) != count:
                    problems.append("%s: %d lines on the wire, the file has %d" % (where, len(sent), count))
            elif row["result"] == "refused":
                if not refused or done:
                    problems.append("%s: the wire shows no refused line, or a final datagram" % where)
            elif done:
                problems.append("%s: a final datagram on the wire" % where)
    return problems


def wire_report(records, iface, lines):
    """What one interface received of an upload of lines (see wire)."""
    mine = [r for r in records if r.get("iface") == iface]
    first_line = next((i for i, r in enumerate(mine) if r.get("op") == "opFirmwareLine"), None)
    report = {"iface": iface, "lines_file": len(lines), "received": 0, "whole": False, "once": True,
              "in_order": True, "ok": False, "duplicates": 0, "first_duplicate": None, "gaps": len(lines),
              "first_gap": 1 if lines else None, "order_faults": 0, "first_order_fault": None, "done": False,
              "released": None, "answered_after": False, "after_end": 0}
    if first_line is None:
        report["whole"] = not lines
        report["ok"] = not lines
        report["gaps"] = len(lines)
        return report
    locks = [i for i in range(first_line) if mine[i].get("op") == "opLock"]
    start = locks[-1] + 1 if locks else 0
    end = next((i for i in range(start, len(mine)) if mine[i].get("op") in ("opDoneAndUnlock", "opUnlock")),
               len(mine))
    report["done"] = end < len(mine) and mine[end].get("op") == "opDoneAndUnlock"
    got = [bytes.fromhex(r.get("text_hex", "")) for r in mine[start:end]
           if r.get("op") == "opFirmwareLine" and r.get("state") == "locked"]
    report["received"] = len(got)
    report["after_end"] = sum(1 for r in mine[end:] if r.get("op") == "opFirmwareLine")
    # Each line received is matched to the file's next unmatched line with
    # its text after the one matched before; failing that, to an unmatched
    # one before it (out of order); failing that, it came twice.
    where = {}
    for k, line in enumerate(lines):
        where.setdefault(line, []).append(k)
    taken = [False] * len(lines)
    previous = -1
    for line in got:
        candidates = [k for k in where.get(line, []) if not taken[k]]
        after = [k for k in candidates if k > previous]
        if after:
            k = after[0]
        elif candidates:
            k = candidates[0]
            report["order_faults"] += 1
            if report["first_order_fault"] is None:
                report["first_order_fault"] = "line %d after line %d" % (k + 1, previous + 1)
        else:
            report["duplicates"] += 1
            if report["first_duplicate"] is None:
                known = where.get(line)
                report["first_duplicate"] = "line %d" % (known[0] + 1) if known else "a line not in the file"
            continue
        taken[k] = True
        previous = k
    missing = [k for k in range(len(lines)) if not taken[k]]
    report["gaps"] = len(missing)
    report["first_gap"] = missing[0] + 1 if missing else None
    report["whole"] = not missing
    report["once"] = report["duplicates"] == 0
    report["in_order"] = report["order_faults"] == 0
    report["ok"] = report["whole"] and report["once"] and report["in_order"]
    # A line that the network delayed past the release reaches an unlocked
    # interface, which ignores it: the last line that counts is the last one
    # received while locked.
    last_line = max((i for i, r in enumerate(mine) if r.get("op") == "opFirmwareLine" and r.get("state") == "locked"),
                    default=first_line)
    releases = [i for i in range(last_line + 1, len(mine)) if mine[i].get("op") in ("opDoneAndUnlock", "opUnlock")]
    if releases:
        report["released"] = mine[releases[0]]["op"]
        report["answered_after"] = any(r.get("op") == "opPing" and r.get("answered") for r in mine[releases[0]:])
    return report


def wire_text(r):
    if r["ok"]:
        text = "%s: %d of %d lines, whole, once and in order" % (r["iface"], r["received"], r["lines_file"])
    else:
        faults = []
        if r["duplicates"]:
            faults.append("%d twice (first: %s)" % (r["duplicates"], r["first_duplicate"]))
        if r["gaps"]:
            faults.append("%d missing (first: line %d)" % (r["gaps"], r["first_gap"]))
        if r["order_faults"]:
            faults.append("%d out of order (first: %s)" % (r["order_faults"], r["first_order_fault"]))
        text = "%s: %d lines received for %d: %s" % (r["iface"], r["received"], r["lines_file"], ", ".join(faults))
    text += "; %s" % ("opDoneAndUnlock received" if r["done"] else "no opDoneAndUnlock")
    text += "; released by %s" % r["released"] if r["released"] else "; not released after its last line"
    if r["released"]:
        text += ", answered discovery after" if r["answered_after"] else ", no discovery answered after"
    if r["after_end"]:
        text += "; %d line(s) after the end" % r["after_end"]
    return text


def check_wire(args):
    records = load(args.transcript)
    lines = firmware_lines(args.file)
    reports = [wire_report(records, iface.upper(), lines) for iface in args.iface]
    for r in reports:
        print(json.dumps(r, sort_keys=True) if args.json else "checkTranscript: " + wire_text(r))
    return reports


def check_silent(args):
    records = load(args.transcript)
    return ["line %d: %s to %s" % (r["_n"], r.get("op"), r.get("to")) for r in records]


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="mode", required=True)

    def of_iface(mode):
        """A mode over TRANSCRIPT for one interface --iface ID."""
        p = sub.add_parser(mode)
        p.add_argument("transcript")
        p.add_argument("--iface", required=True)
        return p

    def of_upload(mode):
        """A mode over one interface's upload of --file from --host to --ip."""
        p = of_iface(mode)
        for option in ("--ip", "--host", "--file"):
            p.add_argument(option, required=True)
        return p

    up = of_upload("upload")
    up.add_argument("--version", required=True)
    up.add_argument("--count", type=int, default=1)
    up.add_argument("--not-relocked", action="store_true")
    of_iface("pings-only")
    silent = sub.add_parser("silent")
    silent.add_argument("transcript")
    ref = of_upload("refused")
    ref.add_argument("--line", type=int, required=True)
    ref.add_argument("--count", type=int, default=1)
    ref.add_argument("--released", action="store_true")
    of_iface("lock-released")
    of_iface("none")
    jour = sub.add_parser("journal")
    jour.add_argument("transcript")
    jour.add_argument("journal")
    jour.add_argument("--firmware-dir", required=True)
    wire = sub.add_parser("wire")
    wire.add_argument("transcript")
    wire.add_argument("--file", required=True)
    wire.add_argument("--iface", action="append", required=True)
    wire.add_argument("--json", action="store_true")
    args = parser.parse_args()

    if args.mode == "wire":
        return 0 if all(r["ok"] for r in check_wire(args)) else 1

    checks = {"upload": check_upload, "silent": check_silent, "refused": check_refused, "none": check_none,
              "journal": check_journal, "pings-only": check_pings_only, "lock-released": check_lock_released}
    problems = checks[args.mode](args)
    for p in problems[:40]:
        print("checkTranscript: " + p)
    if len(problems) > 40:
        print("checkTranscript: ... and %d more" % (len(problems) - 40))
    if not problems and args.mode == "upload":
        print("checkTranscript: %s: %d upload(s) of %d lines, progress texts and the done datagram match"
              % (args.iface.upper(), args.count, len(firmware_lines(args.file))))
    elif not problems and args.mode == "refused":
        print("checkTranscript: %s: lines 1 to %d match, line %d refused, nothing after it"
              % (args.iface.upper(), args.line, args.line))
    elif not problems and args.mode == "journal":
        print("checkTranscript: every journal row matches its upload on the wire")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
