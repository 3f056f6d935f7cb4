#!/usr/bin/env python3
"""A loopback stand-in for the maker's servers, for the end-to-end test: the resolver service and
the advertisement page, over HTTPS with a certificate the test made.

Usage:
  resolver_standin.py --cert FILE --key FILE --port N --log FILE

  /api/ferrostock.php?url=U&fs=F   200 {"code":1,"url":"https:\\/\\/dl.example\\/F.png","msg":"ok"}
                                   (escaped slashes, as the real service writes them)
  /gg/                             200, a small advertisement page with one link
  anything else                    404

Each request's line and User-Agent go to the log file, one line each. Prints "READY" once it
listens; serves until its standard input closes or five minutes have passed.
"""

import argparse
import http.server
import ssl
import sys
import threading
import time
import urllib.parse

LIFETIME_SECONDS = 300


class Handler(http.server.BaseHTTPRequestHandler):
    log_path = None

    def do_GET(self):  # noqa: N802 (the name http.server calls)
        with open(self.log_path, "a", encoding="utf-8") as log:
            log.write(f"{self.requestline}\t{self.headers.get('User-Agent', '')}\n")
        path, _, query = self.path.partition("?")
        if path == "/api/ferrostock.php":
            fs = urllib.parse.parse_qs(query).get("fs", ["?"])[0]
            self.answer(200, "application/json",
                        '{"code":1,"url":"https:\\/\\/dl.example\\/%s.png","msg":"ok"}' % fs)
        elif path == "/gg/":
            self.answer(200, "text/html; charset=utf-8",
                        "<html><body><a href='https://www.ferrostock.example/'>stand-in</a>"
                        "</body></html>")
        else:
            self.answer(404, "text/plain", "not here")

    def answer(self, status, content_type, body):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    options = parser.parse_args()
    Handler.log_path = options.log
    server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("READY", flush=True)
    deadline = time.monotonic() + LIFETIME_SECONDS
    stdin_closed = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stdin_closed.set()), daemon=True).start()
    while time.monotonic() < deadline and not stdin_closed.wait(0.5):
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
