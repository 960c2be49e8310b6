#!/usr/bin/env bash
# run_impair_targeted.sh: zrn-impair's targeted faults (--at) on the wire of a
# namespace lab, without the host program: a small sender in the host
# namespace plays the host for two interface IDs (an opLCDStatus, then a
# firmware line, every 20 ms, lines 1..6 per ID, interleaved), a small peer
# in the ifs namespace answers every firmware line with an
# opFirmwareLineReply carrying the line's number. Both write down what they
# received and when. One forwarder with these faults:
#
#   opFirmwareLine:2:drop           line 2 of each ID lost
#   opFirmwareLine:3:dup=30         line 3 twice, the copy 30 ms later
#   opFirmwareLine:4:delay=80       line 4 held 80 ms: it comes after 5 and 6
#   opFirmwareLineReply:5:drop      the 5th reply of each ID lost (that of line 6)
#   opLCDStatus:1:drop              the first progress datagram lost
#
# The table of what each side must see per ID follows from them; the
# opLCDStatus datagrams must not count as lines, each ID has its own counts,
# and each direction its own. zrn-impair's log must name every targeted
# fault with its K.
#
#   run_impair_targeted.sh <zrn-impair>
#
# Exit status 77 (skipped) without root or without the network tools.
# shellcheck source=tests/e2e/e2ePreamble.sh
source "$(dirname "$0")/e2ePreamble.sh"
[ $# -ge 1 ] || gl_usage "<zrn-impair>"
GL_IMPAIR="$(readlink -f "$1")"
gl_needs "${GL_CLI_TOOLS[@]}"
gl_begin zrnq zrn-impair-targeted 'impair.out' 'impair.log' '*.err'
PEER_ADDR=198.51.100.21

# The two ends: "peer" answers lines until its time is up, "host" sends the
# sequence and listens a while for the replies. Each writes one JSON line per
# datagram received: t (s, monotonic), id, op, n (the payload's number).
cat >"$GL_WORK/ends.py" <<'EOF'
import json, socket, struct, sys, time
role, me, other, out, seconds = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5])
PORT = 13724
IDS = [bytes.fromhex("4D1A0C01"), bytes.fromhex("4D1A0C02")]

def datagram(ident, op, payload):
    return b"KORVANEZRN" + ident + bytes([op]) + struct.pack(">H", len(payload)) + payload

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((me, PORT))
s.settimeout(0.01)
log = open(out, "w")
t0 = time.monotonic()
end = t0 + seconds
plan = []
if role == "host":
    for n in range(1, 7):
        for ident in IDS:
            plan.append((0.2 + n * 0.02, ident, 8, b"%-20d" % n))
            plan.append((0.2 + n * 0.02, ident, 4, b"line %d" % n))
while time.monotonic() < end:
    now = time.monotonic() - t0
    while plan and plan[0][0] <= now:
        _, ident, op, payload = plan.pop(0)
        s.sendto(datagram(ident, op, payload), (other, PORT))
    try:
        data, sender = s.recvfrom(2048)
    except socket.timeout:
        continue
    if len(data) < 17 or data[:10] != b"KORVANEZRN":
        continue
    ident, op, payload = data[10:14].hex().upper(), data[14], data[17:]
    n = int(payload.split()[-1]) if payload.strip() else 0
    log.write(json.dumps({"t": time.monotonic() - t0, "id": ident, "op": op, "n": n}) + "\n")
    log.flush()
    if role == "peer" and op == 4:
        s.sendto(datagram(data[10:14], 5, b"%d" % n), (sender[0], PORT))
EOF

gl_up "$PEER_ADDR"
gl_impair "$GL_WORK" --duration 20 --log "$GL_WORK/impair.log" \
    --at opFirmwareLine:2:drop --at opfirmwareline:3:dup=30 --at 4:4:delay=80 \
    --at opFirmwareLineReply:5:drop --at opLCDStatus:1:drop || fail "zrn-impair did not start"
impair=$GL_BG_PID
gl_bg peer ifs timeout -k 2 10 python3 "$GL_WORK/ends.py" peer "$PEER_ADDR" "$GL_HOST_ADDR" "$GL_WORK/peer.jsonl" 3
peer=$GL_BG_PID
sleep 0.3
gl_bg host host timeout -k 2 10 python3 "$GL_WORK/ends.py" host "$GL_HOST_ADDR" "$PEER_ADDR" "$GL_WORK/host.jsonl" 2
host=$GL_BG_PID
wait "$host" || fail "the sender failed: $(cat "$GL_WORK/host.out")"
wait "$peer" || fail "the peer failed: $(cat "$GL_WORK/peer.out")"
gl_stop "$impair"

python3 - "$GL_WORK" <<'EOF' || fail "the targeted faults did not do what they say"
import json, os, re, sys
d = sys.argv[1]
def read(name):
    return [json.loads(l) for l in open(os.path.join(d, name), encoding="utf-8")]
peer, host = read("peer.jsonl"), read("host.jsonl")
problems = []
# (side, its datagrams, opcode, expected numbers in the order of arrival)
cases = [
    ("peer", peer, 4, [1, 3, 3, 5, 6, 4]),  # 2 lost, 3 twice, 4 held past 5 and 6
    ("peer", peer, 8, [2, 3, 4, 5, 6]),     # the first progress text lost, the others not counted as lines
    ("host", host, 5, [1, 3, 3, 5, 4]),     # the 5th reply (line 6's) lost
]
for ident in ("4D1A0C01", "4D1A0C02"):
    for side, got, op, want in cases:
        seen = [o["n"] for o in got if o["id"] == ident and o["op"] == op]
        if seen != want:
            problems.append("%s %s op %d: got %s, want %s" % (side, ident, op, seen, want))
    lines = [o for o in peer if o["id"] == ident and o["op"] == 4]
    threes = [o["t"] for o in lines if o["n"] == 3]
    if len(threes) == 2 and not 0.025 <= threes[1] - threes[0] <= 0.5:
        problems.append("%s: the copy of line 3 came %.3f s after it, not about 30 ms" % (ident, threes[1] - threes[0]))
    four = [o["t"] for o in lines if o["n"] == 4]
    five = [o["t"] for o in lines if o["n"] == 5]
    if four and five and not 0.04 <= four[0] - five[0] <= 0.5:
        problems.append("%s: line 4 came %.3f s after line 5, not about 60 ms (held 80 ms)" % (ident, four[0] - five[0]))
log = open(os.path.join(d, "impair.log"), encoding="utf-8").read()
for ident in ("4D1A0C01", "4D1A0C02"):
    for pattern in (r"a>b drop op=4 id=%s at=2$", r"a>b duplicate op=4 id=%s at=3 ms=30$",
                    r"a>b delay op=4 id=%s at=4 ms=80$", r"b>a drop op=5 id=%s at=5$", r"a>b drop op=8 id=%s at=1$"):
        if not re.search(pattern % ident, log, re.M):
            problems.append("impair.log has no line " + pattern % ident)
out = open(os.path.join(d, "impair.out"), encoding="utf-8").read()
targeted = [int(n) for n in re.findall(r" targeted=(\d+)", out)]
if targeted != [8, 2]:
    problems.append("targeted counts per direction %s, want [8, 2]" % targeted)
for p in problems:
    print("PROBLEM: " + p)
sys.exit(1 if problems else 0)
EOF
echo "run_impair_targeted.sh: all checks passed in $(gl_elapsed)s"
