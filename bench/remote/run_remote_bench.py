#!/usr/bin/env python3
"""Load figures of the remote-control service, run by hand (loopback only, a few minutes).

    cmake --preset release && cmake --build build/release --target remote_test_host
    bench/remote/run_remote_bench.py [--host build/release/tools/remote_test_host/remote_test_host]
                                     [--old-host PATH] [--slow-only]

Starts the test host on 127.0.0.1 (inside a private network namespace when one can be made),
pairs 300 remotes spread over loopback source addresses (ten to an address, within the
service's per-address limits and pairing rate), and measures with wrk and with raw parked polls:
  - a gated GET, idle and while 200 status polls are parked;
  - "status" itself while 200 polls are parked;
  - how long a status change takes to reach 100 waiting polls;
  - the host's resident memory along the way.
Then slow requests ramped up from 8, 32 and 200 addresses (256 connections opened 20 ms
apart, a header line or a body byte every 5 s each, reopened when closed) and 5,000 queries
of 300 keys, each on a fresh host: the phone's p99 on fresh connections every 0.1 s and the
host's peak resident memory, before and after.
Then, for the host given with --host only, a paired phone's gated GET (wrk) and the host's
peak resident memory under each attack measured against the old HTTP listener, scaled to
run for a few seconds each: huge headers, a huge request target, idle connections, targets
of 40,000 segments, a pairing flood, a sweep of pairing codes, oversized bodies.
Targets (checked by eye, not asserted): under every attack the phone's GET answers within
50 ms p99 and the host stays under 64 MB; no code sweep obtains a token.

With --old-host (a build of the service before the transport change), the load figures are
measured for both in the same run, and the output ends with
    ratio remote_get_p99 = <ours / old>   (gated GET with 200 parked polls)
"""

import argparse
import json
import os
import random
import re
import resource
import selectors
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

PORT = 41500
HOST = "127.0.0.1"


def enter_namespace():
    if os.environ.get("VELMOR_IN_NETNS") == "1" or os.geteuid() != 0:
        return
    command = ["unshare", "--net"]
    if subprocess.run(command + ["true"], capture_output=True).returncode != 0:
        print("(no private network namespace; running on the shared loopback)")
        return
    environment = dict(os.environ, VELMOR_IN_NETNS="1")
    sys.exit(subprocess.call(command + ["sh", "-c", 'ip link set lo up && exec "$0" "$@"', sys.executable,
                                        os.path.abspath(__file__)] + sys.argv[1:], env=environment))


def source_of(index):
    """Ten remotes to a loopback source address, neighbours on different ones."""
    return "127.0.2.%d" % (1 + index % 30)


class Host:
    def __init__(self, executable):
        self.log = tempfile.NamedTemporaryFile(prefix="velmor-bench-", suffix=".log", delete=False)
        self.process = subprocess.Popen(
            [executable, "--bind", HOST, "--port", str(PORT), "--poll-ms", "30000", "--auto-confirm"],
            stdin=subprocess.PIPE, stdout=self.log, stderr=subprocess.STDOUT, text=True,
            env=dict(os.environ, AVAHI_COMPAT_NOWARN="1"))
        for _ in range(200):
            try:
                urllib.request.urlopen("http://%s:%d/" % (HOST, PORT), timeout=1)
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the host did not start")

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def rss_kib(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            return int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1))

    def stop(self):
        self.command("quit")
        self.process.wait(30)
        os.unlink(self.log.name)


def request(path, source="127.0.0.1", method="GET", timeout=10):
    """One request on its own connection from a source address: (status, body)."""
    connection = socket.create_connection((HOST, PORT), timeout=timeout, source_address=(source, 0))
    try:
        connection.sendall(("%s /%s HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n" % (method, path)).encode())
        data = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            data += chunk
    finally:
        connection.close()
    head, _, body = data.partition(b"\r\n\r\n")
    return (int(head.split()[1]) if head.startswith(b"HTTP/") else 0), body


def pair(codes):
    """Pairs each code from its source address; new pairings are rate-limited (429 waits)."""
    tokens = []
    for index, code in enumerate(codes):
        query = "authenticate?code=%04d&name=bench%d&version=3" % (code, code)
        for _ in range(1000):
            status, body = request(query, source_of(index))
            if status == 200 and json.loads(body)["authstatus"]:
                break
            time.sleep(0.01 if status == 200 else 0.05)
        tokens.append(json.loads(body)["token"])
    return tokens


