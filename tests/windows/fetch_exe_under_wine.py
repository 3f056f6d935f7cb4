#!/usr/bin/env python3
"""vantorel-fetch.exe of the Windows build, run under Wine as a user would run it, against the
loopback origin server of tests/server: a GET, a POST, a redirect, a cookie round trip, a time-out,
a cut body and a bad argument, each checked by its exit status and its JSON report (UTF-8).

Usage: fetch_exe_under_wine.py WINE_RUN PREFIX FETCH_EXE SERVER_SCRIPT
  WINE_RUN       scripts/wine_run.sh
  PREFIX         the Wine prefix of the build
  FETCH_EXE      the vantorel-fetch.exe to run
  SERVER_SCRIPT  tests/server/transport_server.py
Every wait is bounded; the server ends with this script. Exits 1 when a case fails.
"""
import base64
import json
import subprocess
import sys


def start_origin(server_script):
    server = subprocess.Popen([sys.executable, server_script, "origin"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()  # the server prints its port at once, or dies
    if not line.startswith("PORT "):
        raise SystemExit("fetch_exe_under_wine: the origin server did not start")
    return server, int(line.split()[1])


def run_fetch(wine_run, prefix, fetch_exe, arguments):
    done = subprocess.run([wine_run, prefix, fetch_exe, *arguments], capture_output=True,
                          timeout=120)
    report = None
    if done.stdout.strip():
        try:
            report = json.loads(done.stdout.decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError):
            report = None
    return done.returncode, report, done.stdout, done.stderr.decode("utf-8", "replace")


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    wine_run, prefix, fetch_exe, server_script = sys.argv[1:]
    server, port = start_origin(server_script)
    origin = f"http://127.0.0.1:{port}"
    host = f"Host: 127.0.0.1:{port}\r\n"
    # (name, arguments, exit status, checks on the report: key -> expected, or a callable)
    cases = [
        ("GET", [origin + "/nul"], 0,
         {"statusText": "200 OK", "failureDetail": "", "pageText": "before",
          "responseBytes": "YmVmb3JlAGFmdGVy"}),
        ("POST", [origin + "/echo", "--method", "1", "--post", "k=v"], 0,
         {"statusText": "200 OK",
          "pageText": lambda text: text.startswith("POST /echo HTTP/1.1\r\n" + host)
          and text.endswith("Content-Length: 3\r\n\r\nk=v")}),
        ("POST of a text beyond ASCII, given in UTF-8, sent in code page 936",
         [origin + "/echo", "--method", "1", "--post", "中文"], 0,
         {"statusText": "200 OK", "pageText": lambda text: text.endswith("\r\n\r\n中文"),
          "responseBytes": lambda encoded: base64.b64decode(encoded).endswith(
              b"\r\n\r\n\xd6\xd0\xce\xc4")}),
        ("redirect followed", [origin + "/redirect/2"], 0,
         {"statusText": "200 OK", "pageText": "arrived"}),
        ("redirect kept", [origin + "/redirect/2", "--no-redirect"], 0,
         {"statusText": "302 Found", "redirectLocation": "/redirect/1",
          "returnedCookies": "hop2=1"}),
        ("cookie set", [origin + "/setcookie-redirect", "--no-redirect"], 0,
         {"statusText": "302 Found", "returnedCookies": "sid=abc"}),
        ("cookie sent back", [origin + "/echo", "--cookies", "sid=abc"], 0,
         {"statusText": "200 OK", "pageText": lambda text: "\r\nCookie: sid=abc\r\n" in text}),
        ("time-out", [origin + "/stall", "--timeout", "2"], 1,
         {"statusText": "712 服务器未响应!",
          "failureDetail": lambda text: text.startswith("12002 ")}),
        ("cut body", [origin + "/cut"], 1,
         {"statusText": "713 读取数据失败!", "failureDetail": lambda text: text != "",
          "responseBytesLength": 1000}),
    ]
    failed = 0
    try:
        for name, arguments, status, checks in cases:
            code, report, _, err = run_fetch(wine_run, prefix, fetch_exe, arguments)
            problems = []
            if code != status:
                problems.append(f"exit status {code}, not {status}")
            if report is None:
                problems.append("no JSON report in UTF-8 on standard output")
            else:
                for key, expected in checks.items():
                    value = report.get(key)
                    good = expected(value) if callable(expected) else value == expected
                    if not good:
                        problems.append(f"{key} = {value!r}")
            if problems:
                failed += 1
                print(f"FAIL {name}: " + "; ".join(problems) + (f"\n  stderr: {err}" if err else ""))
            else:
                print(f"ok   {name}")
        code, _, out, err = run_fetch(wine_run, prefix, fetch_exe, ["--bogus"])
        if code == 2 and not out and err.strip():
            print("ok   bad argument")
        else:
            failed += 1
            print(f"FAIL bad argument: exit status {code}, stdout {out!r}, stderr {err!r}")
    finally:
        server.stdin.close()
        try:
            server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            server.kill()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
