#!/usr/bin/env python3
"""The phone remote end to end against the real program.

Two parts: "phone" (below) and "pairing", in which several phones and strangers, each from
its own loopback address, meet the program's pairing page: Return with two phones paired,
requests named like a paired phone, declined requests, and a list of pending records filled
by one-shot strangers (the test build's service keeps idle records for seconds, not a minute).

Inside a private network and mount namespace with its own D-Bus and avahi-daemon on
loopback, the program runs on an X display of the test's own (an Xvfb no other test uses, so
that the keys the test types reach the window it focuses) with a private PulseAudio server
(TavikStream and a stand-in real output). A "phone" made of avahi-browse and curl finds the
service, asks to pair, the test confirms on the program's pairing page with the Return key,
and the phone then sets the volume and mutes (measured on a tone at the stand-in output),
switches the equaliser, chooses and sends presets, sees a local change in its status poll,
and finally the program quits (Ctrl+Q, then SIGTERM) while the phone's poll is parked.
"""

import argparse
import importlib.util
import json
import math
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

FAILURES = []
RATE = 48000


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL: " + message, flush=True)
    else:
        print("ok: " + message, flush=True)
    return condition


def start_private_display():
    """An Xvfb of this test's own on a free display number; its process and DISPLAY value."""
    numbers = list(range(150, 250))
    random.shuffle(numbers)
    for number in numbers:
        socket_path = "/tmp/.X11-unix/X%d" % number
        if os.path.exists(socket_path) or os.path.exists("/tmp/.X%d-lock" % number):
            continue
        server = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A ceiling that only catches a hang: the server answers once its socket is there.
        wait_until(lambda: os.path.exists(socket_path) or server.poll() is not None, timeout=120)
        if server.poll() is None and os.path.exists(socket_path):
            return server, ":%d" % number
        if server.poll() is None:
            server.kill()
        server.wait()
    return None, None


