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

# A parked poll's time-out, far beyond any check's wait: a poll answered within CEILING was
# answered by a change, by giving way or by a release, never by the time-out. The time-out
# itself is checked with a short one set for that poll alone.
POLL_MS = 600000
CEILING = 120.0   # seconds; a wait that ends on its condition, this only catches a hang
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

    def wait_for(self, predicate, timeout=CEILING):
        with self.changed:
            return self.changed.wait_for(predicate, timeout)

    def wait_line(self, text, timeout=CEILING):
        return self.wait_for(lambda: any(text in line for line in self.lines), timeout)

    def mark(self):
        with self.changed:
            return len(self.events)

    def events_since(self, mark):
        with self.changed:
            return list(self.events[mark:])

    def wait_event(self, event_name, mark=0, timeout=CEILING, **fields):
        def found():
            return any(e["event"] == event_name and all(e.get(k) == v for k, v in fields.items()) for e in self.events[mark:])
        return self.wait_for(found, timeout)

    def command(self, text):
        count = len(self.done)
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()
        return self.wait_for(lambda: len(self.done) > count)

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(CEILING)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self.reader.join(5)
        return self.process.returncode

    def output(self):
        with self.changed:
            return "\n".join(self.lines)


class Reply:
    def __init__(self, status, body, seconds, content_type, uploaded=0):
        self.status, self.body, self.seconds, self.content_type = status, body, seconds, content_type
        self.uploaded = uploaded   # bytes of the request's body sent before the answer

    def json(self):
        return json.loads(self.body.decode("utf-8"))


PHONE = "127.0.0.2"      # the well-behaved remote's source address
ATTACKER = "127.0.0.3"   # another host on the same network


def curl(url, method="GET", data=None, headers=(), timeout=CEILING, source=PHONE):
    with tempfile.NamedTemporaryFile() as body:
        # A client waiting for 100-continue sends the body only once the wait is over: a
        # refusal that reaches it first is seen in the bytes it uploaded.
        command = ["curl", "-s", "-o", body.name, "-w", "%{http_code} %{time_total} %{size_upload} %{content_type}",
                   "--max-time", str(timeout), "--expect100-timeout", str(CEILING), "-X", method, "--interface", source]
        for header in headers:
            command += ["-H", header]
        if data is not None:
            command += ["--data-binary", "@-"]
        result = subprocess.run(command + [url], input=data, capture_output=True)
        fields = result.stdout.decode().split(" ", 3)
        return Reply(int(fields[0]), open(body.name, "rb").read(), float(fields[1]),
                     fields[3] if len(fields) > 3 else "", int(float(fields[2])))


def wait_until(predicate, timeout):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def tcp_table():
    """The loopback TCP sockets: (state, local port, peer address, peer port, bytes unread)."""
    rows = []
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            local, peer, state, queues = fields[1], fields[2], fields[3], fields[4]
            rows.append((state, int(local.split(":")[1], 16), peer.split(":")[0], int(peer.split(":")[1], 16),
                         int(queues.split(":")[1], 16)))
    return rows


def request_read_by_service(port, source, source_port):
    """True when the service holds the established connection from source:source_port with
    nothing left unread: it has taken the request in, whatever it does with it next."""
    wanted_peer = socket.inet_aton(source)[::-1].hex().upper()
    return any(state == "01" and local == port and peer == wanted_peer and peer_port == source_port and unread == 0
               for state, local, peer, peer_port, unread in tcp_table())


def accepted_by_service(port):
    """True when no connection waits in the listening socket's queue: the service has
    accepted every connection made so far."""
    return all(unread == 0 for state, local, _, _, unread in tcp_table() if state == "0A" and local == port)


