#!/usr/bin/env python3
"""Loopback servers for the HTTP transport tests: an origin server (HTTP or HTTPS) with scripted
responses and faults, a server that accepts and never answers, one that answers whatever it is
sent with bytes that are neither TLS nor HTTP, and a forward proxy with Basic proxy
authentication.

Usage:
  transport_server.py origin [--tls] [--lifetime SECONDS]
  transport_server.py silent [--lifetime SECONDS]
  transport_server.py garbage [--lifetime SECONDS]
  transport_server.py proxy [--auth USER:PASSWORD] [--lifetime SECONDS]

Each binds 127.0.0.1 on a free port, prints "PORT <n>" on stdout and serves until its standard
input closes, it is terminated, or its lifetime has passed (five minutes unless --lifetime says
otherwise: a launcher that serves a whole test run asks for longer). Every wait on a socket is
bounded.

Origin routes (the path decides; a query is ignored unless stated):
  /echo, /echo/...       200, the body is the exact request bytes received (head and body);
                         X-Request-Line carries the request line (for HEAD, which has no body)
  /status/<code>         that status with a short body
  /nul                   a body with a NUL byte in it
  /chunked               a chunked body in three chunks (one with a NUL) and a trailer
  /badchunk              one good chunk, then a malformed chunk size, then the connection closes
  /cut, /cut/<code>      Content-Length 100000, 1000 bytes, then the connection closes; the
                         status is 200 or the code given
  /reset                 Content-Length 100000, 1000 bytes, then the connection is reset (RST)
  /chunkcut              one chunk of a chunked body, then the connection closes without the
                         last chunk
  /endless               200 with a body without a length (it ends when the connection closes)
                         that goes on until the peer goes away; the server gives up after
                         STALL_SECONDS or ENDLESS_LIMIT bytes, whichever comes first
  /stall                 reads the request and never answers
  /stallbody             a head promising 10 bytes, 3 bytes, then nothing
  /tricklehead           a status line, then one header line every quarter second, the head never
                         ending (until the peer closes or STALL_SECONDS have passed)
  /tricklebody           a head promising 1000000 bytes, then one byte every quarter second (until
                         the peer closes or STALL_SECONDS have passed)
  /close                 reads the request and closes without answering
  /headcut               half a response head, then the connection closes
  /noread                reads only the request head, never the body, and never answers
  /trickleread           reads the request body 64 KiB every quarter second (until the peer closes
                         or STALL_SECONDS have passed) and never answers
  /interim               a 100 Continue head before the 200 response
  /lf                    a response whose lines end in a bare LF
  /big/<n>               n bytes of a repeating pattern (byte i is i % 251)
  /bigchunked/<n>        the same, chunked
  /encodings             a header line in GBK and one in UTF-8, both saying 中文
  /redirect/<n>          n > 0: 302 to /redirect/<n-1> setting cookie hop<n>=1; 0: 200 "arrived"
  /setcookie-redirect    302 to /echo setting cookie sid=abc
  /location?to=<url>     302 to the percent-decoded <url>, with a body
  /auth                  200 "welcome" with Authorization: Basic for alice / "s3cret:x", else 401
  /keepalive             200 "request <k>", k counting the requests on this connection, which
                         stays open for more (up to 100) until the peer closes it
  /resolver/<kind>       200, a reply as the resolver service writes them (JSON with escapes):
                         address, message, empty (an empty address), cut (an address without its
                         closing quote), nomarkers (neither an address nor a message)
"""

import argparse
import base64
import os
import select
import shutil
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

LIFETIME_SECONDS = 300
IO_TIMEOUT_SECONDS = 30
STALL_SECONDS = 30
TRICKLE_SECONDS = 0.25
HEAD_LIMIT = 64 * 1024
ENDLESS_LIMIT = 256 * 1024 * 1024
LOOPBACK_HOSTS = ("127.0.0.1", "localhost", "::1", "[::1]")
AUTH_USER, AUTH_PASSWORD = "alice", "s3cret:x"