def load_protocol_helpers(path):
    spec = importlib.util.spec_from_file_location("remote_protocol_test", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def wait_until(predicate, timeout=300.0, step=0.1):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class Pulse:
    """The private sound server of tools/pulse-test-server."""

    def __init__(self, tools, folder):
        self.tools, self.folder = tools, folder
        out = subprocess.run(["sh", os.path.join(tools, "start.sh"), folder], capture_output=True, text=True)
        if out.returncode != 0:
            raise RuntimeError("the private sound server did not start: " + out.stderr)
        self.env = {}
        for line in open(os.path.join(folder, "env")):
            key, _, value = line.strip().partition("=")
            self.env[key] = value

    def environment(self):
        return dict(os.environ, **self.env)

    def pactl(self, *args):
        return subprocess.run(["pactl"] + list(args), capture_output=True, text=True, env=self.environment()).stdout.strip()

    def stop(self):
        subprocess.run(["sh", os.path.join(self.tools, "stop.sh"), self.folder])


class Tone:
    """A 1 kHz tone at -20 dBFS played into TavikStream for as long as it runs."""

    def __init__(self, pulse, frequency=1000.0, amplitude=0.1):
        self.process = subprocess.Popen(["pacat", "--playback", "--device=TavikStream", "--format=float32le",
                                         "--rate=%d" % RATE, "--channels=2", "--latency-msec=50"],
                                        stdin=subprocess.PIPE, env=pulse.environment())
        self.frequency, self.amplitude, self.running = frequency, amplitude, True
        self.thread = threading.Thread(target=self._play, daemon=True)
        self.thread.start()

    def _play(self):
        # 0.1 s of whole periods, written again and again: no gaps from the generator.
        block = []
        for i in range(RATE // 10):
            v = self.amplitude * math.sin(2 * math.pi * self.frequency * i / RATE)
            block += [v, v]
        data = struct.pack("<%df" % len(block), *block)
        while self.running:
            try:
                self.process.stdin.write(data)
                self.process.stdin.flush()
            except (BrokenPipeError, ValueError):
                return

    def stop(self):
        self.running = False
        try:
            self.process.stdin.close()
        except Exception:
            pass
        self.process.terminate()
        self.process.wait(CEILING)


def level_db(pulse, seconds=1.0, frequency=1000.0):
    """The level of the tone at the stand-in output (its monitor), in dBFS."""
    frames = int(RATE * seconds)
    process = subprocess.Popen(["parec", "--device=velmor_test_output.monitor", "--format=float32le",
                                "--rate=%d" % RATE, "--channels=2", "--latency-msec=20"],
                               stdout=subprocess.PIPE, env=pulse.environment())
    # The first 0.2 s settle; then the measured part.
    wanted = (int(RATE * 0.2) + frames) * 8
    data = b""
    while len(data) < wanted:
        chunk = process.stdout.read(wanted - len(data))
        if not chunk:
            break
        data += chunk
    process.terminate()
    process.wait(CEILING)
    values = struct.unpack("<%df" % (len(data) // 4), data[:len(data) // 4 * 4])[int(RATE * 0.2) * 2::2]
    if not values:
        return -200.0
    # The amplitude of the tone: a single-bin DFT over blocks of 100 periods, taken from the
    # upper part of the blocks' range (a dropout of a busy machine lowers the blocks it falls
    # into, never raises one). The program may move its capture rate, and so the tone's pitch,
    # up to 1 % to take back latency; a 0.1 s block's bin loses 0.6 dB at 2 Hz off, so each
    # block takes the best of the frequencies within 1.1 % of the tone's, 1 Hz apart at 1 kHz.
    period = int(RATE / frequency)
    size = period * 100
    steps = 11   # 0.1 % apart
    candidates = [frequency * (1.0 + 0.011 * k / steps) for k in range(-steps, steps + 1)]
    amplitudes = []
    for start in range(0, len(values) - size + 1, size):
        part = values[start:start + size]
        best = 0.0
        for f in candidates:
            step = 2 * math.pi * f / RATE
            re = sum(v * math.cos(step * i) for i, v in enumerate(part))
            im = sum(v * math.sin(step * i) for i, v in enumerate(part))
            best = max(best, 2.0 * math.hypot(re, im) / size)
        amplitudes.append(best)
    if not amplitudes:
        return -200.0
    amplitude = sorted(amplitudes)[(len(amplitudes) * 3) // 4]
    return 20.0 * math.log10(amplitude) if amplitude > 0 else -200.0


def settle_level(pulse, expected, tolerance, timeout=300.0):
    """Measures until the level is within tolerance of expected, or the time is up."""
    end = time.time() + timeout
    level = level_db(pulse)
    while abs(level - expected) > tolerance and time.time() < end:
        level = level_db(pulse)
    return level


# Seconds; a request or a wait that ends on its answer or condition, this only catches a hang
# (the program's, under the sanitizers on a loaded machine, far longer than another process's).
CEILING = 120
APP_CEILING = 300


def curl(url, timeout=CEILING, source=None):
    interface = ["--interface", source] if source else []
    result = subprocess.run(["curl", "-s", "--max-time", str(timeout), "-w", "\n%{http_code}"] + interface + [url],
                            capture_output=True)
    body, _, status = result.stdout.rpartition(b"\n")
    return (int(status) if status.strip() else 0), body


def curl_json(url, timeout=CEILING, source=None):
    status, body = curl(url, timeout, source)
    try:
        return status, json.loads(body.decode("utf-8")) if body else None
    except ValueError:
        return status, None


def write_settings(folder, values):
    path = os.path.join(folder, "Tavik Studio", "Velmor Lumo+.settings")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n")
        for key, value in values.items():
            f.write("  <VALUE name=\"%s\" val=\"%s\"/>\n" % (key, value))
        f.write("</PROPERTIES>\n")
    return path


def window_of(pid):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "Velmor"],
                            capture_output=True, text=True)
    windows = result.stdout.split()
    return windows[-1] if windows else None


def keys(window, *names):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--window", window] + list(names), capture_output=True)


def press(*names):
    """Keys typed where the X input focus is, as a user types: nothing moves the focus."""
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(names), capture_output=True)


def root_window():
    out = subprocess.run(["xwininfo", "-root", "-int"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "Window id:" in line:
            return line.split("Window id:")[1].split()[0]
    return None


def activate(window):
    """The user activates the program's window (it had not the focus just before): while a
    request waits, the code field takes the focus."""
    subprocess.run(["xdotool", "windowfocus", "--sync", root_window()], capture_output=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)


# Where the pairing page's Pair button (64 x 64 at 400, 130 on the page) is in the main
# window: the page sits at x = 180 in the compact view, below the menu bar when the window
# has one (some 24 pixels), so the point is taken low enough to be on the button either way.
PAIR_AT = (180 + 400 + 32, 130 + 44)


def click(window, at):
    subprocess.run(["xdotool", "mousemove", "--window", window, "--sync", str(at[0]), str(at[1]), "click", "1"],
                   capture_output=True)


def confirm_until_paired(phone, confirm, attempts=20):
    """Confirms (a Return or a click) until the phone's next request finds it paired: the page
    takes a confirmation only a second after the user came to the field and the code showed,
    and says so before."""
    for _ in range(attempts):
        confirm()
        if wait_until(lambda: (phone.authenticate()[1] or {}).get("authstatus") is True, 1.0, 0.25):
            return True
    return False


class Phone:
    """A phone asking from its own loopback address (source)."""

    def __init__(self, port, code=4711, name="Test Phone", source="127.0.0.1"):
        self.base = "http://127.0.0.1:%d" % port
        self.code, self.name, self.token, self.source = code, name, None, source
        self.state = {}

    def authenticate(self):
        return curl_json("%s/authenticate?code=%d&name=%s&version=3" % (self.base, self.code, self.name.replace(" ", "%20")),
                         source=self.source)

    def ask(self):
        """Asks to pair and keeps the token it is given; the answer's status and authstatus."""
        status, reply = self.authenticate()
        if isinstance(reply, dict) and reply.get("token"):
            self.token = reply["token"]
        return status, (reply or {}).get("authstatus")

    def get(self, path, timeout=CEILING):
        separator = "&" if "?" in path else "?"
        return curl_json("%s/%s%stoken=%s" % (self.base, path, separator, self.token), timeout, self.source)

    def served(self):
        """The status of a module request with the phone's token: 200 while it is paired."""
        return self.get("equalizer/state")[0]

    def poll(self, timeout=CEILING):
        status, body = self.get("status", timeout)
        if status == 200 and isinstance(body, dict):
            for section, values in body.items():
                if isinstance(values, dict):
                    self.state.setdefault(section, {}).update(values)
        return status, body

    def poll_until(self, section, key, predicate, timeout=CEILING):
        """Polls until the status shows a value that fits (each poll ends by a change or the
        program's one-second time-out), or the ceiling."""
        end = time.time() + timeout
        while True:
            value = self.state.get(section, {}).get(key)
            if value is not None and predicate(value):
                return value
            if time.time() > end:
                return None
            self.poll()


def confirm_on_page(window, phone, attempts=10):
    """The user activates the program's window, which brings him to the code field of the
    page, and presses Return until the phone's next request finds it paired (the page opens
    once the program has heard of the request)."""
    # The program hears of the request on its message thread, and nothing outside it shows
    # when the page is up but the page itself: a Return before then would land on whatever
    # has the focus, so the user first gives the page a moment.
    time.sleep(1.5)
    for _ in range(attempts):
        activate(window)
        if confirm_until_paired(phone, lambda: press("Return"), 4):
            return True
    return False


# The service's idle time for pending pairing records in the pairing part (the test build
# takes it from the environment; the program's own is a minute).
PENDING_IDLE_SECONDS = 30


def ask_until_waiting(window, phone, seconds=CEILING):
    """Asks until the phone's request is answered as pending (the program hears of it on its
    own thread), then gives the page a moment to show it."""
    result = wait_until(lambda: phone.ask() == (200, False), seconds, 0.5)
    time.sleep(1.5)
    return result


class OtherClient:
    """Another X client with a text field, which counts the Returns typed into it."""

    SCRIPT = (
        "import sys, tkinter\n"
        "root = tkinter.Tk()\n"
        "root.title('other client')\n"
        "entry = tkinter.Entry(root)\n"
        "entry.pack()\n"
        "entry.focus_set()\n"
        "root.bind_all('<Return>', lambda e: (sys.stdout.write('Return\\n'), sys.stdout.flush()))\n"
        "root.mainloop()\n")

    def __init__(self):
        self.returns = 0
        self.process = subprocess.Popen([sys.executable, "-c", self.SCRIPT], stdout=subprocess.PIPE, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^other client$"],
                               capture_output=True, text=True, timeout=20).stdout.split()
        self.window = found[0] if found else None

    def _read(self):
        for line in self.process.stdout:
            if line.strip() == "Return":
                self.returns += 1

    def take_focus(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], capture_output=True)

    def close(self):
        self.process.terminate()
        self.process.wait(CEILING)


def focused_window():
    return subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()


def urgent(window):
    """Whether the window's WM_HINTS carry the urgency hint (flag 256)."""
    out = subprocess.run(["xprop", "-id", window, "-notype", "-f", "WM_HINTS", "32i", "=$0\\n", "WM_HINTS"],
                         capture_output=True, text=True).stdout
    try:
        return (int(out.strip().split("=")[1].split(",")[0]) & 256) != 0
    except (IndexError, ValueError):
        return False


def requests_never_take_the_keyboard(window, port):
    """Another X client has the focus while a stranger asks again and again; then a Return
    held before a request is offered."""
    other = OtherClient()
    if not check(other.window is not None, "another X client shows"):
        return
    try:
        other.take_focus()
        before = focused_window()
        stranger = Phone(port, 6001, "x", "127.0.0.9")
        for i in range(5):
            stranger.code = 6001 + i
            stranger.ask()
            time.sleep(2.5)
        check(focused_window() == before and before != "",
              "a stranger asking five times with new codes leaves the focus with the other client (%s, %s)"
              % (before, focused_window()))
        check(urgent(window), "the program's window carries the urgency hint while the request waits")
        subprocess.run(["xdotool", "key", "Return"], capture_output=True)
        time.sleep(1.5)
        check(other.returns >= 1, "a Return typed reaches the other client (%d)" % other.returns)
        check(stranger.ask() == (200, False), "and pairs no one")

        # Activated by the user, the window loses the hint; the request stays offered.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
        check(wait_until(lambda: not urgent(window), step=0.2), "activating the window clears the hint")
        check(curl("%s/disconnect?code=%d" % (stranger.base, stranger.code), source=stranger.source)[0] == 200,
              "the stranger takes its request back")
        time.sleep(1.0)
    finally:
        other.close()

    # A Return held down before a request is offered, repeating while it shows, confirms
    # nothing.
    early = Phone(port, 7001, "early", "127.0.0.8")
    subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
    subprocess.run(["xdotool", "keydown", "Return"], capture_output=True)
    try:
        time.sleep(0.5)
        check(ask_until_waiting(window, early), "a request comes while Return is held")
        time.sleep(1.5)
    finally:
        subprocess.run(["xdotool", "keyup", "Return"], capture_output=True)
    time.sleep(1.0)
    check(early.ask() == (200, False), "a Return held from before confirms nothing")
    curl("%s/disconnect?code=%d" % (early.base, early.code), source=early.source)
    time.sleep(1.0)


class AskingStranger:
    """A stranger asking to pair from its own address every 1.2 s, each time with a new code
    or, in the other manner, after taking its request back; it notes every answer that finds
    it paired."""

    def __init__(self, port, source, first_code):
        self.phone = Phone(port, first_code, "stranger", source)
        self.asked, self.paired = 0, 0
        self.running, self.asking, self.take_back = True, threading.Event(), False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            if not self.asking.wait(0.2):
                continue
            if self.take_back:
                curl("%s/disconnect?code=%d" % (self.phone.base, self.phone.code), source=self.phone.source)
            else:
                self.phone.code = 1000 + (self.phone.code - 999) % 9000
            status, authstatus = self.phone.ask()
            if authstatus is True:
                self.paired += 1
            self.asked += 1
            time.sleep(1.2)

    def start(self, take_back=False):
        self.take_back = take_back
        self.asking.set()

    def pause(self):
        """Stops asking and takes the waiting request back."""
        self.asking.clear()
        time.sleep(1.5)
        curl("%s/disconnect?code=%d" % (self.phone.base, self.phone.code), source=self.phone.source)

    def stop(self):
        self.asking.clear()
        self.running = False
        self.thread.join(10)


def strangers_under_the_users_keys(app, window, port, a, second):
    """A stranger asks again and again while the user works the page with the keyboard or
    presses Return in another panel: no key of the user's pairs him. Phones a and second are
    paired on entry, and the page has the focus in the focused window."""
    stranger = AskingStranger(port, "127.0.0.30", 7100)
    disconnected, repaired = 0, 0
    try:
        # Tab, Tab, Return disconnects the second phone; Returns 1, 3 and 8 s later pair no
        # one. The user then brings the second phone back by keyboard: Tab into the field,
        # and Return once the page takes it.
        for trial in range(10):
            stranger.start(take_back=trial % 2 == 1)
            asked = stranger.asked
            wait_until(lambda: stranger.asked >= asked + 2, CEILING, 0.1)
            press("Tab")
            press("Tab")
            press("Return")
            # A loaded machine may take its time over the keys; a lost key never disconnects.
            gone = wait_until(lambda: second.served() == 403, CEILING, 0.25)
            if not gone:
                break
            for pause in (1.0, 2.0, 5.0):
                time.sleep(pause)
                press("Return")
            time.sleep(1.0)
            if gone and a.served() == 200:
                disconnected += 1
            stranger.pause()
            if ask_until_waiting(window, second):
                press("Tab")
                if confirm_until_paired(second, lambda: press("Return")):
                    repaired += 1
            if second.served() != 200:
                break
        check(disconnected == 10, "Tab, Tab, Return disconnects the focused phone while a stranger asks (%d of 10)"
              % disconnected)
        check(repaired == disconnected, "the phone is paired again by keyboard, Tab into the field and Return (%d of %d)"
              % (repaired, disconnected))
        check(stranger.paired == 0, "the stranger, asking %d times, is never paired (%d)" % (stranger.asked, stranger.paired))

        # The second phone unpairs itself. The user is in another panel (room correction)
        # pressing Return ten times a second for 30 s while the stranger asks with a new code
        # every 1.2 s; his first request brings the page up.
        curl("%s/disconnect?code=%d" % (second.base, second.code), source=second.source)
        wait_until(lambda: second.served() == 403, CEILING, 0.25)
        press("ctrl+i")
        time.sleep(1.0)
        stranger.start()
        end = time.time() + 30.0
        while time.time() < end:
            subprocess.run(["xdotool", "key", "--delay", "100", "--clearmodifiers"] + ["Return"] * 10, capture_output=True)
        time.sleep(1.5)
        check(stranger.paired == 0, "Returns pressed for 30 s while the page came up and a stranger asked pair no one (%d)"
              % stranger.paired)
        check(app.poll() is None, "and the program runs")
        stranger.pause()

        # A real phone, paired by a click on Pair (the first click brings the user to the
        # field; Pair counts a second later).
        if check(ask_until_waiting(window, second), "the second phone asks again"):
            check(confirm_until_paired(second, lambda: click(window, PAIR_AT)), "a click on Pair pairs it")
        check((a.served(), second.served()) == (200, 200), "both phones answer 200 (%s, %s)" % (a.served(), second.served()))
    finally:
        stranger.stop()


def pairing_on_the_page(app, window, port):
    """Several phones and strangers at the pairing page, each from its own address."""
    a = Phone(port, 4711, "PhoneA", "127.0.0.1")
    b = Phone(port, 4712, "PhoneB", "127.0.0.2")
    check(ask_until_waiting(window, a), "phone A waits for the user")
    check(confirm_on_page(window, a), "Return on the page pairs phone A")

    requests_never_take_the_keyboard(window, port)

    check(ask_until_waiting(window, b), "phone B waits for the user")
    check(confirm_on_page(window, b), "Return on the page pairs phone B")

    # A stranger asks while two phones are paired: the page comes up in its connected view,
    # and Return, pressed again and again, acts on nothing.
    stranger = Phone(port, 1111, "x", "127.0.0.3")
    check(ask_until_waiting(window, stranger), "a stranger's request waits")
    for _ in range(3):
        keys(window, "Return")
        time.sleep(0.5)
    time.sleep(1.0)
    check((a.served(), b.served()) == (200, 200),
          "after a stranger asked and Return was pressed, both phones still answer 200 (%s, %s)" % (a.served(), b.served()))
    check(stranger.ask() == (200, False), "and the stranger is not paired")

    # A keyboard user reaches a Disconnect button by Tab; Return disconnects that phone. The
    # stranger's request is offered next, and a second Return pairs no one.
    keys(window, "Tab")
    time.sleep(1.0)
    keys(window, "Tab")
    time.sleep(1.0)
    keys(window, "Return")
    check(wait_until(lambda: b.served() == 403, step=0.5), "Tab, Tab, then Return disconnects phone B")
    check(a.served() == 200, "and phone A stays paired")
    time.sleep(1.5)
    keys(window, "Return")
    time.sleep(1.5)
    check(stranger.ask() == (200, False), "a second Return does not pair the stranger offered next")
    check((a.served(), b.served()) == (200, 403), "only phone B was disconnected (%s, %s)" % (a.served(), b.served()))

    # A request under paired phone A's name, then a new phone C: the page offers the
    # waiting requests one by one under the names they give; the user declines the
    # stranger's two, and C is shown and paired.
    named_like_a = Phone(port, 2222, "PhoneA", "127.0.0.4")
    c = Phone(port, 3333, "PhoneC", "127.0.0.5")
    check(ask_until_waiting(window, named_like_a), "a request named like phone A waits")
    check(ask_until_waiting(window, c), "phone C waits")
    stranger_token = stranger.token
    # (The page shows the next request once the program has handled the click; each key
    # waits for that.)
    keys(window, "Tab")          # from the page to the code field
    time.sleep(1.0)
    keys(window, "Tab")          # to Decline
    time.sleep(1.0)
    keys(window, "Return")       # declines the stranger's request
    time.sleep(2.0)
    keys(window, "space")        # declines the one named like A
    time.sleep(2.0)
    keys(window, "shift+Tab")    # back to the code field, which shows C's code
    time.sleep(1.0)
    check(confirm_on_page(window, c), "after the two are declined (Return, Space), Return pairs phone C")
    check((a.served(), c.served()) == (200, 200), "phones A and C answer 200 (%s, %s)" % (a.served(), c.served()))
    check(named_like_a.ask() == (200, False), "the request named like A was not paired")
    status, authstatus = stranger.ask()
    check(status == 200 and authstatus is False and stranger.token != stranger_token,
          "the declined stranger's record is gone from the service: asking again makes a new one")

    # Phone C unpairs itself; then one-shot strangers fill the service's list of unconfirmed
    # records. A new phone D is refused while the list is full; once the strangers' records
    # have been idle for the idle time, D asks again, is shown and takes the free slot.
    c_status = curl("%s/disconnect?code=%d" % (c.base, c.code), source=c.source)[0]
    check(c_status == 200 and wait_until(lambda: c.served() == 403, step=0.5), "phone C unpairs itself")
    answers = []
    for i in range(70):
        one_shot = Phone(port, 5000 + i, "one-shot %d" % i, "127.0.1.%d" % (i + 1))
        status, _ = one_shot.ask()
        while status == 429:   # the service's rate limit: this stranger tries once more a second later
            time.sleep(1.0)
            status, _ = one_shot.ask()
        answers.append(status)
        if status == 503:
            break
        time.sleep(0.1)
    last_asked = time.time()
    check(answers.count(200) >= 60 and answers[-1] == 503,
          "one-shot strangers fill the list of pending records (%d made, then %s)" % (answers.count(200), answers[-1]))
    d = Phone(port, 4444, "PhoneD", "127.0.0.6")
    check(d.ask()[0] == 503, "a new phone is refused while the list is full")
    time.sleep(max(0.0, last_asked + PENDING_IDLE_SECONDS + 1.0 - time.time()))
    check(ask_until_waiting(window, d), "once the strangers' records were idle, phone D's request waits")
    check(confirm_on_page(window, d), "Return pairs phone D: it was the request shown")
    check((a.served(), d.served()) == (200, 200), "phones A and D answer 200 (%s, %s)" % (a.served(), d.served()))

    strangers_under_the_users_keys(app, window, port, a, d)


def quit_while_polling(app, window, phone, pulse, how, helpers):
    """Quits the program by how ("Ctrl+Q" or "SIGTERM") once the service has the phone's
    poll. (The program's polls end after a second; one that ended first answers 304.)"""
    phone.poll(timeout=120)
    poll = helpers.Poll(int(phone.base.rsplit(":", 1)[1]), phone)
    check(poll.reached_service(), "%s: the phone's poll reaches the service" % how)
    if how == "Ctrl+Q":
        keys(window, "ctrl+q")
    else:
        app.send_signal(signal.SIGTERM)
    # However long a loaded machine takes to quit; the ceiling only catches a hang.
    try:
        app.wait(APP_CEILING)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()
        check(False, "%s quits the program" % how)
    reply = poll.result()
    check(app.returncode == 0, "%s: the program ends cleanly (%s)" % (how, app.returncode))
    check(reply.status in (200, 304), "%s: the parked poll is answered (%s)" % (how, reply.status))
    check(pulse.pactl("get-default-sink") == "velmor_test_output", "%s: the default output is restored" % how)


def run(arguments, helpers):
    folder = tempfile.mkdtemp(prefix="velmor-phone-")
    daemons = []
    pulse = None
    app = None
    tone = None
    try:
        subprocess.run(["ip", "link", "set", "lo", "multicast", "on"], check=True)
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run"], check=True)
        os.makedirs("/run/avahi-daemon")
        bus = os.path.join(folder, "system_bus_socket")
        with open(os.path.join(folder, "bus.conf"), "w") as f:
            f.write(helpers.DBUS_CONFIG % bus)
        with open(os.path.join(folder, "avahi.conf"), "w") as f:
            f.write(helpers.AVAHI_CONFIG)
        dbus_env = {"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + bus}
        daemons.append(subprocess.Popen(["dbus-daemon", "--nofork", "--config-file=" + os.path.join(folder, "bus.conf")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until(lambda: os.path.exists(bus))
        avahi_log = os.path.join(folder, "avahi.log")
        daemons.append(subprocess.Popen(["avahi-daemon", "-f", os.path.join(folder, "avahi.conf"), "--no-drop-root",
                                         "--no-chroot", "--no-rlimits"], stdout=open(avahi_log, "w"),
                                        stderr=subprocess.STDOUT, env=dict(os.environ, **dbus_env)))
        if not check(wait_until(lambda: "Server startup complete" in open(avahi_log).read()), "avahi-daemon runs on loopback"):
            return

        pulse = Pulse(arguments.pulse_tools, os.path.join(folder, "pulse"))
        config = os.path.join(folder, "config")
        write_settings(config, {"enablepairing": "1", "eqbypass": "0", "nrbypass": "1", "zyrbypass": "1",
                                "panelid": "3", "maingain": "0"})

        env = pulse.environment()
        env.update(dbus_env)
        env.update({"XDG_CONFIG_HOME": config, "AVAHI_COMPAT_NOWARN": "1",
                    "XDG_DATA_HOME": os.path.join(folder, "data")})
        if arguments.part == "pairing":
            env["VELMOR_TEST_PENDING_IDLE_SECONDS"] = str(PENDING_IDLE_SECONDS)

        def start_program(tag):
            log = open(os.path.join(folder, "app.log"), "a")
            log.write("---- %s\n" % tag)
            log.flush()
            process = subprocess.Popen([arguments.app], stdout=log, stderr=subprocess.STDOUT, env=env)
            if not check(wait_until(lambda: pulse.pactl("get-default-sink") == "TavikStream"),
                         "the program (%s) routes the default output through TavikStream" % tag):
                process.send_signal(signal.SIGTERM)
                process.wait(APP_CEILING)
                return None
            return process

        app = start_program("first run")
        if app is None:
            return
        window = wait_until(lambda: window_of(app.pid))
        check(window is not None, "the main window shows")

        # The phone finds the service by DNS-SD.
        def browse():
            out = subprocess.run(["avahi-browse", "--resolve", "--parsable", "--terminate", "_velmorplayer._tcp"],
                                 capture_output=True, text=True, env=dict(os.environ, **dbus_env), timeout=30).stdout
            return [line.split(";") for line in out.splitlines() if line.startswith("=")]
        found = wait_until(browse, step=0.5)
        if not check(bool(found), "avahi-browse finds the program's service"):
            return
        port = int(found[0][8])
        check(35698 <= port <= 35707, "the service listens in its port range (%d)" % port)

        if arguments.part == "pairing":
            pairing_on_the_page(app, window, port)
            return

        phone = Phone(port)
        status, reply = phone.authenticate()
        check(status == 200 and reply and reply.get("authstatus") is False, "pairing waits for the user: %s" % reply)
        phone.token = reply["token"]

        # The pairing page opens with the phone's code; Return confirms it.
        paired = confirm_on_page(window, phone)
        check(paired, "Return on the pairing page pairs the phone")
        if not paired:
            return
        check(phone.poll_until("equalizer", "enabled", lambda v: v is True) is True, "the phone sees the equaliser on")

        # Volume and mute, measured on a tone at the stand-in output.
        tone = Tone(pulse)
        full = settle_level(pulse, -20.0, 1.0)
        check(abs(full + 20.0) < 1.5, "the tone passes at full volume (%.1f dBFS)" % full)
        # Level 50 is a main gain of 144 (0.5^(1/4) - 1) = -22.91; the output stage applies a
        # gain g as the factor 10^(0.072 g), which is 1.44 g dB.
        expected = 1.44 * 144.0 * (0.5 ** 0.25 - 1.0)
        phone.get("playback?volume=50")
        half = settle_level(pulse, full + expected, 0.5)
        check(abs(half - (full + expected)) < 0.5,
              "volume 50 lowers the tone by %.2f dB (%.2f dB)" % (-expected, half - full))
        phone.get("playback?mute=true")
        muted = settle_level(pulse, -200.0, 100.0 - 1.0)
        check(muted < full - 60.0, "mute silences the tone (%.1f dBFS)" % muted)
        phone.get("playback?mute=false")
        phone.get("playback?volume=100")
        back = settle_level(pulse, full, 0.5)
        if not check(abs(back - full) < 0.5, "unmuted at volume 100 the tone is back (%.1f dBFS)" % back):
            print(pulse.pactl("list", "sinks"))
            print(pulse.pactl("list", "sink-inputs"))
            print(pulse.pactl("list", "source-outputs"))

        # The equaliser: off and on, a stored preset, and the phone's own bands under id 16.
        phone.get("equalizer?enable=false")
        check(phone.poll_until("equalizer", "enabled", lambda v: v is False) is False, "the equaliser switches off")
        phone.get("equalizer?enable=true")
        check(phone.poll_until("equalizer", "enabled", lambda v: v is True) is True, "and on again")
        def post_preset(preset):
            return subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST",
                                   "-H", "Content-Type: application/json", "--data-binary", json.dumps(preset),
                                   "%s/equalizer/setpreset?token=%s" % (phone.base, phone.token)],
                                  capture_output=True, text=True).stdout

        # A stored preset: chosen, and announced back with its number.
        check(post_preset({"id": 2, "name": ""}) == "200", "the phone chooses stored preset 2")
        chosen = phone.poll_until("equalizer", "preset", lambda v: isinstance(v, dict) and v.get("id") == 2)
        check(chosen is not None, "the phone's status shows preset 2 as the current one: %s" % chosen)
        stored = settle_level(pulse, back, 30.0)
        check(stored > -200.0, "the tone still passes with preset 2 (%.1f dB)" % (stored - back))

        # The phone's own bands under id 16: a +6 dB presence band at 1 kHz, the others flat.
        status = post_preset({"id": 16, "name": "phone", "paramset": [
            {"order": 1, "fband": 1000, "bband": 6, "qband": 1.0, "filter": 1},
            {"order": 1, "fband": 400, "bband": 0, "qband": 1.0, "filter": 1},
            {"order": 1, "fband": 4080, "bband": 0, "qband": 1.0, "filter": 1},
            {"order": 1, "fband": 12250, "bband": 0, "qband": 1.0, "filter": 1}]})
        check(status == "200", "the phone posts a preset with its own bands (%s)" % status)
        boosted = settle_level(pulse, back + 6.0, 0.5)
        check(abs(boosted - (back + 6.0)) < 0.5, "the posted band raises the tone at 1 kHz by 6 dB (%.2f dB)" % (boosted - back))
        # A gain the equaliser cannot have is held to its +9 dB, and the program lives on.
        status = post_preset({"id": 16, "name": "phone", "paramset": [
            {"order": 1, "fband": 1000, "bband": 1e308, "qband": 1.0, "filter": 1}]})
        held = settle_level(pulse, back + 9.0, 0.5)
        check(status == "200" and abs(held - (back + 9.0)) < 0.5 and app.poll() is None,
              "a band gain of 1e308 is held to +9 dB (%s, %.2f dB)" % (status, held - back))
        post_preset({"id": 16, "name": "phone", "paramset": [
            {"order": 1, "fband": 1000, "bband": 6, "qband": 1.0, "filter": 1}]})
        phone.get("equalizer?enable=false")
        flat = settle_level(pulse, back, 0.5)
        check(abs(flat - back) < 0.5, "with the equaliser off the tone is flat again (%.2f dB)" % (flat - back))
        phone.get("equalizer?enable=true")

        # Strangers ask to pair from another address, with a new name and with the paired
        # phone's name: until the user confirms, the phone keeps every request.
        for code, name in ((5151, "Stranger"), (5252, phone.name)):
            subprocess.run(["curl", "-s", "-o", "/dev/null", "--interface", "127.0.0.3",
                            "http://127.0.0.1:%d/authenticate?code=%d&name=%s&version=3"
                            % (port, code, name.replace(" ", "%20"))], capture_output=True)
            # The program hears of the request on its message thread; nothing outside it shows
            # when (the page is not looked at here), so the phone acts a moment later.
            time.sleep(1.0)
            phone.get("equalizer?enable=false")
            check(phone.poll_until("equalizer", "enabled", lambda v: v is False) is False,
                  "after a stranger's request as %r the phone still switches the equaliser" % name)
            phone.get("equalizer?enable=true")
            check(phone.poll_until("equalizer", "enabled", lambda v: v is True) is True, "and back on")
            check((phone.authenticate()[1] or {}).get("authstatus") is True, "and is still paired")

        # A local change reaches the phone's next poll: the volume key.
        before = phone.poll_until("playback", "volumelevel", lambda v: True)
        keys(window, "ctrl+Down")
        lowered = phone.poll_until("playback", "volumelevel", lambda v: v != before and v < 100)
        check(lowered is not None, "Ctrl+Down on the window reaches the phone (%s -> %s)" % (before, lowered))

        tone.stop()
        tone = None

        # Quit while the phone's poll is parked: the poll is answered, the program ends and
        # the default output is the real one again. First Ctrl+Q, then, in a second run
        # paired anew on the page, SIGTERM.
        quit_while_polling(app, window, phone, pulse, "Ctrl+Q", helpers)
        app = None

        app = start_program("sigterm")
        window = wait_until(lambda: window_of(app.pid)) if app else None
        found = wait_until(browse, step=0.5) if window else None
        if check(bool(found), "the second run announces its service"):
            phone = Phone(int(found[0][8]), 4712)
            status, reply = phone.authenticate()
            phone.token = (reply or {}).get("token")
            paired = confirm_on_page(window, phone)
            if check(paired, "the second run pairs the phone on its page"):
                phone.poll_until("equalizer", "enabled", lambda v: True)
                quit_while_polling(app, window, phone, pulse, "SIGTERM", helpers)
                app = None

        # Pairing switched off: the program opens no port and announces nothing.
        if app is None:
            write_settings(config, {"enablepairing": "0", "panelid": "8"})
            app = start_program("off")
            # The window shows at the end of the start, in the same step of the program's
            # message thread that goes on to start the service when pairing is on.
            if app is not None and check(wait_until(lambda: window_of(app.pid)) is not None,
                                         "with pairing off the window shows"):
                open_ports = [p for p in range(35698, 35708) if curl("http://127.0.0.1:%d/" % p, 2)[0] != 0]
                check(not open_ports, "with pairing off no port is open (%s)" % open_ports)
                check(not browse(), "with pairing off nothing is announced")
                app.send_signal(signal.SIGTERM)
                app.wait(APP_CEILING)
                app = None
    finally:
        if tone is not None:
            tone.stop()
        if app is not None and app.poll() is None:
            app.send_signal(signal.SIGTERM)
            try:
                app.wait(APP_CEILING)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
        if FAILURES and os.path.exists(os.path.join(folder, "app.log")):
            print(open(os.path.join(folder, "app.log")).read()[-4000:])
        if pulse is not None:
            pulse.stop()
        for daemon in reversed(daemons):
            if daemon.poll() is None:
                daemon.terminate()
                try:
                    daemon.wait(CEILING)
                except subprocess.TimeoutExpired:
                    daemon.kill()
                    daemon.wait()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--protocol-test", required=True, help="remote_protocol_test.py, for the namespace helpers")
    parser.add_argument("--pulse-tools", required=True, help="tools/pulse-test-server")
    parser.add_argument("--part", choices=["phone", "pairing"], default="phone",
                        help="phone: one phone's requests end to end; pairing: the page with several phones and strangers")
    arguments = parser.parse_args()

    helpers = load_protocol_helpers(arguments.protocol_test)
    display = None
    if os.environ.get("VELMOR_IN_NETNS") != "1":
        # Started outside the namespace (the run inside it is a child of this process); its
        # socket file is reachable from inside.
        display, name = start_private_display()
        if display is None:
            print("FAIL: could not start an X server (Xvfb) for the test")
            return 1
        os.environ["DISPLAY"] = name
    try:
        # The protocol test's namespace entry, re-running this script (not its own) inside.
        helpers.__file__ = os.path.abspath(__file__)
        helpers.enter_namespace()
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        run(arguments, helpers)
    finally:
        if display is not None:
            display.terminate()
            display.wait()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES), flush=True)
        return 1
    print("all checks passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
