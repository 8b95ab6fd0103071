#!/usr/bin/env python3
"""The local HTTP server of vardel-fetch's tests, on a free port of 127.0.0.1.

usage: fetch_server.py <root>
Prints the port on the first line of standard output, then serves until it is ended.

The first part of a path is the way to answer, the rest what is asked:
  /<way>/dem/<tile>/<tile>.tif   the file <root>/dem/<tile>.tif (404 when there is none), with
                                 Range requests ("bytes=<n>-") answered by 206
  /<way>/overpass                (POST) the file <root>/overpass.json
Ways: ok; truncate (the header promises the whole file, half of it is sent, then the
connection is closed); stall (the header and 1000 bytes or half
the body, then nothing); busy (always 429 with
Retry-After: 1); busy2 (429 to the first two requests, then ok); error (400 with an HTML page,
as Overpass answers a bad query); remark (200 with Overpass's runtime error remark).
Every request is appended to <root>/requests.log as "<method> <path> <range or ->".
"""
import http.server
import os
import sys
import threading
import time

root = sys.argv[1]
lock = threading.Lock()
busy_count = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log_request_line(self):
        with lock, open(os.path.join(root, "requests.log"), "a") as log:
            log.write("%s %s %s\n" % (self.command, self.path, self.headers.get("Range", "-")))

    def send_body(self, status, body, content_type, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def answer(self, way, what, data):
        if way == "busy" or (way == "busy2" and busy_count[0] < 2):
            with lock:
                busy_count[0] += 1
            self.send_body(429, b"rate limited\n", "text/plain", [("Retry-After", "1")])
            return
        if way == "error":
            self.send_body(400, b"<html><body>Error: line 1: parse error</body></html>",
                           "text/html")
            return
        if way == "remark":
            self.send_body(200, b'{"version":0.6,"elements":[],"remark":"runtime error: '
                           b'Query timed out in \\"query\\" at line 1 after 60 seconds."}',
                           "application/json")
            return
        if data is None:
            self.send_body(404, b"not found\n", "text/plain")
            return
        start = 0
        rng = self.headers.get("Range")
        if rng and rng.startswith("bytes=") and rng.endswith("-"):
            start = int(rng[6:-1])
            if start >= len(data):
                self.send_body(416, b"", "text/plain")
                return
        status = 206 if start else 200
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data) - start))
        if start:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        self.end_headers()
        body = data[start:]
        if way == "truncate":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if way == "stall":
            self.wfile.write(body[: min(1000, len(body) // 2)])
            self.wfile.flush()
            time.sleep(60)
            return
        self.wfile.write(body)

    def do_GET(self):
        self.log_request_line()
        parts = self.path.split("/")
        # "", way, "dem", tile, file
        if len(parts) == 5 and parts[2] == "dem" and parts[4] == parts[3] + ".tif" \
                and "." not in parts[3]:
            path = os.path.join(root, "dem", parts[3] + ".tif")
            data = open(path, "rb").read() if os.path.isfile(path) else None
            self.answer(parts[1], parts[3], data)
        else:
            self.send_body(404, b"not found\n", "text/plain")

    def do_POST(self):
        self.log_request_line()
        length = int(self.headers.get("Content-Length", "0"))
        query = self.rfile.read(length)
        with lock, open(os.path.join(root, "queries.log"), "ab") as log:
            log.write(query + b"\n")
        parts = self.path.split("/")
        if len(parts) == 3 and parts[2] == "overpass":
            self.answer(parts[1], "overpass", open(os.path.join(root, "overpass.json"), "rb").read())
        else:
            self.send_body(404, b"not found\n", "text/plain")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
