"""What the end-to-end tests of zornflash-cli read back after a run: its
results (--json), zrn-emulator's end-of-run states and the update journal.
Imported by the Python of run_impaired_e2e.sh and run_strand_e2e.sh (through
gl_python of e2ePreamble.sh)."""

import csv
import json
import os
import re


def cli_results(path):
    """{ID: result} of the result events of a zornflash-cli --json output."""
    results = {}
    for line in open(path, encoding="utf-8"):
        o = json.loads(line)
        if o.get("event") == "result":
            results[o["id"]] = o["result"]
    return results


def emulator_states(path):
    """{ID: state} of zrn-emulator's end-of-run lines: "<ID> ip=... state=..."."""
    states = {}
    for line in open(path, encoding="utf-8"):
        m = re.match(r"([0-9A-F]{8}) ip=\S+ .*\bstate=(\S+)", line)
        if m:
            states[m.group(1)] = m.group(2)
    return states


def journal_rows(path):
    """{ID: row} of an update journal (the last row of each ID); {} without one."""
    journal = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8", newline="") as f:
            for r in csv.DictReader(f):
                journal[r["id"]] = r
    return journal
