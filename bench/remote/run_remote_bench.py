#!/usr/bin/env python3
"""Load figures of the remote-control service, run by hand (loopback only, about a minute).

    cmake --preset release && cmake --build build/release --target remote_test_host
    bench/remote/run_remote_bench.py [--host build/release/tools/remote_test_host/remote_test_host]

Starts the test host on 127.0.0.1 (inside a private network namespace when one can be made),
pairs 300 remotes, and measures with wrk and with raw parked polls:
  - a gated GET, idle and while 200 status polls are parked;
  - "status" itself while 200 polls are parked;
  - how long a status change takes to reach 100 waiting polls;
  - the host's resident memory along the way, and after a flood of pairing requests.
Targets (checked by eye, not asserted): the gated GET answers within 10 ms p99 during the
poll flood; a change reaches every waiting poll within 5 ms p99; memory stays bounded.
Ends with one line per comparison: ratio remote_get_p99 = <flooded / idle>.
"""

import argparse
import json
import os
import re
import selectors
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

PORT = 41500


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


class Host:
    def __init__(self, executable):
        self.log = tempfile.NamedTemporaryFile(prefix="velmor-bench-", suffix=".log", delete=False)
        self.process = subprocess.Popen(
            [executable, "--bind", "127.0.0.1", "--port", str(PORT), "--poll-ms", "30000", "--auto-confirm"],
            stdin=subprocess.PIPE, stdout=self.log, stderr=subprocess.STDOUT, text=True,
            env=dict(os.environ, AVAHI_COMPAT_NOWARN="1"))
        for _ in range(200):
            try:
                urllib.request.urlopen("http://127.0.0.1:%d/" % PORT, timeout=1)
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


def get(path):
    with urllib.request.urlopen("http://127.0.0.1:%d/%s" % (PORT, path), timeout=10) as reply:
        return reply.read()


def pair(codes):
    tokens = []
    for code in codes:
        query = "authenticate?code=%04d&name=bench%d&version=3" % (code, code)
        answer = json.loads(get(query))
        for _ in range(100):
            if answer["authstatus"]:
                break
            time.sleep(0.01)
            answer = json.loads(get(query))
        tokens.append(answer["token"])
    return tokens


class Poller:
    """One remote's keep-alive connection that long-polls the status."""

    def __init__(self, token):
        self.token = token
        self.socket = socket.create_connection(("127.0.0.1", PORT))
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
            buffer[0] += p.socket.recv(65536)
            head, separator, body = buffer[0].partition(b"\r\n\r\n")
            if not separator:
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
    result = subprocess.run(["wrk", "-t2", "-c%d" % connections, "-d%ds" % seconds, "--latency",
                             "http://127.0.0.1:%d/%s" % (PORT, path)], capture_output=True, text=True)
    text = result.stdout

    def milliseconds(label):
        match = re.search(r"^\s+%s\s+([\d.]+)(us|ms|s)\s*$" % label, text, re.M)
        value, unit = float(match.group(1)), match.group(2)
        return value / 1000.0 if unit == "us" else value * 1000.0 if unit == "s" else value

    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
    return {"p50": milliseconds("50%"), "p99": milliseconds("99%"), "rate": rate}


def park(pollers):
    for p in pollers:
        p.send()


def measure(host, tokens, wrk_token, status_token):
    figures = {}
    everyone = [Poller(t) for t in tokens]

    # Each remote takes what gathered before it, so that its next poll parks.
    host.command("eq 1")
    time.sleep(0.2)
    park(everyone)
    answers(everyone)
    figures["rss_paired"] = host.rss_kib()
    figures["get_idle"] = wrk("zyr/state?token=" + wrk_token)

    flood = everyone[:200]
    park(flood)
    time.sleep(0.5)
    figures["rss_flood"] = host.rss_kib()
    figures["get_flood"] = wrk("zyr/state?token=" + wrk_token)
    figures["status_flood"] = wrk("status?token=" + status_token)
    host.command("mute 1")
    answers(flood)

    # Wake-up: 100 parked polls, one change, the time until each answer's first byte.
    waiting = everyone[200:300]
    latencies = []
    for round_number in range(30):
        park(waiting)
        time.sleep(0.3)
        started = time.perf_counter()
        host.command("volume %d" % round_number)
        latencies += [(arrived - started) * 1000.0 for status, arrived in answers(waiting) if status == 200]
    latencies.sort()
    figures["wake"] = {"n": len(latencies), "p50": statistics.median(latencies),
                       "p99": latencies[int(len(latencies) * 0.99) - 1], "max": latencies[-1]}

    for p in everyone:
        p.socket.close()
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="build/release/tools/remote_test_host/remote_test_host")
    arguments = parser.parse_args()
    enter_namespace()

    host = Host(os.path.abspath(arguments.host))
    try:
        tokens = pair(range(1000, 1302))
        figures = measure(host, tokens[:300], tokens[300], tokens[301])

        # Pairing requests from 3000 made-up codes nobody confirms: unconfirmed records are capped.
        host.command("autoconfirm 0")
        time.sleep(0.2)
        figures["rss_before_pairing_flood"] = host.rss_kib()
        for code in range(5000, 8000):
            get("authenticate?code=%04d&name=flood" % code)
        figures["rss_pairing_flood"] = host.rss_kib()
        for code in range(2000, 5000):
            get("authenticate?code=%04d&name=flood" % code)
        figures["rss_pairing_flood_2"] = host.rss_kib()
    finally:
        host.stop()

    idle, flood, status, wake = figures["get_idle"], figures["get_flood"], figures["status_flood"], figures["wake"]
    print("gated GET, idle:              p50 %.3f ms  p99 %.3f ms  %.0f req/s" % (idle["p50"], idle["p99"], idle["rate"]))
    print("gated GET, 200 parked polls:  p50 %.3f ms  p99 %.3f ms  %.0f req/s (target p99 < 10 ms)"
          % (flood["p50"], flood["p99"], flood["rate"]))
    print("status, 200 parked polls:     p50 %.3f ms  p99 %.3f ms  %.0f req/s"
          % (status["p50"], status["p99"], status["rate"]))
    print("wake-up of 100 parked polls:  p50 %.3f ms  p99 %.3f ms  max %.3f ms over %d answers (target p99 < 5 ms)"
          % (wake["p50"], wake["p99"], wake["max"], wake["n"]))
    print("host memory (VmRSS): %d KiB paired (300 remotes), %d KiB with 200 parked polls; "
          "%d KiB before, %d KiB after 3000 and %d KiB after 6000 unconfirmed pairing requests"
          % (figures["rss_paired"], figures["rss_flood"], figures["rss_before_pairing_flood"],
             figures["rss_pairing_flood"], figures["rss_pairing_flood_2"]))
    print("ratio remote_get_p99 = %.2f" % (flood["p99"] / idle["p99"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
