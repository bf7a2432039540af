#!/usr/bin/env python3
"""The remote-control protocol as a remote sees it.

Starts the test host (a stand-in application linking libVelmorPlayer_sdk) and drives it
with curl from this second process: pairing, tokens, routes, the long-polled status and its
compression, request limits, shutting down; and (part "dnssd") publication by DNS-SD through
a private D-Bus and avahi-daemon. Everything runs inside a private network namespace with
loopback only, which this script enters itself; when the namespace cannot be made the test
fails saying so.
"""

import argparse
import concurrent.futures
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import zlib

POLL_MS = 8000   # a poll answered before its park ended was answered by the event, not by the time-out
FAILURES = []
CHECKS = [0]


def check(condition, message):
    CHECKS[0] += 1
    if not condition:
        FAILURES.append(message)
        print("FAIL: " + message, flush=True)
    return condition


def enter_namespace():
    if os.environ.get("VELMOR_IN_NETNS") == "1":
        return
    command = ["unshare", "--net", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        command.insert(1, "--map-root-user")
    probe = subprocess.run(command + ["true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print("FAIL: cannot make a private network namespace (unshare --net --mount): "
              + (probe.stderr.strip() or "exit status %d" % probe.returncode), flush=True)
        sys.exit(1)
    environment = dict(os.environ, VELMOR_IN_NETNS="1")
    sys.exit(subprocess.call(command + [sys.executable, os.path.abspath(__file__)] + sys.argv[1:], env=environment))


def run(*command):
    subprocess.run(command, check=True)


def free_port(count=1):
    """The first of count consecutive free loopback ports, away from the service's own range."""
    for candidate in range(41000, 60000, 16):
        if candidate <= 35707 < candidate + count + 15:
            continue
        sockets = []
        try:
            for port in range(candidate, candidate + count + 12):
                s = socket.socket()
                s.bind(("127.0.0.1", port))
                sockets.append(s)
            return candidate
        except OSError:
            continue
        finally:
            for s in sockets:
                s.close()
    raise RuntimeError("no free ports")


def occupy(first, count):
    sockets = []
    for port in range(first, first + count):
        s = socket.socket()
        s.bind(("127.0.0.1", port))
        s.listen(1)
        sockets.append(s)
    return sockets


class Host:
    """The test host's process, its output lines and its listener events."""

    def __init__(self, executable, port, extra=(), environment=None):
        env = dict(os.environ, AVAHI_COMPAT_NOWARN="1")
        env.update(environment or {})
        self.process = subprocess.Popen(
            [executable, "--bind", "127.0.0.1", "--port", str(port), "--poll-ms", str(POLL_MS)] + list(extra),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1, env=env)
        self.lines = []
        self.events = []
        self.done = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            line = line.rstrip("\n")
            with self.changed:
                self.lines.append(line)
                if line.startswith("{"):
                    try:
                        record = json.loads(line)
                    except ValueError:
                        record = {}
                    if "event" in record:
                        self.events.append(record)
                    if "done" in record:
                        self.done.append(record["done"])
                self.changed.notify_all()

    def wait_for(self, predicate, timeout=10.0):
        with self.changed:
            return self.changed.wait_for(predicate, timeout)

    def wait_line(self, text, timeout=10.0):
        return self.wait_for(lambda: any(text in line for line in self.lines), timeout)

    def mark(self):
        with self.changed:
            return len(self.events)

    def events_since(self, mark):
        with self.changed:
            return list(self.events[mark:])

    def wait_event(self, event_name, mark=0, timeout=10.0, **fields):
        def found():
            return any(e["event"] == event_name and all(e.get(k) == v for k, v in fields.items()) for e in self.events[mark:])
        return self.wait_for(found, timeout)

    def command(self, text):
        count = len(self.done)
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()
        return self.wait_for(lambda: len(self.done) > count, 30.0)

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(30)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self.reader.join(5)
        return self.process.returncode

    def output(self):
        with self.changed:
            return "\n".join(self.lines)


class Reply:
    def __init__(self, status, body, seconds, content_type):
        self.status, self.body, self.seconds, self.content_type = status, body, seconds, content_type

    def json(self):
        return json.loads(self.body.decode("utf-8"))


PHONE = "127.0.0.2"      # the well-behaved remote's source address
ATTACKER = "127.0.0.3"   # another host on the same network


def curl(url, method="GET", data=None, headers=(), timeout=20, source=PHONE):
    with tempfile.NamedTemporaryFile() as body:
        command = ["curl", "-s", "-o", body.name, "-w", "%{http_code} %{time_total} %{content_type}",
                   "--max-time", str(timeout), "--expect100-timeout", "10", "-X", method, "--interface", source]
        for header in headers:
            command += ["-H", header]
        if data is not None:
            command += ["--data-binary", "@-"]
        result = subprocess.run(command + [url], input=data, capture_output=True)
        fields = result.stdout.decode().split(" ", 2)
        return Reply(int(fields[0]), open(body.name, "rb").read(), float(fields[1]),
                     fields[2] if len(fields) > 2 else "")


def wait_until(predicate, timeout):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def request_read_by_service(port, source):
    """True when the service holds an established connection from source with nothing left unread:
    it has taken the request in, whatever it does with it next."""
    wanted_peer = socket.inet_aton(source)[::-1].hex().upper()
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            local, peer, state, queues = fields[1], fields[2], fields[3], fields[4]
            if (state == "01" and int(local.split(":")[1], 16) == port
                    and peer.split(":")[0] == wanted_peer and int(queues.split(":")[1], 16) == 0):
                return True
    return False


def sent_poll(port, remote, sent):
    """A status poll whose request is known to be written once sent is set."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20, source_address=(remote.source, 0))
    try:
        started = time.monotonic()
        connection.request("GET", "/status?token=%s" % remote.token)
        sent.set()
        response = connection.getresponse()
        body = response.read()
        return Reply(response.status, body, time.monotonic() - started, response.getheader("Content-Type", ""))
    except OSError:
        sent.set()
        return Reply(0, b"", time.monotonic() - started, "")
    finally:
        connection.close()


def in_background(function, *args, **kwargs):
    result = {}
    thread = threading.Thread(target=lambda: result.setdefault("reply", function(*args, **kwargs)))
    thread.start()
    return thread, result


class Remote:
    """One remote: its code, name, source address and, once paired, its token."""

    def __init__(self, base, host, code, name="iPad", source=PHONE):
        self.base, self.host, self.code, self.name, self.source, self.token = base, host, code, name, source, None

    def authenticate(self, **query):
        parameters = {"code": "%04d" % self.code, "name": self.name, "version": "3"}
        parameters.update(query)
        text = "&".join("%s=%s" % item for item in parameters.items())
        return curl("%s/authenticate?%s" % (self.base, text), source=self.source)

    def pair(self):
        mark = self.host.mark()
        reply = self.authenticate()
        while reply.status == 429:   # new pairings are rate-limited
            time.sleep(0.1)
            reply = self.authenticate()
        self.token = reply.json()["token"]
        self.host.wait_event("onAuthenticationRequest", mark, code=self.code)
        self.host.command("confirm %d" % self.code)
        return self.authenticate().json()

    def get(self, path, token=True, **kwargs):
        separator = "&" if "?" in path else "?"
        url = "%s/%s" % (self.base, path)
        if token:
            url += "%stoken=%s" % (separator, self.token)
        kwargs.setdefault("source", self.source)
        return curl(url, **kwargs)

    def poll(self):
        return self.get("status")


def expect_events(host, mark, expected, what):
    """Waits for the events in expected (name and fields) and checks nothing else arrived."""
    def matches(event, wanted):
        return event["event"] == wanted[0] and all(event.get(k) == v for k, v in wanted[1].items())

    host.wait_for(lambda: len(host.events[mark:]) >= len(expected), 5.0)
    time.sleep(0.05)
    got = host.events_since(mark)
    ok = len(got) == len(expected) and all(matches(e, w) for e, w in zip(got, expected))
    return check(ok, "%s: expected %s, got %s" % (what, expected, got))


def timed(part, *arguments):
    started = time.monotonic()
    part(*arguments)
    print("%s: %.1fs" % (part.__name__, time.monotonic() - started), flush=True)


def test_protocol(executable):
    port = free_port()
    # In the sanitizer build freed memory waits in a quarantine, which would show as growth
    # where the process's memory is checked for staying flat; leaks are still reported at exit.
    options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""), "quarantine_size_mb=1"]))
    host = Host(executable, port, environment={"ASAN_OPTIONS": options})
    base = "http://127.0.0.1:%d" % port
    try:
        check(host.wait_line("HTTP listener bound on port %d" % port), "the host did not bind its port")
        check(host.wait_event("onServicePublishFailed"), "without avahi-daemon, publication failure is reported")
        for part in (pairing_and_tokens, long_poll, routes, posted_bodies, limits_and_bad_input, several_remotes,
                     disconnection, shutting_down):
            timed(part, host, base)
    finally:
        code = host.stop()
    check(code == 0, "the host exits cleanly (status %s): %s" % (code, host.output()[-3000:] if code else ""))
    tokens = [line for line in host.output().splitlines() if line.startswith("Response")]
    check(all("bytes" in line and "{" not in line for line in tokens), "\"Response:\" lines log lengths only")
    bind_failures(executable)


def pairing_and_tokens(host, base):
    check(curl(base + "/").status == 200, "the bare root answers 200 without a token")
    check(curl(base + "/whatever").status == 403, "an unknown route without a token is refused")
    check(host.wait_line("Token missing in query string"), "a missing token is logged")

    remote = Remote(base, host, 1234)
    mark = host.mark()
    first = remote.authenticate()
    answer = first.json()
    check(first.status == 200 and first.content_type.startswith("application/json"), "authenticate answers JSON")
    check(len(answer.get("token", "")) == 36 and answer.get("authstatus") is False
          and answer.get("disconnected") is False and "name" not in answer and "capabilities" not in answer,
          "a first pairing request answers a token, authstatus false, nothing else: %s" % answer)
    check(host.wait_event("onAuthenticationRequest", mark, code=1234, name="iPad", version=3, address=PHONE),
          "the application is asked to confirm code 1234, with the address that asked")
    remote.token = answer["token"]

    second = remote.authenticate().json()
    check(second["token"] == answer["token"], "asking again before confirmation keeps the token")
    time.sleep(0.2)
    check(len([e for e in host.events_since(mark) if e["event"] == "onAuthenticationRequest"]) == 1,
          "asking again does not ask the application again")

    check(remote.get("zyr/state").status == 403, "a pending token does not pass the token check")
    check(remote.poll().status == 403, "a pending token cannot poll the status")
    check(Remote(base, host, 1, "x").get("zyr/state", token=False).status == 403, "no token, no entry")

    mark = host.mark()
    host.command("confirm 1234")
    check(host.wait_event("onAuthenticationResult", mark, code=1234, success=True), "confirmation reported")
    confirmed = remote.authenticate().json()
    check(confirmed.get("authstatus") is True and confirmed.get("capabilities") == 0x2E04
          and confirmed.get("product", "").endswith(": Velmor Test Host") and "name" in confirmed,
          "a confirmed pairing answers name, product and capabilities: %s" % confirmed)

    mark = host.mark()
    host.command("confirm 4321")
    check(host.wait_event("onAuthenticationResult", mark, code=4321, success=False), "an unknown code fails")

    # Names reach the application as valid UTF-8 without control characters, cut at a
    # character boundary within 39 bytes (the host's output is read as UTF-8).
    for code, (sent, expected) in enumerate([
            ("N" * 45, "N" * 39),
            ("%C3%A9" * 25, "\u00e9" * 19),
            ("a%FFb%0Ac%7Fd%C2%85e%C3", "a\ufffdbcde\ufffd"),
            ("%E2%82%AC" * 13 + "x", "\u20ac" * 13)], start=77):
        mark = host.mark()
        Remote(base, host, code, sent, source="127.0.0.%d" % code).authenticate()
        check(host.wait_event("onAuthenticationRequest", mark, code=code, name=expected),
              "the name %r reaches the application as %r: %s" % (sent, expected, host.events_since(mark)))

    host.remote_a = remote


def long_poll(host, base):
    remote = host.remote_a
    first = remote.poll()
    check(first.status == 304 and first.seconds >= POLL_MS / 1000.0 * 0.8,
          "with nothing written the first poll waits and answers 304 (%d after %.2fs)" % (first.status, first.seconds))

    host.command("volume 40")
    reply = remote.poll()
    expected = {"ac": None, "disconnect": None, "equalizer": None, "library": None, "ooyh": None,
                "playback": {"volumelevel": 40}, "settings": None, "zyr": None}
    check(reply.status == 200 and reply.json() == expected and reply.seconds < POLL_MS / 1000.0,
          "a written change answers at once, untouched sections null before the first answer: %s" % reply.body)

    thread, result = in_background(remote.poll)
    time.sleep(0.3)
    host.command("mute 1")
    thread.join()
    woken = result["reply"]
    check(woken.status == 200 and woken.json()["playback"] == {"mutestate": True}
          and woken.json()["zyr"] == {} and woken.seconds < POLL_MS / 1000.0,
          "a parked poll is woken by the setter (%.2fs): %s" % (woken.seconds, woken.body))

    # A second poll of the same remote takes the place of the first, which gives way.
    thread, result = in_background(remote.poll)
    time.sleep(0.3)
    thread2, result2 = in_background(remote.poll)
    thread.join()
    thread2.join()
    quicker = min(result["reply"], result2["reply"], key=lambda r: r.seconds)
    check(quicker.status == 304 and quicker.seconds < POLL_MS / 1000.0,
          "an older poll of the same remote gives way with 304 (%d after %.2fs)" % (quicker.status, quicker.seconds))

    host.command("zip 100")
    host.command("tracks 30")
    packed = remote.poll()
    host.command("zip 104857600")
    check(packed.status == 200 and packed.content_type == "application/octet-stream",
          "a long answer is deflated (%s)" % packed.content_type)
    try:
        inflated = json.loads(zlib.decompress(packed.body))
        check(len(inflated["library"]["tracks"]) == 30, "the deflated answer inflates to the status")
    except (zlib.error, ValueError, KeyError) as error:
        check(False, "the deflated answer does not inflate: %s" % error)
    check(host.wait_line("Responded zip. gain %"), "a deflated answer logs its gain")


def routes(host, base):
    remote = host.remote_a
    cases = [
        ("zyr/state", 200, [("onGetZyrState", {})]),
        ("zyr?enable=1&gain=50", 200, [("onSetZyrState", {"enabled": True})]),
        ("zyr?gain=-3", 200, [("onSetZyrGain", {"gain": -3})]),
        ("equalizer?enable=yes", 200, [("onSetEQState", {"enabled": False})]),
        ("equalizer/getpreset", 200, [("onGetEQCurrentPreset", {})]),
        ("ac?enable=true", 200, [("onSetACState", {"enabled": True})]),
        ("hp/list", 200, [("onGetHPPresetList", {})]),
        ("playback/getvolume?volume=30", 200, [("onSetVolumeLevel", {"level": 30}), ("onGetVolumeLevel", {})]),
        ("playback/next?volume=10&mute=true", 200,
         [("onSetVolumeLevel", {"level": 10}), ("onSetMuteState", {"muted": True})]),
        ("playback?volume=40", 200, [("onSetVolumeLevel", {"level": 40})]),
        ("playback/play?itemid=abc&item=2", 200, [("onPlaybackCommand", {"command": 0, "item": 2, "itemid": "abc"})]),
        ("playback/pause?itemid=abc", 200, [("onPlaybackCommand", {"command": 1, "item": 0, "itemid": "abc"})]),
        ("playback/move?trackid=t1&position=4", 200, [("onMoveTrack", {"trackid": "t1", "position": 4})]),
        ("playback/mode?mode=2", 200, [("onSetPlaybackMode", {"mode": 2})]),
        ("library/playlist/delete?id=7", 200, [("onDeletePlaylist", {"id": "7"})]),
        ("library/playlist/delete/x?id=7", 200, [("onGetPlaylist", {"id": "7"})]),
        ("library/playlist/create?name=My%20List", 200, [("onCreatePlaylist", {"name": "My List"})]),
        ("library/playlist?index=0&count=20&source=4", 200,
         [("onGetPlaylists", {"index": 0, "count": 20, "source": 4})]),
        ("library/track/delete?id=9", 200, [("onDeleteTrack", {"id": "9"})]),
        ("library/track/remove?id=9", 200, [("onGetTrack", {"id": "9"})]),
        ("library/addtomymusic?type=2&id=5", 200, [("onAddToMyMusicType2", {"id": "5"})]),
        ("library/addtomymusic?type=4&id=5", 200, []),
        ("library/addtoplaylist?id=5&playlistid=6", 200, [("onAddToPlaylist", {"id": "5", "playlistid": "6"})]),
        ("library/search?param=a%20b", 200, [("onSearch", {"text": "a b"})]),
        ("library/track?id=a%20b", 200, [("onGetTrack", {"id": "a%20b"})]),
        ("library/genres", 200, [("onGetGenres", {})]),
        ("library/mood?id=3", 200, [("onGetMood", {"id": "3"})]),
        ("library/albums?index=1&count=2&source=0", 200, [("onGetAlbums", {"index": 1, "count": 2, "source": 0})]),
        ("library/unknown", 200, []),
        ("settings/output", 200, [("onGetOutputDeviceList", {})]),
        ("settings/output?name=My%20Speakers", 200, [("onSetOutputDevice", {"name": "My Speakers"})]),
        ("nothing/here", 200, []),
        # Bad input: answered 400, nothing fires.
        ("playback", 400, []),
        ("playback/move?trackid=t1&volume=5", 400, []),
        ("playback?volume=abc", 400, []),
        ("zyr", 400, []),
        ("library", 400, []),
        ("library/tracks?index=0", 400, []),
        ("library/track", 400, []),
        ("library/search?param=%zz", 400, []),
        ("library/addtomymusic?id=5", 400, []),
    ]
    for path, status, expected in cases:
        mark = host.mark()
        reply = remote.get(path)
        check(reply.status == status, "GET %s answers %d (got %d)" % (path, status, reply.status))
        expect_events(host, mark, expected, "GET " + path)

    for method in ("PUT", "DELETE"):
        check(curl(base + "/anything", method=method).status == 200, method + " answers 200")


def posted_bodies(host, base):
    remote = host.remote_a
    url = "%s/%%s?token=%s" % (base, remote.token)

    mark = host.mark()
    reply = curl(url % "zyr/setpreset", "POST", b'{"name":"Rock","id":2}')
    check(reply.status == 200, "POST zyr/setpreset answers 200")
    check(host.wait_event("onSetZyrPreset", mark, name="Rock", id=2), "a posted preset's name is read as a text")

    mark = host.mark()
    body = b'{"name":"Mine","id":16,"paramset":[{"order":2,"fband":1000,"bband":3.5,"qband":0.7,"filter":1}]}'
    check(curl(url % "equalizer/setpreset", "POST", body, ["Content-Type: application/json"]).status == 200,
          "POST equalizer/setpreset answers 200")
    check(host.wait_event("onSetEQPreset", mark, name="Mine", id=16), "the equaliser preset arrives")
    got = [e for e in host.events_since(mark) if e["event"] == "onSetEQPreset"]
    check(got and len(got[0]["paramset"]) == 1 and got[0]["paramset"][0]["bband"] == 3.5,
          "a shorter band list is passed as it is: %s" % got)

    mark = host.mark()
    check(curl(url % "equalizer/setpreset", "POST", b'{"name":"N","id":1,"paramset":null}').status == 200,
          "a null band list is accepted")
    check(host.wait_event("onSetEQPreset", mark, name="N", paramset=[]), "a null band list gives no bands")

    for path, data in [("equalizer/setpreset", b"not json"), ("equalizer/setpreset", b'{"name":"x"}'),
                       ("zyr/setpreset", b'{"name":3,"id":1}'), ("artwork/cachedata", b'{"a":1}')]:
        mark = host.mark()
        check(curl(url % path, "POST", data).status == 400, "POST %s with %s answers 400" % (path, data))
        time.sleep(0.1)
        check(host.events_since(mark) == [], "a bad body fires nothing")

    check(curl(url % "artwork/cachedata", "POST", b'["0123456789abcdef0123456789abcdef01234567"]').status == 200,
          "the artwork cache is posted")
    check(curl("%s/zyr/setpreset" % base, "POST", b'{"id":1}').status == 403, "POST without a token is refused")
    check(curl("%s/zyr/setpreset?token=nobody" % base, "POST", b'{"id":1}').status == 403,
          "POST with an unknown token is refused")


def limits_and_bad_input(host, base):
    remote = host.remote_a
    big = b"[" + b"1," * 40000 + b"1]"
    # The refusal goes out before the body is read: a client that waits for it (Expect) sees it.
    expect = ["Expect: 100-continue"]
    reply = curl("%s/artwork/cachedata?token=%s" % (base, remote.token), "POST", big, expect)
    check(reply.status == 413, "a body over 64 KiB is refused with 413 (got %d)" % reply.status)
    huge = curl("%s/artwork/cachedata?token=%s" % (base, remote.token), "POST", b"x" * (8 << 20), expect)
    check(huge.status == 413 and huge.seconds < 5.0,
          "an 8 MiB body is refused with 413 at once (got %d after %.2fs)" % (huge.status, huge.seconds))
    chunked = curl("%s/artwork/cachedata?token=%s" % (base, remote.token), "POST", b"[]",
                   ["Transfer-Encoding: chunked"] + expect)
    check(chunked.status == 411, "a body without a declared length is refused with 411 (got %d)" % chunked.status)
    check(remote.get("zyr/state").status == 200, "the service answers after refusing bodies")

    for query in ["", "code=12345", "code=abc", "code=-1", "code=12a"]:
        check(curl("%s/authenticate?%s" % (base, query)).status == 400, "authenticate?%s answers 400" % query)
    check(curl("%s/disconnect?code=x" % base).status == 400, "disconnect with a bad code answers 400")
    check(curl("%s/disconnect" % base).status == 200, "disconnect without a code answers 200")

    for part in (attacks, shaped_requests, slow_requests, pairing_flood):
        timed(part, host, base)


def rss_kib(host):
    with open("/proc/%d/status" % host.process.pid) as status:
        return int([line.split()[1] for line in status if line.startswith("VmRSS:")][0])


def raw_exchange(port, data, source=ATTACKER, timeout=10.0, read_limit=1 << 16):
    """Sends bytes as they stand and reads the answer until the server closes or stops
    sending; returns (status or 0, the bytes read, seconds taken)."""
    started = time.monotonic()
    connection = socket.socket()
    connection.settimeout(timeout)
    connection.bind((source, 0))
    received = b""
    try:
        connection.connect(("127.0.0.1", port))
        try:
            connection.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        while len(received) < read_limit:
            chunk = connection.recv(65536)
            if not chunk:
                break
            received += chunk
            head, separator, body = received.partition(b"\r\n\r\n")
            if separator:
                lengths = [int(line.split(b":")[1]) for line in head.split(b"\r\n")
                           if line.lower().startswith(b"content-length:")]
                if lengths and len(body) >= lengths[0]:
                    break
    except (ConnectionResetError, socket.timeout, OSError):
        pass
    finally:
        connection.close()
    status = 0
    if received.startswith(b"HTTP/1."):
        try:
            status = int(received.split(b" ", 2)[1])
        except ValueError:
            pass
    return status, received, time.monotonic() - started


def attacks(host, base):
    """What an attacker on the same network tried, scaled down; the phone keeps working."""
    phone = host.remote_a
    port = int(base.rsplit(":", 1)[1])

    # An idle connection is closed after the 10 s time-out; waited for alongside the rest.
    idle = socket.socket()
    idle.bind((ATTACKER, 0))
    idle.connect(("127.0.0.1", port))
    idle.sendall(b"GET /zyr/state HTTP/1.1\r\nHost: x\r\n")
    idle_started = time.monotonic()

    # The request head is bounded: long headers and long targets are refused without being
    # held, and the process does not grow.
    before = rss_kib(host)
    for _ in range(4):
        status, _, seconds = raw_exchange(port, b"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * (4 << 20) + b"\r\n\r\n")
        check(status in (0, 431), "a 4 MiB header is refused (got %d after %.2fs)" % (status, seconds))
    status, _, seconds = raw_exchange(port, b"GET /" + b"a" * (4 << 20) + b" HTTP/1.1\r\nHost: x\r\n\r\n")
    check(status in (0, 414), "a 4 MiB target is refused (got %d after %.2fs)" % (status, seconds))
    grown = rss_kib(host) - before
    check(grown < 16 * 1024, "refusing long heads does not grow the process (%d KiB)" % grown)

    segments = b"/a" * 40000
    for _ in range(8):
        status, _, seconds = raw_exchange(port, b"GET " + segments + b" HTTP/1.1\r\nHost: x\r\n\r\n")
        check(status in (414, 431) and seconds < 5.0,
              "an 80 KB target of 40,000 segments is refused at once (got %d after %.2fs)" % (status, seconds))
    over = curl("%s/zyr/state?token=%s&pad=%s" % (base, phone.token, "p" * 5000))
    check(over.status == 414, "a target over 4 KiB is refused with 414 (got %d)" % over.status)
    check(phone.get("zyr/state").status == 200, "the phone is served after the long heads")

    # Methods: TRACE is not echoed, other methods are refused; two lengths are ambiguous.
    trace = curl("%s/zyr/state?token=%s" % (base, phone.token), method="TRACE", source=ATTACKER)
    check(trace.status == 405 and phone.token.encode() not in trace.body,
          "TRACE gets 405 and echoes nothing (%d)" % trace.status)
    for method in ("HEAD", "OPTIONS", "PATCH", "CONNECT", "FOO"):
        status, _, _ = raw_exchange(port, ("%s / HTTP/1.1\r\nHost: x\r\n\r\n" % method).encode())
        check(status == 405, "%s gets 405 (got %d)" % (method, status))
    status, _, seconds = raw_exchange(
        port, b"POST /zyr/setpreset?token=x HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 40\r\n\r\n{}")
    check(status == 400 and seconds < 5.0, "two Content-Length headers get 400 (got %d after %.2fs)" % (status, seconds))
    status, _, seconds = raw_exchange(port, b"GET / HTTP/1.1\nHost: x\n\n")
    check(status != 0 and seconds < 5.0, "bare LF line ends are answered at once (got %d after %.2fs)" % (status, seconds))

    # A body over the limit sent without waiting for 100-continue: the client reads the 413
    # every time instead of a reset.
    url = "%s/artwork/cachedata?token=%s" % (base, phone.token)
    for size in (1 << 20, 8 << 20):
        body = b"x" * size
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            statuses = list(pool.map(lambda _: curl(url, "POST", body, ["Expect:"], source=ATTACKER).status, range(50)))
        check(statuses == [413] * 50, "a %d MiB body gets a readable 413 in 50 of 50 tries: %s"
              % (size >> 20, sorted(set(statuses))))

    # Connections from one address are capped; other addresses are still served.
    crowd = []
    for _ in range(40):
        s = socket.socket()
        s.bind((ATTACKER, 0))
        s.connect(("127.0.0.1", port))
        crowd.append(s)
    time.sleep(0.3)
    check(phone.get("zyr/state").status == 200, "the phone is served while one address holds its connections")
    for s in crowd:
        s.settimeout(0.0)
    closed = 0
    for s in crowd:
        try:
            if s.recv(1) == b"":
                closed += 1
        except BlockingIOError:
            pass
        except ConnectionResetError:
            closed += 1
    check(closed >= 8, "an address's connections over 32 are closed (%d of 40)" % closed)
    for s in crowd:
        s.close()

    # Idle connections from many addresses, more than the service holds in all: the
    # longest idle give way, and the phone is still served.
    crowd = []
    for i in range(300):
        s = socket.socket()
        s.bind(("127.0.5.%d" % (1 + i // 30), 0))
        s.connect(("127.0.0.1", port))
        crowd.append(s)
    time.sleep(0.3)
    check(phone.get("zyr/state", timeout=5).status == 200, "the phone is served past a crowd of idle connections")
    for s in crowd:
        s.close()

    # Pairing belongs to the address that paired: another address gets neither the token
    # nor the power to unpair.
    # Both are answered as for a code that nobody holds, so that a sweep of the codes learns
    # nothing.
    mark = host.mark()
    thief = Remote(base, host, 1234, "thief", source=ATTACKER)
    stolen = thief.authenticate()
    stranger = Remote(base, host, 8765, "thief", source=ATTACKER).authenticate()
    check(stolen.status == 200 and phone.token.encode() not in stolen.body,
          "a confirmed code from another address gets no token (%d)" % stolen.status)
    check(stranger.status == 200 and sorted(stolen.json()) == sorted(stranger.json())
          and stolen.json()["authstatus"] is False and len(stolen.json()["token"]) == 36
          and len(stolen.body) == len(stranger.body),
          "and the same answer as a code nobody holds: %s / %s" % (stolen.body, stranger.body))
    time.sleep(0.2)
    check([e.get("code") for e in host.events_since(mark) if e["event"] == "onAuthenticationRequest"] == [8765],
          "the application hears only of the code nobody held")
    check(curl("%s/disconnect?code=1234" % base, source=ATTACKER).status
          == curl("%s/disconnect?code=8766" % base, source=ATTACKER).status == 200,
          "disconnect by code from another address is answered as for a code nobody holds")
    time.sleep(0.1)
    check(not any(e["event"] == "onDisconnect" for e in host.events_since(mark))
          and phone.get("zyr/state").status == 200, "and changes nothing")
    check(phone.authenticate().json().get("authstatus") is True, "the phone still has its pairing")

    # A flood of pairing requests from one address leaves another address's pending record
    # and its confirmation working; new records beyond the rate get 429.
    waiting = Remote(base, host, 4242, "waiting", source="127.0.0.4")
    mark = host.mark()
    first_token = waiting.authenticate().json()["token"]
    check(host.wait_event("onAuthenticationRequest", mark, code=4242, address="127.0.0.4"),
          "the waiting phone's request reaches the application")
    time.sleep(1.1)   # the rate's window starts afresh
    mark = host.mark()
    started = time.monotonic()
    statuses = [Remote(base, host, code, "flood", source=ATTACKER).authenticate().status for code in range(3000, 3030)]
    allowed = 2 * (int(time.monotonic() - started) + 1)
    check(statuses.count(200) <= allowed and statuses.count(200) + statuses.count(429) == 30 and 429 in statuses,
          "one address makes at most 2 new pairing records a second, then 429: %s" % statuses)
    time.sleep(0.2)
    asked = [e for e in host.events_since(mark) if e["event"] == "onAuthenticationRequest"]
    check(len(asked) == statuses.count(200), "the application hears of each new record once: %d" % len(asked))
    again = waiting.authenticate().json()
    check(again["token"] == first_token, "the waiting phone's record survived the flood")
    mark = host.mark()
    host.command("confirm 4242")
    check(host.wait_event("onAuthenticationResult", mark, code=4242, success=True), "and can be confirmed")
    check(waiting.authenticate().json().get("authstatus") is True, "the waiting phone is paired")
    check(Remote(base, host, 3999, "other", source="127.0.0.5").authenticate().status == 200,
          "another address is not held up by the flood's rate")

    # A new code from the same address replaces that address's pending record, and the
    # application hears that the replaced one no longer waits.
    mark = host.mark()
    one = Remote(base, host, 3100, "one", source="127.0.0.6").authenticate().json()["token"]
    two = Remote(base, host, 3101, "two", source="127.0.0.6").authenticate().json()["token"]
    time.sleep(1.1)
    three = Remote(base, host, 3100, "one", source="127.0.0.6").authenticate().json()["token"]
    check(one != two and three not in (one, two), "one pending record per address: a new code replaces the old one")
    check(host.wait_event("onAuthenticationWithdrawn", mark, code=3100) and host.wait_event("onAuthenticationWithdrawn", mark, code=3101),
          "the application hears of each replaced record: %s" % host.events_since(mark))

    # A record the application declines is dropped: asking again makes a new one.
    host.command("decline 3100")
    time.sleep(1.1)
    mark = host.mark()
    four = Remote(base, host, 3100, "one", source="127.0.0.6").authenticate().json()["token"]
    check(four != three and host.wait_event("onAuthenticationRequest", mark, code=3100),
          "a declined record is gone: asking again makes a new record, announced anew")

    # A pending record whose phone stopped asking for the idle time is given away at the next
    # pairing request, and the application hears of it.
    mark = host.mark()
    host.command("idle 0")
    Remote(base, host, 3102, "other", source="127.0.0.7").authenticate()
    host.command("idle 60000")
    check(host.wait_event("onAuthenticationWithdrawn", mark, code=3100), "an idle record is given away and reported")
    check(not [e for e in host.events_since(mark) if e["event"] == "onAuthenticationWithdrawn" and e.get("code") == 3102],
          "the record that asked stays")

    # The connection whose head never ended has been closed by now: a head must be whole a
    # few seconds after its request line, however the bytes trickle.
    idle.settimeout(max(1.0, 14.0 - (time.monotonic() - idle_started)))
    try:
        gone = idle.recv(1) == b""
    except ConnectionResetError:
        gone = True
    except socket.timeout:
        gone = False
    waited = time.monotonic() - idle_started
    check(gone and waited >= 4.0, "a head that never ends is closed after its deadline (%.1fs)" % waited)
    idle.close()
    check(phone.get("zyr/state").status == 200, "the phone is served after every attack")


def read_to_close(port, data, source=ATTACKER, timeout=8.0):
    """Sends bytes and reads everything until the server closes (or the time-out);
    returns (bytes read, seconds taken, whether the server closed)."""
    started = time.monotonic()
    connection = socket.socket()
    connection.settimeout(timeout)
    connection.bind((source, 0))
    received, closed = b"", False
    try:
        connection.connect(("127.0.0.1", port))
        connection.sendall(data)
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                closed = True
                break
            received += chunk
    except (ConnectionResetError, BrokenPipeError):
        closed = True
    except (socket.timeout, OSError):
        pass
    finally:
        connection.close()
    return received, time.monotonic() - started, closed


def shaped_requests(host, base):
    """Requests whose shape the daemon cannot hold, and framing faults: each gets one answer
    or a closed connection, at once, and nothing is left behind."""
    phone = host.remote_a
    port = int(base.rsplit(":", 1)[1])

    # Transfer-Encoding other than chunked: refused at once, not after the time-out.
    received, seconds, _ = read_to_close(
        port, b"POST /artwork/cachedata?token=x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\n"
              b"Content-Length: 2\r\n\r\n[]")
    check(received.startswith(b"HTTP/1.1 4") and seconds < 5.0,
          "Transfer-Encoding identity is refused at once (%r after %.2fs)" % (received[:20], seconds))

    # A malformed length: refused at once, and the connection closed. (libmicrohttpd 0.9.75
    # answers these itself, before the service sees the request, and writes its head twice.)
    for length in (b"1x", b"-1", b" ", b"99999999999999999999999"):
        received, seconds, closed = read_to_close(
            port, b"POST /artwork/cachedata?token=x HTTP/1.1\r\nHost: x\r\nContent-Length: " + length + b"\r\n\r\n[]")
        check((received.startswith(b"HTTP/1.1 400") or received.startswith(b"HTTP/1.1 413")) and closed and seconds < 5.0,
              "Content-Length %r is refused at once (%r after %.2fs)" % (length, received[:200], seconds))

    # Queries with hundreds of keys, under the target limit but more than the connection's
    # memory holds as fields: each is answered or closed at once, and the process stays flat.
    def many_keys(i):
        keys = 250 + i % 400
        target = "/zyr/state?" + "&".join("k%d=%d" % (k, i) for k in range(keys))
        received, seconds, closed = read_to_close(
            port, ("GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % target[:4000]).encode(),
            source="127.0.8.%d" % (1 + i % 8))
        return (received.startswith(b"HTTP/1.1 ") or closed) and seconds < 5.0

    # The allocators' caches fill during the first ones; a leak of the request's record would
    # grow the process by more than 3 KiB a query.
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        warm = list(pool.map(many_keys, range(2000)))
        before = rss_kib(host)
        results = list(pool.map(many_keys, range(2000, 6000)))
    grown = rss_kib(host) - before
    check(all(warm + results), "each many-key query is answered or closed at once (%d of %d)"
          % ((warm + results).count(True), len(warm + results)))
    check(grown < 4096, "4,000 more many-key queries leave the process flat (%d KiB)" % grown)
    check(phone.get("zyr/state").status == 200, "the phone is served after the many-key queries")


def slow_requests(host, base):
    """Slow senders from 8 addresses, ramped up: each address opens 32 connections, all
    together one every 20 ms, and sends a request line and then one header line (or one
    body byte of a 60,000-byte POST) every 5 s; closed connections are opened again. The
    paired phone is served all along."""
    phone = host.remote_a
    port = int(base.rsplit(":", 1)[1])
    stop = threading.Event()
    counts = {"opened": 0, "closed": 0}
    lock = threading.Lock()

    def open_one(source, k):
        s = socket.socket()
        s.settimeout(2.0)
        try:
            s.bind((source, 0))
            s.connect(("127.0.0.1", port))
            if k % 2:
                s.sendall(b"GET /zyr/state?token=x HTTP/1.1\r\nHost: x\r\n")
            else:
                s.sendall(b"POST /artwork/cachedata?token=x HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n")
        except OSError:
            s.close()
            return None
        s.setblocking(False)
        with lock:
            counts["opened"] += 1
        return s

    def is_closed(s):
        try:
            return s.recv(4096) == b""
        except BlockingIOError:
            return False
        except OSError:
            return True

    def attacker(index):
        source = "127.0.6.%d" % (1 + index)
        time.sleep(0.02 * index)
        connections = []
        for k in range(32):
            if stop.is_set():
                break
            connections.append([k, open_one(source, k)])
            time.sleep(0.16)
        last = time.monotonic()
        while not stop.wait(0.25):
            trickle = time.monotonic() - last >= 5.0
            if trickle:
                last = time.monotonic()
            for entry in connections:
                k, s = entry
                if s is not None and is_closed(s):
                    s.close()
                    s = None
                    with lock:
                        counts["closed"] += 1
                if s is None:
                    entry[1] = open_one(source, k)
                    continue
                if trickle:
                    try:
                        s.send(b"X-Slow: 1\r\n" if k % 2 else b"x")
                    except OSError:
                        pass
        for _, s in connections:
            if s is not None:
                s.close()

    threads = [threading.Thread(target=attacker, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    replies = []
    started = time.monotonic()
    try:
        while time.monotonic() - started < 25.0:
            replies.append(phone.get("zyr/state", timeout=10))
            time.sleep(0.2)
    finally:
        stop.set()
        for thread in threads:
            thread.join()
    slowest = max(r.seconds for r in replies)
    check(all(r.status == 200 for r in replies) and slowest < 3.0,
          "the phone is served all through the slow requests (%d of %d, slowest %.2fs)"
          % (sum(r.status == 200 for r in replies), len(replies), slowest))
    check(counts["closed"] >= 256, "slow heads and bodies are closed at their deadlines (%d of %d opened)"
          % (counts["closed"], counts["opened"]))
    check(phone.get("zyr/state").status == 200, "the phone is served after the slow requests")


def pairing_flood(host, base):
    """New codes from 8 addresses as fast as they are answered: a new phone's request still
    reaches the application within 10 s, and refusals say when to ask again."""
    port = int(base.rsplit(":", 1)[1])
    stop = threading.Event()
    statuses = {}
    retry_after = []

    # Each flooding address cycles through 100 codes of its own in 7000..7799, which no other
    # part uses: a flood's last pending record must not hold a code a later part pairs with
    # (that part's remote would get a decoy, at random, as a stranger to that code should).
    def flood(index):
        first = 7000 + index * 100
        code = first
        source = "127.0.7.%d" % (1 + index)
        while not stop.is_set():
            code = code + 1 if code < first + 99 else first
            status, received, _ = raw_exchange(
                port, ("GET /authenticate?code=%d&name=flood HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
                       % code).encode(), source=source, timeout=5.0)
            statuses[status] = statuses.get(status, 0) + 1
            if status == 429:
                retry_after.append(b"retry-after:" in received.lower())

    threads = [threading.Thread(target=flood, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    try:
        time.sleep(2.0)
        newcomer = Remote(base, host, 4747, "newcomer", source="127.0.0.9")
        mark = host.mark()
        started = time.monotonic()
        seen = False
        while not seen and time.monotonic() - started < 10.0:
            newcomer.authenticate()
            seen = host.wait_event("onAuthenticationRequest", mark, 1.0, code=4747)
        waited = time.monotonic() - started
    finally:
        stop.set()
        for thread in threads:
            thread.join()
    check(seen, "with 8 addresses flooding, a new phone's request reaches the application (%.1fs)" % waited)
    check(statuses.get(429, 0) > 0 and all(retry_after),
          "the flood is refused with 429 and Retry-After: %s" % statuses)


def several_remotes(host, base):
    # Spread over addresses as phones in a household are; pairing is rate-limited per address.
    remotes = [Remote(base, host, 5000 + i, "remote%d" % i, source="127.0.1.%d" % (1 + i // 2)) for i in range(40)]
    for remote in remotes:
        remote.pair()
    host.command("eq 1")
    for remote in remotes:
        remote.poll()   # each takes what gathered before it, so the next polls park

    polls = [in_background(remote.poll) for remote in remotes]
    time.sleep(0.5)
    unrelated = remotes[0].get("zyr/state")
    check(unrelated.status == 200 and unrelated.seconds < POLL_MS / 1000.0,
          "an unrelated request answers while 40 polls are parked (%.3fs)" % unrelated.seconds)
    host.command("volume 70")
    for thread, result in polls:
        thread.join()
    # A poll that reached the service only after the change (a slow start on a loaded
    # machine) answers 304; that remote's next poll must still bring the change.
    replies = []
    for remote, (thread, result) in zip(remotes, polls):
        reply = result["reply"]
        replies.append(remote.poll() if reply.status == 304 else reply)
    check(all(r.status == 200 and r.json()["playback"] == {"volumelevel": 70} for r in replies),
          "every remote receives the change: %s" % sorted(set(r.status for r in replies)))
    host.others = remotes


def disconnection(host, base):
    remote = host.remote_a
    mark = host.mark()
    check(remote.get("disconnect?code=1234", token=False).status == 200, "GET disconnect answers 200")
    check(host.wait_event("onDisconnect", mark, code=1234), "the application hears of the disconnection")
    check(remote.get("zyr/state").status == 403, "a disconnected token does not pass the token check")
    last = remote.poll()
    check(last.status == 200 and last.json()["disconnect"] == {"token": remote.token, "fromremote": True},
          "a disconnected remote gets one last answer naming its token: %s" % last.body)
    check(host.wait_line("remote has been disconnected from player"), "the removal is logged")
    check(remote.poll().status == 403, "after its last answer the token is refused")

    other = host.others[1]
    notice = other.poll()
    check(notice.status == 200 and notice.json()["disconnect"].get("token") == remote.token,
          "the other remotes learn which token was dropped")

    mark = host.mark()
    host.command("disconnect 0")
    time.sleep(0.2)
    check(len([e for e in host.events_since(mark) if e["event"] == "onDisconnect"]) == 41,
          "disconnect(0) unpairs every confirmed remote (the 40 and the one paired during the flood)")

    repaired = Remote(base, host, 5001, "remote1", source=other.source)
    mark = host.mark()
    answer = repaired.authenticate().json()
    check(answer["token"] == other.token and answer["authstatus"] is False and answer["disconnected"] is False,
          "pairing a disconnected code again keeps its token and waits for confirmation")
    check(host.wait_event("onAuthenticationRequest", mark, code=5001), "and asks the application again")


def shutting_down(host, base):
    remote = Remote(base, host, 6000, "last")
    remote.pair()
    host.command("eq 0")
    remote.poll()
    port = int(base.rsplit(":", 1)[1])
    sent = threading.Event()
    thread, result = in_background(sent_poll, port, remote, sent)
    check(sent.wait(20.0) and wait_until(lambda: request_read_by_service(port, remote.source), 20.0),
          "the poll reaches the service before it shuts down")
    time.sleep(0.3)
    host.command("shutdown")
    thread.join()
    check(result["reply"].status == 200 and result["reply"].seconds < POLL_MS / 1000.0,
          "shutting down answers a parked poll at once (%d, %.2fs)" % (result["reply"].status, result["reply"].seconds))
    check(curl(base + "/").status == 0, "after shutdown nothing listens")
    host.command("start")
    check(curl(base + "/").status == 200, "the service starts again")


def bind_failures(executable):
    first = free_port(10)
    held = occupy(first, 10)
    host = Host(executable, first)
    try:
        check(host.wait_line("Unable to bind the HTTP listener on ports %d to %d" % (first, first + 9)),
              "ten bind failures are reported")
        check(host.wait_event("onServicePublishFailed"), "and the application hears of them")
        check(len([l for l in host.lines if l.startswith("Try to bind with port: ")]) == 10, "ten attempts")
    finally:
        host.stop()
        for s in held:
            s.close()


DBUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

AVAHI_CONFIG = """[server]
host-name=velmor-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
"""


def browse(environment):
    result = subprocess.run(["avahi-browse", "--resolve", "--parsable", "--terminate", "_velmorplayer._tcp"],
                            capture_output=True, text=True, env=environment, timeout=30)
    return [line.split(";") for line in result.stdout.splitlines() if line.startswith("=")]


def test_dnssd(executable):
    folder = tempfile.mkdtemp(prefix="velmor-dnssd-")
    daemons = []
    try:
        run("ip", "link", "set", "lo", "multicast", "on")
        run("mount", "-t", "tmpfs", "tmpfs", "/run")   # avahi-daemon's pid file and socket, private
        os.makedirs("/run/avahi-daemon")
        bus = os.path.join(folder, "system_bus_socket")
        with open(os.path.join(folder, "bus.conf"), "w") as f:
            f.write(DBUS_CONFIG % bus)
        with open(os.path.join(folder, "avahi.conf"), "w") as f:
            f.write(AVAHI_CONFIG)
        environment = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + bus)

        dbus = subprocess.Popen(["dbus-daemon", "--nofork", "--config-file=" + os.path.join(folder, "bus.conf")],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        daemons.append(dbus)
        deadline = time.time() + 10
        while not os.path.exists(bus) and time.time() < deadline:
            time.sleep(0.05)
        check(os.path.exists(bus), "the private D-Bus daemon is up")

        avahi_log = open(os.path.join(folder, "avahi.log"), "w")
        avahi = subprocess.Popen(["avahi-daemon", "-f", os.path.join(folder, "avahi.conf"), "--no-drop-root",
                                  "--no-chroot", "--no-rlimits"], stdout=avahi_log, stderr=subprocess.STDOUT,
                                 env=environment)
        daemons.append(avahi)
        deadline = time.time() + 15
        while "Server startup complete" not in open(avahi_log.name).read() and time.time() < deadline:
            time.sleep(0.05)
        if not check("Server startup complete" in open(avahi_log.name).read(), "avahi-daemon started on lo"):
            print(open(avahi_log.name).read())
            return

        # Two ports taken: the service binds the third and announces that one.
        first = free_port(3)
        held = occupy(first, 2)
        host = Host(executable, first, environment=environment)
        try:
            bound = first + 2
            check(host.wait_line("HTTP listener bound on port %d" % bound), "the service falls back to a free port")
            check(host.wait_event("onServicePublished", port=bound, timeout=15),
                  "the application hears of the publication with the bound port %d: %s" % (bound, host.events))
            found = browse(environment)
            check(any(entry[4] == "_velmorplayer._tcp" and entry[5] == "local" and entry[8] == str(bound)
                      for entry in found if len(entry) > 8),
                  "avahi-browse finds the service on port %d: %s" % (bound, found))

            host.command("shutdown")
            # The browser's cache lets the goodbye settle for a moment.
            for _ in range(20):
                time.sleep(0.5)
                left = browse(environment)
                if not left:
                    break
            check(not left, "shutting down withdraws the registration: %s" % left)
        finally:
            host.stop()
            for s in held:
                s.close()
    finally:
        for daemon in reversed(daemons):
            if daemon.poll() is None:
                os.kill(daemon.pid, signal.SIGTERM)
                try:
                    daemon.wait(10)
                except subprocess.TimeoutExpired:
                    os.kill(daemon.pid, signal.SIGKILL)
                    daemon.wait()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True, help="the test host program")
    parser.add_argument("--part", choices=["protocol", "dnssd"], default="protocol")
    arguments = parser.parse_args()

    enter_namespace()
    run("ip", "link", "set", "lo", "up")

    if arguments.part == "protocol":
        test_protocol(arguments.host)
    else:
        test_dnssd(arguments.host)

    if FAILURES:
        print("%d check(s) failed" % len(FAILURES), flush=True)
        return 1
    print("all %d checks passed" % CHECKS[0], flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