class Poll:
    """A status poll on a connection of its own, sent from a thread of its own."""

    def __init__(self, port, remote):
        self.port, self.remote = port, remote
        self.sent = threading.Event()
        self.source_port = None
        self.reply = None
        self.thread = threading.Thread(target=self._run)
        self.thread.start()

    def _run(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=CEILING,
                                                source_address=(self.remote.source, 0))
        started = time.monotonic()
        try:
            connection.connect()
            self.source_port = connection.sock.getsockname()[1]
            connection.request("GET", "/status?token=%s" % self.remote.token)
            self.sent.set()
            response = connection.getresponse()
            body = response.read()
            self.reply = Reply(response.status, body, time.monotonic() - started, response.getheader("Content-Type", ""))
        except OSError:
            self.reply = Reply(0, b"", time.monotonic() - started, "")
        finally:
            self.sent.set()
            connection.close()

    def reached_service(self):
        """Waits until the service has read the request (or answered it)."""
        return self.sent.wait(CEILING) and wait_until(
            lambda: self.reply is not None or request_read_by_service(self.port, self.remote.source, self.source_port),
            CEILING)

    def answered(self):
        return self.reply is not None

    def result(self):
        self.thread.join(CEILING + 10)
        return self.reply if self.reply is not None else Reply(0, b"", 0.0, "")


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


MARKERS = [0]


def events_before_marker(host, remote, mark):
    """The events since mark that answered requests fired, up to a marker request of remote's
    sent after them. A request's listener calls run on the thread that handles it, before its
    answer goes out, and the host writes each call's line before returning: so the lines of
    every request answered before the marker was sent precede the marker's own line."""
    MARKERS[0] += 1
    marker = "marker-%d" % MARKERS[0]
    check(remote.get("library/mood?id=" + marker).status == 200, "the marker request %s is answered" % marker)
    check(host.wait_event("onGetMood", mark, id=marker), "the marker %s arrives" % marker)
    got = host.events_since(mark)
    ends = [i for i, e in enumerate(got) if e["event"] == "onGetMood" and e.get("id") == marker]
    return got[:ends[0]] if ends else got


def pairing_events_before_marker(host, base, mark):
    """As events_before_marker, for the pairing events, which the service hands to the
    application on a thread of its own, in the order it posted them: a request's are posted
    before its answer goes out, so a new pairing request sent after that answer is heard of
    after them. The marker's record, from an address of its own, is declined again."""
    MARKERS[0] += 1
    code = 9100 + MARKERS[0]
    marker = Remote(base, host, code, "marker", source="127.0.9.%d" % MARKERS[0])
    check(admitted(marker.authenticate).status == 200, "the pairing marker %d is answered" % code)
    check(host.wait_event("onAuthenticationRequest", mark, code=code), "the pairing marker %d arrives" % code)
    host.command("decline %d" % code)
    got = host.events_since(mark)
    ends = [i for i, e in enumerate(got) if e["event"] == "onAuthenticationRequest" and e.get("code") == code]
    return got[:ends[0]] if ends else got


def expect_events(host, remote, mark, expected, what):
    """Checks that the requests since mark fired the events in expected (name and fields), in
    that order, and nothing else."""
    def matches(event, wanted):
        return event["event"] == wanted[0] and all(event.get(k) == v for k, v in wanted[1].items())

    got = events_before_marker(host, remote, mark)
    ok = len(got) == len(expected) and all(matches(e, w) for e, w in zip(got, expected))
    return check(ok, "%s: expected %s, got %s" % (what, expected, got))


