#!/usr/bin/env python3
"""A small HTTP/1.1 server on 127.0.0.1 for the download tests.

Usage: httpTestServer.py ROUTES_FILE REQUEST_LOG

Listens on a free port of 127.0.0.1 and prints "PORT <n>" on stdout once
ready. Every request is appended to REQUEST_LOG as one JSON object per line
(method, path, HTTP version, Accept and User-Agent headers). ROUTES_FILE is
read anew for every request: a JSON object mapping a request path to

  {"status": 200, "body_b64": "...", "headers": {"Name": "value"},
   "mode": "normal" | "stall" | "cut" | "slow" | "late", "delay": seconds}

  normal - answer with status, headers, Content-Length and body
  stall  - read the request and send nothing for `delay` seconds (default 600)
  cut    - announce the whole body, send half of it and close the connection
  slow   - send the body in 5 pieces with `delay` seconds between them
  late   - wait `delay` seconds, then answer normally

Paths not in ROUTES_FILE get 404. The test that starts the server ends it.
"""

import base64
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROUTES_FILE = sys.argv[1]
REQUEST_LOG = sys.argv[2]
LOG_LOCK = threading.Lock()


def load_routes():
    try:
        with open(ROUTES_FILE, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - keep stderr quiet
        pass

    def record(self):
        entry = {
            "method": self.command,
            "path": self.path,
            "version": self.request_version,
            "accept": self.headers.get("Accept", ""),
            "user_agent": self.headers.get("User-Agent", ""),
        }
        with LOG_LOCK, open(REQUEST_LOG, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")
            f.flush()

    def do_GET(self):
        self.record()
        route = load_routes().get(self.path)
        if route is None:
            route = {"status": 404, "body_b64": base64.b64encode(b"not here").decode()}
        status = int(route.get("status", 200))
        body = base64.b64decode(route.get("body_b64", ""))
        mode = route.get("mode", "normal")
        delay = float(route.get("delay", 600))

        if mode == "stall":
            time.sleep(delay)
            self.close_connection = True
            return
        if mode == "late":
            time.sleep(delay)

        self.send_response(status)
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if status != 204 and status >= 200:
            self.send_header("Content-Length", str(len(body)))
        if mode == "cut":
            self.send_header("Connection", "close")
        self.end_headers()
        if status == 204:
            return

        if mode == "cut":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if mode == "slow":
            pieces = 5
            step = max(1, (len(body) + pieces - 1) // pieces)
            for start in range(0, len(body), step):
                self.wfile.write(body[start:start + step])
                self.wfile.flush()
                if start + step < len(body):
                    time.sleep(delay)
            return
        self.wfile.write(body)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
