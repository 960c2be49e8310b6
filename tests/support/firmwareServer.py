#!/usr/bin/env python3
"""A stand-in for the maker's firmware web server, for labs and demos.

Usage: firmwareServer.py --root DIR --bind ADDR [--port N] [--duration S]
                         [--request-log FILE]

Serves GET requests for /firmware/<folder>/<name> from DIR/<folder>/<name>.
/firmware/<folder>/files.php is DIR/<folder>/files.php when that file exists,
otherwise the names of the regular files of DIR/<folder>, sorted and joined
with commas (the list format the program reads). Anything else is 404.

Listens on ADDR only (an address of a network namespace lab, or 127.0.0.1),
prints "PORT <n>" on stdout once it listens (N = 0 picks a free port), and
stops by itself after --duration seconds (default 600) or at SIGTERM.
Every request is appended to --request-log as "<status> <path>".
"""

import argparse
import os
import signal
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ARGS = None
LOG_LOCK = threading.Lock()


def list_body(folder):
    listing = os.path.join(folder, "files.php")
    if os.path.isfile(listing):
        with open(listing, "rb") as f:
            return f.read()
    names = sorted(n for n in os.listdir(folder)
                   if n != "files.php" and os.path.isfile(os.path.join(folder, n)))
    return ",".join(names).encode("utf-8")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - quiet on stderr
        pass

    def reply(self, status, body, content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        if ARGS.request_log:
            with LOG_LOCK, open(ARGS.request_log, "a", encoding="utf-8") as f:
                f.write("%d %s\n" % (status, self.path))

    def do_GET(self):
        parts = self.path.split("?", 1)[0].split("/")
        # "", "firmware", folder, name
        if (len(parts) != 4 or parts[0] != "" or parts[1] != "firmware"
                or not all(p and p not in (".", "..") for p in parts[2:])):
            self.reply(404, b"not here", "text/plain")
            return
        folder = os.path.join(ARGS.root, parts[2])
        if not os.path.isdir(folder):
            self.reply(404, b"not here", "text/plain")
            return
        if parts[3] == "files.php":
            self.reply(200, list_body(folder), "text/html; charset=utf-8")
            return
        path = os.path.join(folder, parts[3])
        if not os.path.isfile(path):
            self.reply(404, b"not here", "text/plain")
            return
        with open(path, "rb") as f:
            self.reply(200, f.read())


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--bind", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--duration", type=float, default=600)
    parser.add_argument("--request-log", default="")
    ARGS = parser.parse_args()

    server = ThreadingHTTPServer((ARGS.bind, ARGS.port), Handler)
    server.daemon_threads = True
    stopper = threading.Timer(ARGS.duration, server.shutdown)
    stopper.daemon = True
    stopper.start()
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