class Poller:
    """One remote's keep-alive connection, from its source address, that long-polls the status."""

    def __init__(self, token, source):
        self.token = token
        self.socket = socket.create_connection((HOST, PORT), source_address=(source, 0))
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def send(self):
        self.socket.sendall(("GET /status?token=%s HTTP/1.1\r\nHost: bench\r\n\r\n" % self.token).encode())


def answers(pollers, timeout=60.0):
    """Reads one answer on each poller's connection; returns (status, first-byte time) each.

    A plain epoll loop, so that reading a hundred answers adds as little time as possible to
    the times measured."""
    selector = selectors.DefaultSelector()
    pending = {}
    for p in pollers:
        p.socket.setblocking(False)
        selector.register(p.socket, selectors.EVENT_READ, p)
        pending[p] = [b"", None]
    results = {}
    deadline = time.perf_counter() + timeout
    while pending and time.perf_counter() < deadline:
        ready = selector.select(1.0)
        now = time.perf_counter()   # every socket of the batch was readable by now
        for key, _ in ready:
            p = key.data
            buffer = pending[p]
            if buffer[1] is None:
                buffer[1] = now
            chunk = p.socket.recv(65536)
            buffer[0] += chunk
            head, separator, body = buffer[0].partition(b"\r\n\r\n")
            if not chunk or not separator:
                if not chunk:
                    results[p] = (0, buffer[1])
                    selector.unregister(p.socket)
                    del pending[p]
                continue
            match = re.search(rb"content-length:\s*(\d+)", head, re.I)
            if len(body) >= (int(match.group(1)) if match else 0):
                results[p] = (int(head.split()[1]), buffer[1])
                selector.unregister(p.socket)
                del pending[p]
    selector.close()
    for p in pollers:
        p.socket.setblocking(True)
    return [results.get(p, (0, 0.0)) for p in pollers]


def wrk(path, seconds=5, connections=16):
    result = subprocess.run(["wrk", "-t2", "-c%d" % connections, "-d%ds" % seconds, "--latency", "--timeout", "5s",
                             "http://%s:%d/%s" % (HOST, PORT, path)], capture_output=True, text=True)
    text = result.stdout

    def milliseconds(label):
        match = re.search(r"^\s+%s\s+([\d.]+)(us|ms|s)\s*$" % label, text, re.M)
        if match is None:
            return float("nan")
        value, unit = float(match.group(1)), match.group(2)
        return value / 1000.0 if unit == "us" else value * 1000.0 if unit == "s" else value

    rate = re.search(r"Requests/sec:\s+([\d.]+)", text)
    errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
    return {"p50": milliseconds("50%"), "p99": milliseconds("99%"), "rate": float(rate.group(1)) if rate else 0.0,
            "errors": (sum(int(n) for n in errors.groups()) if errors else 0) + (int(non2xx.group(1)) if non2xx else 0)}


def park(pollers):
    for p in pollers:
        p.send()


def close(pollers):
    for p in pollers:
        p.socket.close()


def measure(host, tokens, wrk_token, status_token):
    figures = {}

    # Each remote takes what gathered before it, so that its next poll parks. A hundred at
    # a time keeps the connections within the service's limit.
    host.command("eq 1")
    time.sleep(0.2)
    for first in range(0, len(tokens), 100):
        batch = [Poller(t, source_of(first + i)) for i, t in enumerate(tokens[first:first + 100])]
        park(batch)
        answers(batch)
        close(batch)
    figures["rss_paired"] = host.rss_kib()
    figures["get_idle"] = wrk("zyr/state?token=" + wrk_token)

    flood = [Poller(t, source_of(i)) for i, t in enumerate(tokens[:200])]
    park(flood)
    time.sleep(0.5)
    figures["rss_flood"] = host.rss_kib()
    figures["get_flood"] = wrk("zyr/state?token=" + wrk_token)
    figures["status_flood"] = wrk("status?token=" + status_token)
    host.command("mute 1")
    answers(flood)
    close(flood)

    # Wake-up: 100 parked polls, one change, the time until each answer's first byte.
    waiting = [Poller(t, source_of(200 + i)) for i, t in enumerate(tokens[200:300])]
    latencies = []
    for round_number in range(30):
        park(waiting)
        time.sleep(0.3)
        started = time.perf_counter()
        host.command("volume %d" % round_number)
        latencies += [(arrived - started) * 1000.0 for status, arrived in answers(waiting) if status == 200]
    close(waiting)
    latencies.sort()
    figures["wake"] = {"n": len(latencies), "p50": statistics.median(latencies),
                       "p99": latencies[int(len(latencies) * 0.99) - 1], "max": latencies[-1]}
    return figures