def admitted(ask):
    """Asks again while the pairing rate refuses (429, "ask again in a second")."""
    reply = ask()
    while reply.status == 429:
        time.sleep(0.1)
        reply = ask()
    return reply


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
    check(len([e for e in pairing_events_before_marker(host, base, mark) if e["event"] == "onAuthenticationRequest"]) == 1,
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
    port = int(base.rsplit(":", 1)[1])
    # The time-out, short for this one poll: with nothing written it answers 304 with nothing.
    host.command("pollms 200")
    first = remote.poll()
    host.command("pollms %d" % POLL_MS)
    check(first.status == 304 and first.body == b"",
          "with nothing written a poll ends at its time-out with 304 and nothing (%d, %r)" % (first.status, first.body))

    host.command("volume 40")
    reply = remote.poll()
    expected = {"ac": None, "disconnect": None, "equalizer": None, "library": None, "ooyh": None,
                "playback": {"volumelevel": 40}, "settings": None, "zyr": None}
    check(reply.status == 200 and reply.json() == expected,
          "a written change answers at once, untouched sections null before the first answer: %s" % reply.body)

    # Parked before the change: it still waits once the service has it, and the change,
    # written after, is what answers it.
    poll = Poll(port, remote)
    check(poll.reached_service() and not poll.answered(), "with nothing written a poll is parked")
    host.command("mute 1")
    woken = poll.result()
    check(woken.status == 200 and woken.json()["playback"] == {"mutestate": True} and woken.json()["zyr"] == {},
          "a parked poll is woken by the setter: %d %s" % (woken.status, woken.body))

    # A second poll of the same remote takes the place of the first, which gives way at once
    # with 304 while the other stays parked until the next change. (The service may take up
    # the two in either order.)
    older = Poll(port, remote)
    older.reached_service()
    newer = Poll(port, remote)
    newer.reached_service()
    wait_until(lambda: older.answered() or newer.answered(), CEILING)
    gave_way, stayed = (older, newer) if older.answered() else (newer, older)
    check(gave_way.answered() and gave_way.reply.status == 304 and not stayed.answered(),
          "one of two polls of the same remote gives way with 304, the other stays parked (%s)"
          % (gave_way.reply.status if gave_way.reply else "neither answered"))
    host.command("mute 0")
    kept = stayed.result()
    check(kept.status == 200 and kept.json()["playback"] == {"mutestate": False},
          "the poll that took the place is answered by the next change: %d %s" % (kept.status, kept.body))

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
        expect_events(host, remote, mark, expected, "GET " + path)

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
        check(events_before_marker(host, remote, mark) == [], "a bad body fires nothing")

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
    check(huge.status == 413 and huge.uploaded == 0,
          "an 8 MiB body is refused with 413 before any of it is sent (got %d after %d bytes)" % (huge.status, huge.uploaded))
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


def closed_by_peer(s):
    """True when the other end has closed s (nothing is ever sent to it)."""
    try:
        return s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def rss_kib(host):
    with open("/proc/%d/status" % host.process.pid) as status:
        return int([line.split()[1] for line in status if line.startswith("VmRSS:")][0])


def raw_exchange(port, data, source=ATTACKER, timeout=CEILING, read_limit=1 << 16):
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

    # A head that never ends is closed at its deadline; waited for alongside the rest.
    idle = socket.socket()
    idle.bind((ATTACKER, 0))
    idle.connect(("127.0.0.1", port))
    idle.sendall(b"GET /zyr/state HTTP/1.1\r\nHost: x\r\n")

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
        check(status in (414, 431), "an 80 KB target of 40,000 segments is refused (got %d)" % status)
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
    # Answered as they stand, not after waiting for more (a time-out closes, or answers 408).
    status, _, seconds = raw_exchange(
        port, b"POST /zyr/setpreset?token=x HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 40\r\n\r\n{}")
    check(status == 400, "two Content-Length headers get 400 (got %d)" % status)
    status, _, seconds = raw_exchange(port, b"GET / HTTP/1.1\nHost: x\n\n")
    check(status not in (0, 408), "bare LF line ends are answered as they stand (got %d)" % status)

    # A body over the limit sent without waiting for 100-continue: the client reads the 413
    # every time instead of a reset.
    url = "%s/artwork/cachedata?token=%s" % (base, phone.token)
    for size in (1 << 20, 8 << 20):
        body = b"x" * size
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            statuses = list(pool.map(lambda _: curl(url, "POST", body, ["Expect:"], source=ATTACKER).status, range(50)))
        check(statuses == [413] * 50, "a %d MiB body gets a readable 413 in 50 of 50 tries: %s"
              % (size >> 20, sorted(set(statuses))))

    # Connections from one address are capped; other addresses are still served. The ones
    # over the cap are closed as they come and the rest stay (an idle time-out would close
    # them all). Which ones go is the order the daemon's threads took them in: its threads
    # accept side by side, so on a loaded machine a later connection can be counted first.
    crowd = []
    for _ in range(40):
        s = socket.socket()
        s.bind((ATTACKER, 0))
        s.connect(("127.0.0.1", port))
        crowd.append(s)

    def closed_ones():
        return [i for i, s in enumerate(crowd) if closed_by_peer(s)]

    wait_until(lambda: len(closed_ones()) >= 8, CEILING)
    closed = closed_ones()
    check(8 <= len(closed) < 40,
          "an address's connections over 32 are closed as they come, 32 kept (closed: %s)" % closed)
    check(phone.get("zyr/state").status == 200, "the phone is served while one address holds its connections")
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
    check(wait_until(lambda: accepted_by_service(port), CEILING), "the service takes the crowd in")
    check(phone.get("zyr/state").status == 200, "the phone is served past a crowd of idle connections")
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
    check([e.get("code") for e in pairing_events_before_marker(host, base, mark)
           if e["event"] == "onAuthenticationRequest"] == [8765],
          "the application hears only of the code nobody held")
    mark = host.mark()
    check(curl("%s/disconnect?code=1234" % base, source=ATTACKER).status
          == curl("%s/disconnect?code=8766" % base, source=ATTACKER).status == 200,
          "disconnect by code from another address is answered as for a code nobody holds")
    check(not any(e["event"] == "onDisconnect" for e in events_before_marker(host, phone, mark))
          and phone.get("zyr/state").status == 200, "and changes nothing")
    check(phone.authenticate().json().get("authstatus") is True, "the phone still has its pairing")

    # A flood of pairing requests from one address leaves another address's pending record
    # and its confirmation working; new records beyond the rate get 429.
    waiting = Remote(base, host, 4242, "waiting", source="127.0.0.4")
    mark = host.mark()
    first_token = waiting.authenticate().json()["token"]
    check(host.wait_event("onAuthenticationRequest", mark, code=4242, address="127.0.0.4"),
          "the waiting phone's request reaches the application")
    # 30 new codes at once (however slowly the client runs), then more, a tenth of a second
    # apart, until the rate has let at least two through (its window is the last second).
    mark = host.mark()
    started = time.monotonic()
    statuses = burst(port, [("GET /authenticate?code=%d&name=flood HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
                             % code).encode() for code in range(3000, 3030)], ATTACKER)
    code = 3030
    while statuses.count(200) < 2 and code < 3100:
        time.sleep(0.1)
        statuses.append(Remote(base, host, code, "flood", source=ATTACKER).authenticate().status)
        code += 1
    allowed = 2 * (int(time.monotonic() - started) + 1)
    check(2 <= statuses.count(200) <= allowed and statuses.count(200) + statuses.count(429) == len(statuses)
          and 429 in statuses, "one address makes at most 2 new pairing records a second, then 429: %s" % statuses)
    asked = [e for e in pairing_events_before_marker(host, base, mark) if e["event"] == "onAuthenticationRequest"]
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
    three = admitted(Remote(base, host, 3100, "one", source="127.0.0.6").authenticate).json()["token"]
    check(one != two and three not in (one, two), "one pending record per address: a new code replaces the old one")
    check(host.wait_event("onAuthenticationWithdrawn", mark, code=3100) and host.wait_event("onAuthenticationWithdrawn", mark, code=3101),
          "the application hears of each replaced record: %s" % host.events_since(mark))

    # A record the application declines is dropped: asking again makes a new one.
    host.command("decline 3100")
    mark = host.mark()
    four = admitted(Remote(base, host, 3100, "one", source="127.0.0.6").authenticate).json()["token"]
    check(four != three and host.wait_event("onAuthenticationRequest", mark, code=3100),
          "a declined record is gone: asking again makes a new record, announced anew")

    # A pending record whose phone stopped asking for the idle time is given away at the next
    # pairing request, and the application hears of it.
    mark = host.mark()
    host.command("idle 0")
    Remote(base, host, 3102, "other", source="127.0.0.7").authenticate()
    host.command("idle 60000")
    check(host.wait_event("onAuthenticationWithdrawn", mark, code=3100), "an idle record is given away and reported")
    check(not [e for e in pairing_events_before_marker(host, base, mark)
               if e["event"] == "onAuthenticationWithdrawn" and e.get("code") == 3102],
          "the record that asked stays")

    # The connection whose head never ended is closed at the head's deadline, however the
    # bytes trickle.
    idle.settimeout(CEILING)
    try:
        gone = idle.recv(1) == b""
    except ConnectionResetError:
        gone = True
    except socket.timeout:
        gone = False
    check(gone, "a head that never ends is closed")
    idle.close()
    check(phone.get("zyr/state").status == 200, "the phone is served after every attack")


def burst(port, requests, source):
    """Sends each request on a connection of its own, every connection made before the first
    byte goes, so that the service has them all at once; the answers' statuses (0: none)."""
    connections = []
    for _ in requests:
        connection = socket.socket()
        connection.settimeout(CEILING)
        connection.bind((source, 0))
        connection.connect(("127.0.0.1", port))
        connections.append(connection)
    for connection, data in zip(connections, requests):
        connection.sendall(data)
    statuses = []
    for connection in connections:
        received = b""
        try:
            while b"\r\n" not in received:
                chunk = connection.recv(4096)
                if not chunk:
                    break
                received += chunk
        except OSError:
            pass
        connection.close()
        fields = received.split(b" ", 2)
        statuses.append(int(fields[1]) if received.startswith(b"HTTP/1.") and len(fields) > 1 and fields[1].isdigit() else 0)
    return statuses


def read_to_close(port, data, source=ATTACKER, timeout=CEILING):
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
    or a closed connection, for what it is rather than by a time-out, and nothing is left
    behind."""
    phone = host.remote_a
    port = int(base.rsplit(":", 1)[1])

    # Transfer-Encoding other than chunked: refused for what it is, not by a time-out (408).
    received, seconds, _ = read_to_close(
        port, b"POST /artwork/cachedata?token=x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\n"
              b"Content-Length: 2\r\n\r\n[]")
    check(received.startswith(b"HTTP/1.1 4") and not received.startswith(b"HTTP/1.1 408"),
          "Transfer-Encoding identity is refused (%r)" % received[:20])

    # A malformed length: refused, and the connection closed. (libmicrohttpd 0.9.75
    # answers these itself, before the service sees the request, and writes its head twice.)
    for length in (b"1x", b"-1", b" ", b"99999999999999999999999"):
        received, seconds, closed = read_to_close(
            port, b"POST /artwork/cachedata?token=x HTTP/1.1\r\nHost: x\r\nContent-Length: " + length + b"\r\n\r\n[]")
        check((received.startswith(b"HTTP/1.1 400") or received.startswith(b"HTTP/1.1 413")) and closed,
              "Content-Length %r is refused (%r)" % (length, received[:200]))

    # Queries with hundreds of keys, under the target limit but more than the connection's
    # memory holds as fields: each is answered or closed, and the process stays flat.
    def many_keys(i):
        keys = 250 + i % 400
        target = "/zyr/state?" + "&".join("k%d=%d" % (k, i) for k in range(keys))
        received, seconds, closed = read_to_close(
            port, ("GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % target[:4000]).encode(),
            source="127.0.8.%d" % (1 + i % 8))
        return (received.startswith(b"HTTP/1.1 ") or closed) and not received.startswith(b"HTTP/1.1 408")

    # The allocators' caches fill during the first ones; a leak of the request's record would
    # grow the process by more than 3 KiB a query.
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        warm = list(pool.map(many_keys, range(2000)))
        before = rss_kib(host)
        results = list(pool.map(many_keys, range(2000, 6000)))
    grown = rss_kib(host) - before
    check(all(warm + results), "each many-key query is answered or closed (%d of %d)"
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
    # The phone asks five times a second until the service has closed every one of the
    # first 256 slow connections at its deadline.
    replies = []
    started = time.monotonic()
    try:
        while counts["closed"] < 256 and time.monotonic() - started < 2 * CEILING:
            replies.append(phone.get("zyr/state"))
            time.sleep(0.2)
    finally:
        stop.set()
        for thread in threads:
            thread.join()
    check(all(r.status == 200 for r in replies),
          "the phone is served all through the slow requests (%d of %d, slowest %.2fs)"
          % (sum(r.status == 200 for r in replies), len(replies), max(r.seconds for r in replies)))
    check(counts["closed"] >= 256, "slow heads and bodies are closed at their deadlines (%d of %d opened)"
          % (counts["closed"], counts["opened"]))
    check(phone.get("zyr/state").status == 200, "the phone is served after the slow requests")


def pairing_flood(host, base):
    """New codes from 8 addresses as fast as they are answered: a new phone's request still
    reaches the application, and refusals say when to ask again."""
    port = int(base.rsplit(":", 1)[1])
    stop = threading.Event()
    statuses = {}
    retry_after = []
    refused = set()   # the flooding addresses the rate has refused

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
                       % code).encode(), source=source)
            statuses[status] = statuses.get(status, 0) + 1
            if status == 429:
                retry_after.append(b"retry-after:" in received.lower())
                refused.add(index)

    threads = [threading.Thread(target=flood, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    try:
        # The newcomer comes once the rate refuses every flooding address.
        check(wait_until(lambda: len(refused) == 8, CEILING), "the flood reaches the rate's limit (%s)" % statuses)
        newcomer = Remote(base, host, 4747, "newcomer", source="127.0.0.9")
        mark = host.mark()
        started = time.monotonic()
        seen = False
        while not seen and time.monotonic() - started < CEILING:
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

    port = int(base.rsplit(":", 1)[1])
    polls = [Poll(port, remote) for remote in remotes]
    check(all([poll.reached_service() for poll in polls]), "the 40 polls reach the service")
    unrelated = remotes[0].get("zyr/state")
    check(unrelated.status == 200 and not any(poll.answered() for poll in polls),
          "an unrelated request answers while the 40 polls stay parked (%d, %d answered)"
          % (unrelated.status, sum(poll.answered() for poll in polls)))
    host.command("volume 70")
    replies = [poll.result() for poll in polls]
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

    # The application hears of each disconnection on the thread that disconnects, before
    # the command is done.
    mark = host.mark()
    host.command("disconnect 0")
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
    poll = Poll(port, remote)
    check(poll.reached_service() and not poll.answered(), "the poll is parked before the service shuts down")
    host.command("shutdown")
    reply = poll.result()
    check(reply.status == 200, "shutting down answers a parked poll (%d)" % reply.status)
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
        check(wait_until(lambda: os.path.exists(bus), CEILING), "the private D-Bus daemon is up")

        avahi_log = open(os.path.join(folder, "avahi.log"), "w")
        avahi = subprocess.Popen(["avahi-daemon", "-f", os.path.join(folder, "avahi.conf"), "--no-drop-root",
                                  "--no-chroot", "--no-rlimits"], stdout=avahi_log, stderr=subprocess.STDOUT,
                                 env=environment)
        daemons.append(avahi)
        wait_until(lambda: "Server startup complete" in open(avahi_log.name).read(), CEILING)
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
            check(host.wait_event("onServicePublished", port=bound),
                  "the application hears of the publication with the bound port %d: %s" % (bound, host.events))
            found = browse(environment)
            check(any(entry[4] == "_velmorplayer._tcp" and entry[5] == "local" and entry[8] == str(bound)
                      for entry in found if len(entry) > 8),
                  "avahi-browse finds the service on port %d: %s" % (bound, found))

            host.command("shutdown")
            # The browser's cache lets the goodbye settle for a moment.
            left = [None]

            def withdrawn():
                left[0] = browse(environment)
                return not left[0]
            check(wait_until(withdrawn, CEILING), "shutting down withdraws the registration: %s" % left[0])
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
