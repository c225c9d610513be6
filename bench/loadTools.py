#!/usr/bin/env python3
"""Helpers of bench/run that are awkward in shell: a free port, holding many idle keep-alive
connections, sampling a server's memory during a download, and the final table.

  loadTools.py freeport
  loadTools.py rss PID                       VmRSS of PID in KiB
  loadTools.py hold PORT COUNT PATH          opens COUNT keep-alive connections, makes one GET of
                                             PATH on each, prints "ready", holds them until stdin
                                             closes or a signal arrives
  loadTools.py peak PID URL SIZE             downloads URL with curl while sampling PID's VmRSS;
                                             prints "BEFORE PEAK" in KiB; fails unless SIZE bytes came
  loadTools.py summary RESULTS.tsv           medians, ratios against each peer and the targets

Everything talks to 127.0.0.1 only and every wait is bounded.
"""

import selectors
import signal
import socket
import statistics
import subprocess
import sys
import time

HOST = "127.0.0.1"


def freePort():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def rss(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError(f"no VmRSS for {pid}")


def recvMore(sock, deadline, what):
    if time.monotonic() > deadline:
        raise TimeoutError(what)
    chunk = sock.recv(65536)
    if not chunk:
        raise ConnectionError(f"closed inside the {what}")
    return chunk


def readReply(sock, deadline):
    """Reads one reply with a Content-Length body; returns its status code."""
    data = b""
    while b"\r\n\r\n" not in data:
        data += recvMore(sock, deadline, "reply header")
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.split(b"\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        body += recvMore(sock, deadline, "reply body")
    return status


def hold(port, count, path):
    request = f"GET {path} HTTP/1.1\r\nHost: {HOST}\r\nConnection: keep-alive\r\n\r\n".encode()
    socks = []
    deadline = time.monotonic() + 60
    for _ in range(count):
        s = socket.create_connection((HOST, port), timeout=10)
        s.sendall(request)
        status = readReply(s, deadline)
        if status != 200:
            raise RuntimeError(f"status {status}")
        socks.append(s)
    # Let the server finish its own bookkeeping of the last replies before it is measured.
    time.sleep(0.5)
    for s in socks:
        s.setblocking(False)
        try:
            if s.recv(1) == b"":
                raise RuntimeError("the server closed an idle connection")
        except BlockingIOError:
            pass
    print("ready", flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    sel = selectors.DefaultSelector()
    sel.register(sys.stdin, selectors.EVENT_READ)
    # Bounded: a forgotten holder gives up after ten minutes.
    end = time.monotonic() + 600
    while time.monotonic() < end:
        if sel.select(timeout=1) and not sys.stdin.buffer.read1(4096):
            break
    for s in socks:
        s.close()


def peak(pid, url, size):
    before = rss(pid)
    top = before
    curl = subprocess.Popen(
        ["curl", "-s", "-o", "/dev/null", "--max-time", "120", "-w", "%{http_code} %{size_download}", url],
        stdout=subprocess.PIPE, text=True)
    while curl.poll() is None:
        top = max(top, rss(pid))
        time.sleep(0.005)
    code, got = curl.stdout.read().split()
    if code != "200" or int(got) != size:
        raise RuntimeError(f"download gave status {code} and {got} bytes, expected {size}")
    print(before, top)


# test: (title, unit, higher is better, {peer: minimum ratio ours/peer}, an absolute limit on ours,
# or None for a figure without a target)
TESTS = {
    "keepalive": ("4 KiB, keep-alive (wrk -t2 -c50)", "req/s", True, {"lighttpd": 1.0, "nginx": 1.5}),
    "keepalive-cpu": ("server CPU per request, keep-alive", "us", False, None),
    "close": ("4 KiB, connection per request", "req/s", True, {"lighttpd": 1.0}),
    "close-cpu": ("server CPU per request, connection per request", "us", False, None),
    "big": ("1 GiB over one connection", "MB/s", True, {"nginx": 0.95}),
    "range": ("1 MiB range in the middle of 1 GiB", "ms", False, ("<", 1.0)),
    "idle": ("RSS per idle keep-alive connection (1000 open)", "bytes", False, ("<=", 8192)),
    "stream": ("RSS growth while sending 4 GiB", "KiB", False, ("<=", 4096)),
}
# kivd, the whole program, against the servers with folder pages.
KIVD_TESTS = {
    "kfile": ("4 KiB through kivd, keep-alive (wrk -t2 -c50)", "req/s", True, {"lighttpd": 0.8}),
    "kfile-cpu": ("server CPU per request, 4 KiB", "us", False, None),
    "klist100": ("page of a 100-entry folder (wrk -t2 -c8)", "pages/s", True, {"lighttpd": 1.0}),
    "klist100-cpu": ("server CPU per page, 100 entries", "us", False, None),
    "klist10k": ("page of a 10 000-entry folder (wrk -t2 -c8)", "pages/s", True, {"nginx": 1.0}),
    "klist10k-cpu": ("server CPU per page, 10 000 entries", "us", False, None),
    "kbig": ("1 GiB through kivd over one connection", "MB/s", True, {"nginx": 0.95}),
}
# One table per program: its tests, the server measured and its peers.
TABLES = [
    (TESTS, "kiv", ["nginx", "lighttpd"]),
    (KIVD_TESTS, "kivd", ["nginx", "lighttpd", "python", "node"]),
]


def fmt(v):
    if v is None:
        return "-"
    if v >= 100:
        return f"{v:,.0f}"
    return f"{v:.3g}"


def summary(path):
    values = {}
    with open(path) as f:
        for line in f:
            test, server, value = line.split("\t")
            values.setdefault((test, server), []).append(float(value))
    med = {k: statistics.median(v) for k, v in values.items()}
    for tests, ours, peers in TABLES:
        table(tests, ours, peers, values, med)


def table(tests, measured, peers, values, med):
    # Peers that took no part (skipped, or not chosen) get no column.
    present = [p for p in peers if any((t, p) in med for t in tests)]
    servers = [measured] + present
    header = ["measurement", "unit", "n"] + servers + [f"{measured}/{p}" for p in present] + ["target", "met"]
    rows = []
    for test, (title, unit, higher, target) in tests.items():
        if not any((test, s) in med for s in servers):
            continue
        ours = med.get((test, measured))
        samples = max(len(values.get((test, s), [])) for s in servers)
        row = [title, unit, str(samples)] + [fmt(med.get((test, s))) for s in servers]
        ratios = {}
        for p in present:
            peer = med.get((test, p))
            ratios[p] = ours / peer if ours is not None and peer else None
            row.append(f"{ratios[p]:.2f}x" if ratios[p] is not None else "-")
        if target is None:
            row.append("")
            checks = []
        elif isinstance(target, dict):
            row.append(", ".join(f">= {r}x {p}" for p, r in target.items()))
            checks = [ratios[p] >= r for p, r in target.items() if ratios.get(p) is not None]
        else:
            op, limit = target
            row.append(f"{op} {fmt(limit)} {unit}")
            checks = [] if ours is None else [ours < limit if op == "<" else ours <= limit]
        row.append("" if target is None else "-" if not checks else "yes" if all(checks) else "NO")
        rows.append(row)
    if not rows:
        return
    print(f"n: samples per server, the median is shown; ratios are {measured} divided by the peer "
          "(higher is better for req/s, pages/s and MB/s, lower for ms, us, bytes and KiB)")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    for r in [header, ["-" * w for w in widths]] + rows:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
    print()


def main(argv):
    cmd = argv[1] if len(argv) > 1 else ""
    if cmd == "freeport":
        print(freePort())
    elif cmd == "rss":
        print(rss(int(argv[2])))
    elif cmd == "hold":
        hold(int(argv[2]), int(argv[3]), argv[4])
    elif cmd == "peak":
        peak(int(argv[2]), argv[3], int(argv[4]))
    elif cmd == "summary":
        summary(argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