def load_figures(executable):
    host = Host(executable)
    try:
        tokens = pair(range(1000, 1302))
        figures = measure(host, tokens[:300], tokens[300], tokens[301])
    finally:
        host.stop()
    return figures


# ---- attacks -------------------------------------------------------------------------

class PeakMemory:
    """Samples the host's resident memory every 20 ms while running."""

    def __init__(self, host):
        self.host, self.peak, self.running = host, 0, True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            try:
                self.peak = max(self.peak, self.host.rss_kib())
            except (OSError, AttributeError):
                pass
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak


def attacker(index):
    return "127.0.3.%d" % (1 + index)


def stream_head(source, prefix, filler, total, stop):
    """Sends prefix then filler bytes up to total, until the server closes or stop is set."""
    try:
        connection = socket.create_connection((HOST, PORT), timeout=5, source_address=(source, 0))
    except OSError:
        return
    try:
        connection.sendall(prefix)
        block = filler * (65536 // len(filler))
        sent = 0
        while sent < total and not stop.is_set():
            connection.sendall(block)
            sent += len(block)
    except OSError:
        pass
    finally:
        connection.close()


def attack_headers(stop):
    threads = [threading.Thread(target=stream_head, args=(attacker(i), b"GET / HTTP/1.1\r\nHost: x\r\nX-Big: ", b"a",
                                                          100 << 20, stop)) for i in range(4)]
    return threads


def attack_target(stop):
    return [threading.Thread(target=stream_head, args=(attacker(i), b"GET /", b"a", 100 << 20, stop))
            for i in range(4)]


def attack_idle(stop):
    def run():
        held = []
        for i in range(1100):
            try:
                held.append(socket.create_connection((HOST, PORT), timeout=2, source_address=(attacker(i % 40), 0)))
            except OSError:
                pass
        stop.wait()
        for s in held:
            s.close()
    return [threading.Thread(target=run)]


def attack_segments(stop):
    path = "/a" * 40000

    def run(i):
        while not stop.is_set():
            try:
                request(path[1:], attacker(i), timeout=5)
            except OSError:
                time.sleep(0.01)
    return [threading.Thread(target=run, args=(i,)) for i in range(8)]


def attack_pairing_flood(stop):
    def run(i):
        while not stop.is_set():
            try:
                request("authenticate?code=%04d&name=flood" % random.randrange(10000), attacker(i), timeout=5)
            except OSError:
                time.sleep(0.01)
    return [threading.Thread(target=run, args=(i,)) for i in range(4)]


def attack_code_sweep(stop, phone_token, stolen):
    def run():
        for code in range(10000):
            if stop.is_set():
                return
            try:
                status, body = request("authenticate?code=%04d" % code, attacker(9), timeout=5)
            except OSError:
                continue
            if phone_token.encode() in body:
                stolen.append(code)
    return [threading.Thread(target=run)]


def attack_bodies(stop):
    body = b"x" * (8 << 20)

    def run(i):
        while not stop.is_set():
            try:
                connection = socket.create_connection((HOST, PORT), timeout=5, source_address=(attacker(i), 0))
                connection.sendall(b"POST /artwork/cachedata HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(body))
                connection.sendall(body)
                connection.recv(4096)
                connection.close()
            except OSError:
                time.sleep(0.01)
    return [threading.Thread(target=run, args=(i,)) for i in range(4)]


def phone_probe(token, stop, every=0.1, timeout=5.0):
    """A paired phone's gated GET on a fresh connection every 0.1 s until stop is set:
    latencies in ms (a failed or refused request counts as the time-out) and the errors."""
    latencies, errors = [], 0
    while not stop.is_set():
        started = time.monotonic()
        try:
            status, _ = request("zyr/state?token=" + token, source_of(0), timeout=timeout)
        except OSError:
            status = 0
        elapsed = (time.monotonic() - started) * 1000.0
        if status != 200:
            errors += 1
            elapsed = max(elapsed, timeout * 1000.0)
        latencies.append(elapsed)
        time.sleep(max(0.0, every - elapsed / 1000.0))
    return latencies, errors


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))] if ordered else float("nan")


