#!/usr/bin/env python3
"""Sends forged replies of one interface to the host, for the hostile-network
end-to-end test. Run it inside the lab's interfaces namespace only (it sends
from an address of that namespace to the host's address on port 13724).

Usage: forge.py --source IP --host IP --id HHHHHHHH --op lock|ack
                [--status N] [--count N] [--interval SECONDS]

  --source    address the datagrams come from (an address of this namespace;
              the host knows an interface by it and by its ID)
  --host      the host's address (the program, port 13724)
  --id        the interface's ID, 8 hexadecimal digits
  --op        lock: opLockReply; ack: opFirmwareLineReply with --status
  --status    line status of an acknowledgement (default 0: line taken)
  --count     datagrams to send (default 1; at most 100000)
  --interval  seconds between two datagrams (default 0.01)

Prints "sent N" at the end.
"""

import argparse
import socket
import sys
import time

SIGNATURE = b"KORVANEZRN"
PORT = 13724


def datagram(device_id, opcode, payload):
    return SIGNATURE + device_id + bytes([opcode, len(payload) >> 8, len(payload) & 0xFF]) + payload


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--id", required=True)
    parser.add_argument("--op", choices=("lock", "ack"), required=True)
    parser.add_argument("--status", type=int, default=0)
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--interval", type=float, default=0.01)
    args = parser.parse_args()
    if not 1 <= args.count <= 100000:
        parser.error("--count must be 1..100000")
    device_id = bytes.fromhex(args.id)
    if len(device_id) != 4:
        parser.error("--id must be 8 hexadecimal digits")
    if args.op == "lock":
        data = datagram(device_id, 3, b"")
    else:
        data = datagram(device_id, 5, bytes([args.status & 0xFF]))

    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((args.source, 0))
    sent = 0
    for i in range(args.count):
        s.sendto(data, (args.host, PORT))
        sent += 1
        if i + 1 < args.count:
            time.sleep(args.interval)
    print("sent %d" % sent, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
