#!/usr/bin/env python3
"""Loopback origin server for the page access tests: every route of transport_server.py's origin,
plus responses scripted by the request itself.

Usage:
  page_server.py [--lifetime SECONDS]

Binds 127.0.0.1 on a free port, prints "PORT <n>" on stdout and serves until its standard input
closes, it is terminated, or its lifetime has passed (five minutes unless --lifetime says
otherwise), like transport_server.py.

Extra routes:
  /                      200, the body is the exact request bytes received (an address with a
                         query and no path arrives here); X-Request-Line carries the request line
  /raw?status=S&h=L&...&body=B
                         a response with the status line "HTTP/1.1 S" (default "200 OK"), each
                         header line L in the order given, then Content-Length and
                         Connection: close, and the body B. Values are percent-decoded to bytes
                         (each %XX is one byte), so lines and bodies may hold any encoding; "+"
                         stands for itself.
"""

import argparse
import urllib.parse

import transport_server


def query_items(query):
    """The query's name/value pairs in order, each value percent-decoded to raw bytes."""
    items = []
    for field in query.split("&") if query else []:
        name, _, value = field.partition("=")
        items.append((urllib.parse.unquote(name),
                      urllib.parse.unquote_to_bytes(value)))
    return items


class PageHandler(transport_server.OriginHandler):
    def route(self, conn, method, path, query, headers, request_line, raw):
        head_only = method == "HEAD"
        if path == "/":
            conn.sendall(transport_server.response(
                200, [("X-Request-Line", request_line)], b"" if head_only else raw))
        elif path == "/raw":
            status = b"200 OK"
            lines = []
            body = b""
            for name, value in query_items(query):
                if name == "status":
                    status = value
                elif name == "h":
                    lines.append(value)
                elif name == "body":
                    body = value
            head = b"HTTP/1.1 " + status + b"\r\n"
            head += b"".join(line + b"\r\n" for line in lines)
            head += b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body)
            conn.sendall(head + (b"" if head_only else body))
        else:
            super().route(conn, method, path, query, headers, request_line, raw)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lifetime", type=float, default=transport_server.LIFETIME_SECONDS)
    args = parser.parse_args()
    transport_server.serve_until_stdin_closes(
        transport_server.Server(("127.0.0.1", 0), PageHandler), args.lifetime)


if __name__ == "__main__":
    main()