def slow_attack(addresses, total=256):
    """Slow requests, ramped: total connections spread over the addresses, opened 20 ms apart
    in all; each sends a request line, then a header line (or one body byte of a declared
    60,000-byte POST) every 5 s, and is opened again when the service closes it."""
    per_address = (total + addresses - 1) // addresses

    def make(stop):
        def run(index):
            source = "127.0.4.%d" % (1 + index) if addresses < 255 else "127.0.%d.%d" % (4 + index // 250, 1 + index % 250)
            held = []

            def open_one(k):
                try:
                    s = socket.create_connection((HOST, PORT), timeout=2, source_address=(source, 0))
                    if k % 2:
                        s.sendall(b"GET /zyr/state HTTP/1.1\r\nHost: x\r\n")
                    else:
                        s.sendall(b"POST /artwork/cachedata HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n")
                    s.setblocking(False)
                    return s
                except OSError:
                    return None

            stop.wait(0.02 * index)
            for k in range(per_address):
                if stop.is_set():
                    break
                held.append([k, open_one(k)])
                stop.wait(0.02 * addresses)
            last = time.monotonic()
            while not stop.wait(0.25):
                trickle = time.monotonic() - last >= 5.0
                if trickle:
                    last = time.monotonic()
                for entry in held:
                    k, s = entry
                    if s is not None:
                        try:
                            closed = s.recv(4096) == b""
                        except BlockingIOError:
                            closed = False
                        except OSError:
                            closed = True
                        if closed:
                            s.close()
                            s = entry[1] = None
                    if s is None:
                        entry[1] = open_one(k)
                    elif trickle:
                        try:
                            s.send(b"X-Slow: 1\r\n" if k % 2 else b"x")
                        except OSError:
                            pass
            for _, s in held:
                if s is not None:
                    s.close()
        return [threading.Thread(target=run, args=(i,)) for i in range(addresses)]
    return make


def many_key_queries(count, results):
    """Queries of 300 keys (about 2.5 KB, under the target limit) from one address."""
    target = "zyr/state?" + "&".join("k%d=v" % k for k in range(300))

    def make(stop):
        def run():
            done = 0
            while done < count and not stop.is_set():
                try:
                    request(target, attacker(0), timeout=5)
                except OSError:
                    pass
                done += 1
            results.append(done)
        return [threading.Thread(target=run)]
    return make


def slow_figures(executable):
    """The phone's p99 (fresh connections every 0.1 s) and the host's peak memory under the
    ramped slow requests and the many-key queries, each on a fresh host."""
    resource.setrlimit(resource.RLIMIT_NOFILE, (4096, 4096))
    results = []
    done = []
    scenarios = [("slow requests, 8 addresses", slow_attack(8), 25.0),
                 ("slow requests, 32 addresses", slow_attack(32), 25.0),
                 ("slow requests, 200 addresses", slow_attack(200), 25.0),
                 ("5,000 queries of 300 keys", many_key_queries(5000, done), None)]
    for name, make, seconds in scenarios:
        host = Host(executable)
        try:
            phone = pair([4711])[0]
            before = host.rss_kib()
            stop, probe_stop = threading.Event(), threading.Event()
            memory = PeakMemory(host)
            threads = make(stop)
            for t in threads:
                t.daemon = True
                t.start()
            probe = {}
            prober = threading.Thread(target=lambda: probe.setdefault("r", phone_probe(phone, probe_stop)))
            prober.start()
            if seconds is None:
                for t in threads:
                    t.join()
            else:
                time.sleep(seconds)
            stop.set()
            probe_stop.set()
            prober.join()
            for t in threads:
                t.join(15)
            latencies, errors = probe["r"]
            results.append((name, percentile(latencies, 0.99), len(latencies), errors, memory.stop(), before,
                            host.rss_kib()))
        finally:
            host.stop()
    return results


def attack_figures(executable):
    resource.setrlimit(resource.RLIMIT_NOFILE, (4096, 4096))
    host = Host(executable)
    results = []
    stolen = []
    try:
        phone = pair([4711])[0]
        attacks = [
            ("4 headers of 100 MiB", attack_headers),
            ("4 targets of 100 MiB", attack_target),
            ("1,100 idle connections", attack_idle),
            ("targets of 40,000 segments", attack_segments),
            ("pairing flood, random codes", attack_pairing_flood),
            ("sweep of all pairing codes", lambda stop: attack_code_sweep(stop, phone, stolen)),
            ("8 MiB bodies, no 100-continue", attack_bodies),
        ]
        for name, make in attacks:
            stop = threading.Event()
            memory = PeakMemory(host)
            threads = make(stop)
            for t in threads:
                t.daemon = True
                t.start()
            time.sleep(1.0)
            figures = wrk("zyr/state?token=" + phone, seconds=4, connections=8)
            stop.set()
            for t in threads:
                t.join(15)
            results.append((name, figures, memory.stop()))
            time.sleep(0.5)
    finally:
        host.stop()
    return results, stolen


def print_load(label, figures):
    idle, flood, status, wake = figures["get_idle"], figures["get_flood"], figures["status_flood"], figures["wake"]
    print("%s gated GET, idle:              p50 %.3f ms  p99 %.3f ms  %.0f req/s" % (label, idle["p50"], idle["p99"], idle["rate"]))
    print("%s gated GET, 200 parked polls:  p50 %.3f ms  p99 %.3f ms  %.0f req/s"
          % (label, flood["p50"], flood["p99"], flood["rate"]))
    print("%s status, 200 parked polls:     p50 %.3f ms  p99 %.3f ms  %.0f req/s"
          % (label, status["p50"], status["p99"], status["rate"]))
    print("%s wake-up of 100 parked polls:  p50 %.3f ms  p99 %.3f ms  max %.3f ms over %d answers"
          % (label, wake["p50"], wake["p99"], wake["max"], wake["n"]))
    print("%s host memory (VmRSS): %d KiB paired (300 remotes), %d KiB with 200 parked polls"
          % (label, figures["rss_paired"], figures["rss_flood"]))


def print_slow(slow):
    print("slow requests and many-key queries (ours): a paired phone's gated GET on a fresh connection every"
          " 0.1 s, and the host's VmRSS; target p99 <= 50 ms, no growth")
    for name, p99, n, errors, peak, before, after in slow:
        print("  %-32s phone p99 %8.3f ms over %d requests, %d errors  peak %6d KiB  (%d KiB before, %d KiB after)"
              % (name, p99, n, errors, peak, before, after))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="build/release/tools/remote_test_host/remote_test_host")
    parser.add_argument("--old-host", help="the test host built from the service before the transport change")
    parser.add_argument("--slow-only", action="store_true", help="only the slow requests and the many-key queries")
    arguments = parser.parse_args()
    enter_namespace()

    if arguments.slow_only:
        slow = slow_figures(os.path.abspath(arguments.host))
        print_slow(slow)
        if arguments.old_host:
            old_slow = slow_figures(os.path.abspath(arguments.old_host))
            print("old:")
            print_slow(old_slow)
            print("ratio remote_slow_request_p99 = %.3f" % (slow[0][1] / old_slow[0][1]))
        return 0

    ours = load_figures(os.path.abspath(arguments.host))
    old = load_figures(os.path.abspath(arguments.old_host)) if arguments.old_host else None
    attacks, stolen = attack_figures(os.path.abspath(arguments.host))
    slow = slow_figures(os.path.abspath(arguments.host))

    print_load("ours", ours)
    if old:
        print_load("old ", old)
    print("under attack (ours): a paired phone's gated GET (wrk, 8 connections) and the host's peak VmRSS;"
          " target p99 < 50 ms, < 64 MB")
    for name, figures, peak in attacks:
        print("  %-32s p50 %7.3f ms  p99 %7.3f ms  %6.0f req/s  %d errors  peak %6d KiB"
              % (name, figures["p50"], figures["p99"], figures["rate"], figures["errors"], peak))
    print("code sweep: %s" % ("token obtained with code(s) %s" % stolen if stolen else "no token obtained"))
    print_slow(slow)
    if old:
        print("ratio remote_get_p99 = %.2f" % (ours["get_flood"]["p99"] / old["get_flood"]["p99"]))
    else:
        print("ratio remote_get_p99 = %.2f" % (ours["get_flood"]["p99"] / ours["get_idle"]["p99"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