RESOLVER_REPLIES = {
    "address": rb'{"code":1,"url":"https:\/\/dl.example\/a.png","msg":"ok"}',
    "message": rb'{"code":0,"msg":"\u94fe\u63a5\u65e0\u6548"}',
    "empty": rb'{"code":1,"url":"","msg":"ok"}',
    "cut": rb'{"code":1,"url":"https:\/\/dl.example\/a.p',
    "nomarkers": rb'{"code":0,"data":null}',
}

REASONS = {200: "OK", 201: "Created", 204: "No Content", 301: "Moved Permanently", 302: "Found",
           303: "See Other", 307: "Temporary Redirect", 401: "Unauthorized", 403: "Forbidden",
           404: "Not Found", 407: "Proxy Authentication Required", 500: "Internal Server Error",
           502: "Bad Gateway"}


def read_head(conn, pending=b""):
    """Reads up to the end of a request or response head; returns (head, rest) or (None, b"")."""
    data = pending
    while b"\r\n\r\n" not in data:
        if len(data) > HEAD_LIMIT:
            return None, b""
        try:
            chunk = conn.recv(65536)
        except (OSError, socket.timeout):
            return None, b""
        if not chunk:
            return None, b""
        data += chunk
    end = data.index(b"\r\n\r\n") + 4
    return data[:end], data[end:]


def read_exact(conn, pending, length):
    data = pending
    while len(data) < length:
        try:
            chunk = conn.recv(min(65536, length - len(data)))
        except (OSError, socket.timeout):
            break
        if not chunk:
            break
        data += chunk
    return data[:length]


def parse_head(head):
    lines = head.decode("latin-1").split("\r\n")
    request_line = lines[0]
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            headers.setdefault(name.strip().lower(), value.strip())
    return request_line, headers


def read_request(conn):
    """Reads a request head. Returns (head, rest, request_line, headers, method, target, version),
    or None when no head arrived or its request line is not three fields (answered with 400)."""
    head, rest = read_head(conn)
    if head is None:
        return None
    request_line, headers = parse_head(head)
    parts = request_line.split(" ")
    if len(parts) != 3:
        conn.sendall(response(400))
        return None
    return (head, rest, request_line, headers, *parts)


