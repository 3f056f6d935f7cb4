#!/usr/bin/env python3
"""A stand-in of the maker's service on loopback: the resolver API that vantorel asks for a
material's download address, and the advertisement page its lower panel shows.

It answers the way any resolver must (see "The resolver contract" in the README), so the tool can
be run and shown end to end on a machine that reaches no such service. ./run.sh starts it when no
resolver is configured; the end-to-end test starts it behind the real host names.

Two listeners on a loopback address serve the same paths: HTTPS (the tool asks the resolver over
HTTPS) with a certificate given or else a self-signed one made at start with openssl, and plain
HTTP, for the panel's page, so that the web view never has to accept a certificate it cannot check.

  GET /api/ferrostock.php?url=PAGE&fs=F
      PAGE is everything between "url=" and the last "&fs=", unescaped, as the tool sends it.
      PAGE a material page (http(s)://HOST/SECTION/NUMBER.html) and F 1 or 2:
          200 {"code":1,"url":"https:\\/\\/dl.quillmarsh.example\\/SECTION\\/NUMBER.png","msg":"ok"}
          (.psd for F=2: the picture format is the first of the two, PSD the second)
      F neither 1 nor 2:  200 {"code":0,"msg":"参数错误"}  (written as \\uXXXX escapes)
      any other PAGE:     200 {"code":0,"msg":"链接无效"}  (written as \\uXXXX escapes)
      Slashes are written "\\/" and non-ASCII characters as \\uXXXX, as the real service writes them.
  GET /gg/   200, the advertisement page (UTF-8 HTML) with one link out
  GET /standin/served
             200, plain text: how many requests it has answered so far, one "KIND COUNT" line
             each for "resolver" (/api/ferrostock.php), "page" (/gg/) and "other" (the 404s),
             both listeners together. A request counts once its whole reply is written. These
             status requests themselves are neither counted nor logged: they are for whoever
             drives the tool (bench/memory_at_rest.sh waits on them), not the tool's.
  anything else  404

Once both listeners are up it prints one line on standard output,
  READY resolver-host=127.0.0.1:HTTPS_PORT ad-page=http://127.0.0.1:HTTP_PORT/gg/
the values to hand to vantorel's --resolver-host and --ad-page. It serves until its standard input
(a pipe or a terminal) closes, it receives SIGTERM or SIGINT, or its lifetime has passed. With
--log, each request's line and User-Agent are appended to the file, one line each, separated by a
tab.
"""

import argparse
import http.server
import ipaddress
import json
import os
import re
import signal
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import threading
import time

DOWNLOAD_HOST = "dl.quillmarsh.example"
MATERIAL_PAGE = re.compile(r"^https?://[A-Za-z0-9.-]+(?::\d+)?/([A-Za-z0-9_-]+)/(\d+)\.html$")
FORMATS = {"1": "png", "2": "psd"}
LINK_OUT = "https://www.ferrostock.example/"


def resolver_reply(query):
    """The resolver's JSON reply to the query string the tool sent, escaped as the service does."""
    page, separator, fs = query.removeprefix("url=").rpartition("&fs=")
    if not query.startswith("url=") or not separator or fs not in FORMATS:
        reply = {"code": 0, "msg": "参数错误"}
    elif match := MATERIAL_PAGE.match(page):
        section, number = match.groups()
        reply = {"code": 1, "url": f"https://{DOWNLOAD_HOST}/{section}/{number}.{FORMATS[fs]}",
                 "msg": "ok"}
    else:
        reply = {"code": 0, "msg": "链接无效"}
    return json.dumps(reply, ensure_ascii=True, separators=(",", ":")).replace("/", "\\/")


