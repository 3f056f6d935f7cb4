#!/usr/bin/env python3
"""The loopback servers of this folder for test programs that cannot start them themselves: a
Windows test program under Wine cannot run a Linux program with pipes, so this launcher starts
every server the suites ask for outside Wine and hands their ports over in a file.

Usage:
  serve_for_wine.py serve --ports FILE [--lifetime SECONDS]
  serve_for_wine.py start --ports FILE [--lifetime SECONDS]
  serve_for_wine.py stop --ports FILE

serve  starts the servers on 127.0.0.1, writes FILE and serves until its standard input closes,
       it is terminated, or the lifetime (an hour unless given) has passed; then it stops every
       server and removes FILE.
start  runs `serve` in the background, detached from this process's standard streams (so that a
       test runner waiting for those streams to close does not wait for the servers), and returns
       once FILE is written: 0 when every server reported its port, 1 otherwise. The background
       launcher's process id goes to FILE.pid, and what it says to FILE.log.
stop   ends the launcher that `start` left (its servers and FILE go with it) and waits for it,
       at most 10 seconds; 0 when nothing is left running.

FILE has one line per server, "MODE PORT": MODE is the server's command line as the tests name
it, the script's file name and its arguments separated by single blanks (arguments may hold
blanks themselves, so PORT is the last field of the line), e.g.
  transport_server.py origin --tls 41235
  transport_server.py proxy --auth walt:proxy pass 41237
It is written whole under another name and then renamed, so a reader never sees half of it.
Every wait is bounded: a server that does not report its port within 20 seconds fails the start,
and one that does not stop within 3 seconds of being told is killed.
"""

import argparse
import os
import select
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_LIFETIME_SECONDS = 3600
PORT_WAIT_SECONDS = 20
STOP_WAIT_SECONDS = 3

# Every server the suites start, as tests/support/loopback_server.h names them: the script and its
# arguments. The proxy's credentials are loopback::kProxyUser and kProxyPassword.
SERVERS = (
    ("transport_server.py", "origin"),
    ("transport_server.py", "origin", "--tls"),
    ("transport_server.py", "silent"),
    ("transport_server.py", "garbage"),
    ("transport_server.py", "proxy", "--auth", "walt:proxy pass"),
    ("page_server.py",),
)


def read_port(process, deadline):
    """The port from the server's "PORT <n>" line, or None when none comes before the deadline."""
    line = b""
    stream = process.stdout
    while time.monotonic() < deadline and not line.endswith(b"\n"):
        ready, _, _ = select.select([stream], [], [], 0.2)
        if not ready:
            continue
        byte = os.read(stream.fileno(), 1)
        if not byte:
            break
        line += byte
    text = line.decode("ascii", "replace").strip()
    if not text.startswith("PORT "):
        return None
    try:
        port = int(text[len("PORT "):])
    except ValueError:
        return None
    return port if 0 < port < 65536 else None


def stop_servers(processes):
    for process in processes:
        try:
            process.stdin.close()
        except OSError:
            pass
    deadline = time.monotonic() + STOP_WAIT_SECONDS
    for process in processes:
        try:
            process.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def serve(ports_file, lifetime, watch_stdin):
    remove(ports_file)
    ended = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: ended.set())
    signal.signal(signal.SIGINT, lambda *_: ended.set())
    processes = []
    lines = []
    try:
        deadline = time.monotonic() + PORT_WAIT_SECONDS
        for server in SERVERS:
            command = [sys.executable, os.path.join(HERE, server[0]), *server[1:],
                       "--lifetime", str(lifetime)]
            process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            processes.append(process)
            port = read_port(process, deadline)
            if port is None:
                print(f"serve_for_wine: {' '.join(server)} reported no port", file=sys.stderr)
                return 1
            lines.append(f"{' '.join(server)} {port}\n")
        partial = ports_file + ".partial"
        with open(partial, "w", encoding="utf-8") as out:
            out.writelines(lines)
        os.replace(partial, ports_file)
        print(f"serve_for_wine: {len(lines)} servers, ports in {ports_file}", flush=True)

        if watch_stdin:
            def wait_for_stdin():
                try:
                    sys.stdin.buffer.read()
                except OSError:
                    pass
                ended.set()
            threading.Thread(target=wait_for_stdin, daemon=True).start()
        ended.wait(lifetime)
        return 0
    finally:
        stop_servers(processes)
        remove(ports_file)


def start(ports_file, lifetime):
    remove(ports_file)
    log_path = ports_file + ".log"
    with open(log_path, "wb") as log, open(os.devnull, "rb") as nothing:
        launcher = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "serve", "--ports", ports_file,
             "--lifetime", str(lifetime), "--ignore-stdin"],
            stdin=nothing, stdout=log, stderr=log, start_new_session=True)
    with open(ports_file + ".pid", "w", encoding="ascii") as out:
        out.write(f"{launcher.pid}\n")
    deadline = time.monotonic() + PORT_WAIT_SECONDS + 5
    while time.monotonic() < deadline:
        if os.path.exists(ports_file):
            with open(ports_file, encoding="utf-8") as written:
                print(written.read(), end="")
            return 0
        if launcher.poll() is not None:
            break
        time.sleep(0.05)
    with open(log_path, encoding="utf-8", errors="replace") as log:
        sys.stderr.write(log.read())
    print("serve_for_wine: the servers did not start", file=sys.stderr)
    stop(ports_file)
    return 1


def stop(ports_file):
    pid_path = ports_file + ".pid"
    try:
        with open(pid_path, encoding="ascii") as written:
            pid = int(written.read().strip())
    except (FileNotFoundError, ValueError):
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        remove(pid_path)
        return 0
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            # The launcher is our child only when start ran in this process; otherwise it is gone
            # once signal 0 finds nothing (or a zombie waiting for its own parent).
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                break
        except ChildProcessError:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
        time.sleep(0.05)
    else:
        print(f"serve_for_wine: launcher {pid} did not stop", file=sys.stderr)
        return 1
    remove(pid_path)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=("serve", "start", "stop"))
    parser.add_argument("--ports", required=True, help="the file of MODE PORT lines")
    parser.add_argument("--lifetime", type=float, default=DEFAULT_LIFETIME_SECONDS)
    parser.add_argument("--ignore-stdin", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    ports_file = os.path.abspath(args.ports)
    if args.command == "serve":
        return serve(ports_file, args.lifetime, watch_stdin=not args.ignore_stdin)
    if args.command == "start":
        return start(ports_file, args.lifetime)
    return stop(ports_file)


if __name__ == "__main__":
    sys.exit(main())