def wait_for_close(conn, seconds=STALL_SECONDS):
    """Holds the connection without answering until the peer closes it or the time is up."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            readable, _, _ = select.select([conn], [], [], 0.2)
            if readable and not conn.recv(65536):
                return
        except (OSError, ValueError):
            return


def trickle(conn, first, piece):
    """Sends `first`, then `piece` every TRICKLE_SECONDS, each soon enough to look like progress,
    until the peer closes or STALL_SECONDS have passed."""
    conn.sendall(first)
    deadline = time.monotonic() + STALL_SECONDS
    while time.monotonic() < deadline:
        time.sleep(TRICKLE_SECONDS)
        conn.sendall(piece)  # fails once the peer has closed


def response(status, headers=(), body=b"", reason=None):
    reason = reason or REASONS.get(status, "Status")
    lines = [f"HTTP/1.1 {status} {reason}"]
    lines += [f"{name}: {value}" for name, value in headers]
    lines += [f"Content-Length: {len(body)}", "Connection: close", "", ""]
    return "\r\n".join(lines).encode("latin-1") + body


class OriginHandler(socketserver.BaseRequestHandler):
    tls_context = None

    def handle(self):
        conn = self.request
        conn.settimeout(IO_TIMEOUT_SECONDS)
        if self.tls_context is not None:
            try:
                conn = self.tls_context.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                return
        request = read_request(conn)
        if request is None:
            return
        head, rest, request_line, headers, method, target, _ = request
        path, _, query = target.partition("?")
        if path == "/keepalive":
            self.keep_alive(conn, rest)
            return
        if path == "/noread":
            time.sleep(STALL_SECONDS)  # reading would tell a closed peer, but drain the body
            return
        if path == "/trickleread":
            deadline = time.monotonic() + STALL_SECONDS
            while time.monotonic() < deadline:
                time.sleep(TRICKLE_SECONDS)
                try:
                    if not conn.recv(64 * 1024):
                        return
                except OSError:
                    return
            return
        length = int(headers.get("content-length", "0") or "0")
        body = read_exact(conn, rest, length) if length > 0 else b""
        try:
            self.route(conn, method, path, query, headers, request_line, head + body)
        except OSError:
            pass
        finally:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def keep_alive(self, conn, rest):
        for count in range(1, 101):
            body = f"request {count}".encode()
            try:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
            except OSError:
                return
            head, rest = read_head(conn, rest)
            if head is None:
                return

    def route(self, conn, method, path, query, headers, request_line, raw):
        head_only = method == "HEAD"

        def send(status, extra=(), body=b""):
            data = response(status, extra, body)
            if head_only:
                data = data[:data.index(b"\r\n\r\n") + 4]
            conn.sendall(data)

        if path == "/echo" or path.startswith("/echo/"):
            send(200, [("Content-Type", "application/octet-stream"),
                       ("X-Request-Line", request_line)], raw)
        elif path.startswith("/status/"):
            send(int(path[len("/status/"):]), [], b"status body")
        elif path == "/nul":
            send(200, [("Content-Type", "text/plain")], b"before\x00after")
        elif path == "/chunked":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                         b"Trailer: X-Trailer\r\nConnection: close\r\n\r\n")
            for piece in (b"first-", b"sec\x00ond-", b"third"):
                conn.sendall(b"%x\r\n%s\r\n" % (len(piece), piece))
                time.sleep(0.02)
            conn.sendall(b"0\r\nX-Trailer: t\r\n\r\n")
        elif path == "/badchunk":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                         b"Connection: close\r\n\r\n5\r\nhello\r\n")
            time.sleep(0.2)
            conn.sendall(b"zz\r\nbroken")
        elif path == "/cut" or path.startswith("/cut/"):
            code = int(path[len("/cut/"):]) if path.startswith("/cut/") else 200
            conn.sendall(f"HTTP/1.1 {code} {REASONS.get(code, 'Status')}\r\n".encode() +
                         b"Content-Length: 100000\r\nConnection: close\r\n\r\n")
            conn.sendall(b"x" * 1000)
            time.sleep(0.2)
        elif path == "/reset":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n")
            conn.sendall(b"x" * 1000)
            time.sleep(0.2)
            # Closing with a zero linger time resets the connection instead of ending it.
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
        elif path == "/chunkcut":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                         b"Connection: close\r\n\r\n5\r\nhello\r\n")
            time.sleep(0.2)
        elif path == "/endless":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                         b"Connection: close\r\n\r\n")
            pattern = bytes(i % 251 for i in range(251 * 256))
            deadline = time.monotonic() + STALL_SECONDS
            sent = 0
            while sent < ENDLESS_LIMIT and time.monotonic() < deadline:
                conn.sendall(pattern)  # fails once the peer has gone
                sent += len(pattern)
        elif path == "/stall":
            wait_for_close(conn)
        elif path == "/stallbody":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nabc")
            wait_for_close(conn)
        elif path == "/tricklehead":
            trickle(conn, b"HTTP/1.1 200 OK\r\n", b"X-Slow: 1\r\n")
        elif path == "/tricklebody":
            trickle(conn, b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n"
                    b"Connection: close\r\n\r\n", b"t")
        elif path == "/close":
            pass
        elif path == "/headcut":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Le")
            time.sleep(0.1)
        elif path == "/interim":
            conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
            send(200, [("X-Final", "yes")], b"ok")
        elif path == "/lf":
            conn.sendall(b"HTTP/1.1 200 OK\nX-A: 1\nContent-Length: 2\nConnection: close\n\nok")
        elif path == "/encodings":
            conn.sendall("HTTP/1.1 200 OK\r\nX-Gbk: ".encode() + "中文".encode("gbk") +
                         "\r\nX-Utf8: 中文\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                         .encode())
        elif path.startswith("/bigchunked/"):
            size = int(path[len("/bigchunked/"):])
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                         b"Connection: close\r\n\r\n")
            pattern = bytes(i % 251 for i in range(251 * 64))
            sent = 0
            while sent < size:
                piece = pattern[:min(len(pattern), size - sent)]
                conn.sendall(b"%x\r\n%s\r\n" % (len(piece), piece))
                sent += len(piece)
            conn.sendall(b"0\r\n\r\n")
        elif path.startswith("/big/"):
            size = int(path[len("/big/"):])
            pattern = bytes(i % 251 for i in range(251 * 1024))
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % size)
            sent = 0
            while sent < size and not head_only:
                piece = pattern[:min(len(pattern), size - sent)]
                conn.sendall(piece)
                sent += len(piece)
        elif path.startswith("/redirect/"):
            hops = int(path[len("/redirect/"):])
            if hops > 0:
                send(302, [("Location", f"/redirect/{hops - 1}"),
                           ("Set-Cookie", f"hop{hops}=1; Path=/")], b"moving on")
            else:
                send(200, [("Content-Type", "text/plain")], b"arrived")
        elif path.startswith("/resolver/") and path[len("/resolver/"):] in RESOLVER_REPLIES:
            send(200, [("Content-Type", "application/json")],
                 RESOLVER_REPLIES[path[len("/resolver/"):]])
        elif path == "/setcookie-redirect":
            send(302, [("Set-Cookie", "sid=abc; Path=/"), ("Location", "/echo")], b"see /echo")
        elif path == "/location":
            target = urllib.parse.parse_qs(query).get("to", ["/"])[0]
            send(302, [("Location", target)], b"redirect body")
        elif path == "/auth":
            expected = "Basic " + base64.b64encode(
                f"{AUTH_USER}:{AUTH_PASSWORD}".encode()).decode()
            if headers.get("authorization") == expected:
                send(200, [], b"welcome")
            else:
                send(401, [("WWW-Authenticate", 'Basic realm="test"')], b"who are you")
        else:
            send(404, [], b"no such route")


class SilentHandler(socketserver.BaseRequestHandler):
    def handle(self):
        wait_for_close(self.request)


GARBAGE = b"this is neither TLS nor HTTP\r\n"


class GarbageHandler(socketserver.BaseRequestHandler):
    """Reads what the client sends first (a TLS client hello, a request head), answers GARBAGE and
    closes."""

    def handle(self):
        conn = self.request
        conn.settimeout(IO_TIMEOUT_SECONDS)
        try:
            conn.recv(65536)
            conn.sendall(GARBAGE)
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def relay(a, b):
    """Copies bytes both ways until one side closes or nothing moves for IO_TIMEOUT_SECONDS."""
    while True:
        try:
            readable, _, _ = select.select([a, b], [], [], IO_TIMEOUT_SECONDS)
        except (OSError, ValueError):
            return
        if not readable:
            return
        for source in readable:
            other = b if source is a else a
            try:
                data = source.recv(65536)
            except OSError:
                return
            if not data:
                return
            try:
                other.sendall(data)
            except OSError:
                return


def split_host_port(authority, default_port):
    if authority.startswith("["):
        host, _, rest = authority[1:].partition("]")
        port = rest[1:] if rest.startswith(":") else ""
    else:
        host, _, port = authority.partition(":")
    return host, int(port) if port else default_port


class ProxyHandler(socketserver.BaseRequestHandler):
    credentials = None  # "user:password", or None for an open proxy

    def handle(self):
        conn = self.request
        conn.settimeout(IO_TIMEOUT_SECONDS)
        request = read_request(conn)
        if request is None:
            return
        head, rest, request_line, headers, method, target, version = request
        if self.credentials is not None:
            expected = "Basic " + base64.b64encode(self.credentials.encode()).decode()
            if headers.get("proxy-authorization") != expected:
                conn.sendall(response(407, [("Proxy-Authenticate", 'Basic realm="proxy"')]))
                return
        if method == "CONNECT":
            host, port = split_host_port(target, 443)
            if host not in LOOPBACK_HOSTS:
                conn.sendall(response(403))
                return
            try:
                upstream = socket.create_connection((host.strip("[]"), port), timeout=5)
            except OSError:
                conn.sendall(response(502))
                return
            with upstream:
                conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                if rest:
                    upstream.sendall(rest)
                relay(conn, upstream)
            return
        url = urllib.parse.urlsplit(target)
        if url.scheme != "http" or url.hostname not in LOOPBACK_HOSTS:
            conn.sendall(response(403))
            return
        length = int(headers.get("content-length", "0") or "0")
        body = read_exact(conn, rest, length) if length > 0 else b""
        origin_target = (url.path or "/") + (f"?{url.query}" if url.query else "")
        forwarded = [f"{method} {origin_target} {version}"]
        for line in head.decode("latin-1").split("\r\n")[1:]:
            name = line.split(":", 1)[0].strip().lower()
            if line and name not in ("proxy-authorization", "proxy-connection"):
                forwarded.append(line)
        forwarded += ["Via: 1.1 test-proxy", "", ""]
        try:
            upstream = socket.create_connection((url.hostname, url.port or 80), timeout=5)
        except OSError:
            conn.sendall(response(502))
            return
        with upstream:
            upstream.sendall("\r\n".join(forwarded).encode("latin-1") + body)
            answer = b""
            while True:
                try:
                    chunk = upstream.recv(65536)
                except OSError:
                    break
                if not chunk:
                    break
                answer += chunk
        # What the proxy itself received, for the tests to check.
        first_line_end = answer.find(b"\r\n")
        if first_line_end >= 0:
            seen = b"X-Proxy-Received: " + base64.b64encode(head) + b"\r\n"
            answer = answer[:first_line_end + 2] + seen + answer[first_line_end + 2:]
        conn.sendall(answer)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    receive_buffer = None

    def server_bind(self):
        # A small receive buffer, fixed before any connection exists, lets a client that sends a
        # body nobody reads fill the pipe quickly, whatever the machine's buffer autotuning.
        if self.receive_buffer:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.receive_buffer)
        super().server_bind()


def make_certificate(directory):
    key = os.path.join(directory, "key.pem")
    cert = os.path.join(directory, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                    "-subj", "/CN=127.0.0.1", "-days", "1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    return cert, key


def serve_until_stdin_closes(server, lifetime=LIFETIME_SECONDS):
    """Serves on its own thread after printing the port; ends when the test closes our standard
    input (or dies), or after the lifetime (in seconds)."""
    threading.Thread(target=server.serve_forever, args=(0.05,), daemon=True).start()
    print(f"PORT {server.server_address[1]}", flush=True)

    def watch_stdin():
        try:
            sys.stdin.buffer.read()
        except OSError:
            pass
    watcher = threading.Thread(target=watch_stdin, daemon=True)
    watcher.start()
    watcher.join(lifetime)
    server.shutdown()
    server.server_close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=("origin", "silent", "garbage", "proxy"))
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--auth")
    parser.add_argument("--lifetime", type=float, default=LIFETIME_SECONDS)
    args = parser.parse_args()

    certificate_dir = None
    if args.mode == "origin":
        handler = OriginHandler
        if args.tls:
            certificate_dir = tempfile.mkdtemp(prefix="transport-server-")
            cert, key = make_certificate(certificate_dir)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            handler = type("TlsOriginHandler", (OriginHandler,), {"tls_context": context})
    elif args.mode == "silent":
        handler = SilentHandler
    elif args.mode == "garbage":
        handler = GarbageHandler
    else:
        handler = type("AuthProxyHandler", (ProxyHandler,), {"credentials": args.auth})

    server_class = Server
    if args.mode == "origin":
        server_class = type("OriginServer", (Server,), {"receive_buffer": 64 * 1024})
    serve_until_stdin_closes(server_class(("127.0.0.1", 0), handler), args.lifetime)
    if certificate_dir:
        shutil.rmtree(certificate_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