def advertisement_page(resolver_host):
    return f"""<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Quillmarsh</title>
<style>
  html, body {{ margin: 0; height: 100%; overflow: hidden; }}
  body {{ background: #2563a8; color: #ffffff; font: 13px "Noto Sans CJK SC", sans-serif;
         padding: 12px 16px; box-sizing: border-box; }}
  h1 {{ font-size: 19px; margin: 0 0 6px; }}
  p {{ margin: 2px 0; }}
  a {{ color: #ffd866; }}
</style></head>
<body>
  <h1>Quillmarsh 素材解析</h1>
  <p>本地替身服务 · 解析接口 https://{resolver_host}/api/ferrostock.php</p>
  <p><a href="{LINK_OUT}">浏览 Ferrostock 图库</a>（链接在浏览器中打开）</p>
</body></html>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    log_path = None
    resolver_host = ""
    log_lock = threading.Lock()
    served = {"resolver": 0, "page": 0, "other": 0}
    served_lock = threading.Lock()

    def do_GET(self):  # noqa: N802 (the name http.server calls)
        path, _, query = self.path.partition("?")
        if path == "/standin/served":
            with self.served_lock:
                counts = "".join(f"{kind} {count}\n" for kind, count in self.served.items())
            self.answer(200, "text/plain; charset=utf-8", counts)
            return
        if self.log_path:
            with self.log_lock, open(self.log_path, "a", encoding="utf-8") as log:
                log.write(f"{self.requestline}\t{self.headers.get('User-Agent', '')}\n")
        if path == "/api/ferrostock.php":
            kind = "resolver"
            self.answer(200, "application/json", resolver_reply(query))
        elif path == "/gg/":
            kind = "page"
            self.answer(200, "text/html; charset=utf-8", advertisement_page(self.resolver_host))
        else:
            kind = "other"
            self.answer(404, "text/plain; charset=utf-8", "not here\n")
        self.wfile.flush()
        with self.served_lock:
            self.served[kind] += 1

    def answer(self, status, content_type, body):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def self_signed_context(bind):
    """A server context with a key and a self-signed certificate for the loopback names, made in
    a private folder that is gone once they are loaded."""
    with tempfile.TemporaryDirectory(prefix="vantorel-standin-") as folder:
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        names = f"IP:{bind},IP:127.0.0.1,IP:::1,DNS:localhost"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=vantorel resolver stand-in", "-addext",
                        f"subjectAltName={names}", "-keyout", key, "-out", cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        return server_context(cert, key)


def server_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def loopback(text):
    try:
        address = ipaddress.ip_address(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not an IP address") from None
    if not address.is_loopback:
        raise argparse.ArgumentTypeError(f"{text} is not a loopback address")
    return text


def port(text):
    value = int(text)
    if not 0 <= value <= 65535:
        raise argparse.ArgumentTypeError(f"{text} is not a port (0 picks a free one)")
    return value


def parse_options():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bind", type=loopback, default="127.0.0.1",
                        help="loopback address to listen on (default 127.0.0.1)")
    parser.add_argument("--https-port", type=port, default=0,
                        help="port of the HTTPS listener (default 0: a free one)")
    parser.add_argument("--http-port", type=port, default=0,
                        help="port of the plain HTTP listener (default 0: a free one)")
    parser.add_argument("--cert", help="certificate (PEM) for HTTPS; with --key")
    parser.add_argument("--key", help="private key (PEM) for HTTPS; with --cert")
    parser.add_argument("--log", help="file the requests are appended to")
    parser.add_argument("--lifetime", type=float, default=8 * 3600,
                        help="seconds after which it stops in any case (default eight hours)")
    options = parser.parse_args()
    if (options.cert is None) != (options.key is None):
        parser.error("--cert and --key go together")
    return options


def host_text(address, number):
    return f"[{address}]:{number}" if ":" in address else f"{address}:{number}"


def main():
    options = parse_options()
    try:
        context = (server_context(options.cert, options.key) if options.cert
                   else self_signed_context(options.bind))
    except (OSError, ssl.SSLError, subprocess.SubprocessError) as error:
        print(f"resolver_standin: no certificate: {error}", file=sys.stderr)
        return 1
    Server.address_family = socket.AF_INET6 if ":" in options.bind else socket.AF_INET
    secure = Server((options.bind, options.https_port), Handler)
    # The handshake happens in the request's own thread, so a client that never completes one
    # holds up no other.
    secure.socket = context.wrap_socket(secure.socket, server_side=True,
                                        do_handshake_on_connect=False)
    plain = Server((options.bind, options.http_port), Handler)
    Handler.log_path = options.log
    Handler.resolver_host = host_text(options.bind, secure.server_address[1])
    for server in (secure, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()

    done = threading.Event()
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signal_number, lambda *_: done.set())
    # A pipe or a terminal on standard input ends it when it closes, so that it never outlives
    # whoever started it; /dev/null or a file would end it at once and is not watched.
    mode = os.fstat(sys.stdin.fileno()).st_mode if not sys.stdin.closed else 0
    if stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode) or sys.stdin.isatty():
        threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
    print(f"READY resolver-host={Handler.resolver_host} "
          f"ad-page=http://{host_text(options.bind, plain.server_address[1])}/gg/", flush=True)
    deadline = time.monotonic() + options.lifetime
    while not done.is_set() and time.monotonic() < deadline:
        done.wait(0.5)
    for server in (secure, plain):
        server.shutdown()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
