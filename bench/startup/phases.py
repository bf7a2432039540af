#!/usr/bin/env python3
"""The start and the quit of Velmor Lumo+, phase by phase, idle and beside busy threads
(run by hand, after a release build; not part of the tests).

On a private PulseAudio and a private PipeWire (with wireplumber and pipewire-pulse), both
under a private X server (bench/private_desktop.py), it starts the program START_RUNS times (5
by default) at each load: idle, and beside 4 and 12 busy threads (`bash -c 'while :; do :;
done'` at normal priority), and takes the time of each phase from the process start:
  window      the main window mapped (the X server's MapNotify),
  device      the audio device open (the server tells of the program's streams, on PipeWire
              of the links to its node),
  first block the first processed block heard: a tone that plays into "TavikStream" arrives
              at the real output (read from its monitor as the recording comes),
  default     "TavikStream" the default output (the server's change event, then read),
  moved       a player that plays to the default output moved into "TavikStream".
Then it quits the program by SIGTERM and takes, from the signal:
  restored    the default output back on the real output,
  back        the player back on it,
  gone        the process ended (its exit, as waited for).
After each start, while the same busy threads run, it times a peer: work that only computes
(a fresh process with one thread doing arithmetic, calibrated at the bench's start to about a
quarter of a second idle). It also reads where the program's main thread spent its time until
the move was seen (/proc/<pid>/schedstat): on a core, runnable but waiting for one, and
blocked; a start that waits on nothing but its work keeps "blocked" about as it is idle.
Every time comes from an event: the X server's, the sound server's (`pactl subscribe`,
`pw-mon`), the recording's arrival, the process's exit; nothing polls. Each start is of the
same user, with the settings a first start left (a start before the measured ones).

It prints each phase's median and range, and
  ratio startup_pulse_loaded     = median start (to "moved") beside 12 busy threads / idle
  ratio startup_pipewire_loaded
  ratio quit_pulse_loaded        = median quit (to "gone" with the default restored), 12 / idle
  ratio quit_pipewire_loaded
  ratio compute_pulse_loaded     = the compute peer's median beside 12 busy threads / idle (in
  ratio compute_pipewire_loaded    the pulse and the pipewire rounds)
  ratio startup_pulse_loaded_over_compute     = startup_pulse_loaded / compute_pulse_loaded
  ratio startup_pipewire_loaded_over_compute
and, where the highest load run is another one (N busy threads), the same against it as
ratio startup_pulse_loaded_N and so on (4 cores beside 6 busy threads have the density of 8
cores beside 12). The goals: at most 2.5 each, and a quit within 0.5 s beside 12 busy threads.
The busy threads run on the cores the bench is given: run it as `taskset -c 2-7 python3 ...`
to keep it off cores others measure on, and say how many cores it had.

    python3 bench/startup/phases.py [path to velmor-lumo]   (default build/release/app/velmor-lumo)
    (START_RUNS, START_LOADS="0 4 12", START_SERVERS="pulseaudio pipewire" change what runs)
"""
import array
import ctypes
import math
import os
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from desktop_figures import title  # noqa: E402
from private_desktop import Display, SoundServer, program_path, stop_processes  # noqa: E402

app = program_path(sys.argv)
runs = int(os.environ.get("START_RUNS", "5"))
loads = [int(n) for n in os.environ.get("START_LOADS", "0 4 12").split()]
kinds = os.environ.get("START_SERVERS", "pulseaudio pipewire").split()
fmt = ["--raw", "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=20"]
ceiling = 60.0   # only catches a hang
start_phases = ["window", "device", "first block", "default", "moved"]
quit_phases = ["restored", "back", "gone"]
output = "velmor_test_output"


class Events:
    """Timestamped events, appended by reader threads; waiters wake on each one."""

    def __init__(self):
        self.items = []
        self.cv = threading.Condition()

    def add(self, item, at=None):
        with self.cv:
            self.items.append((time.monotonic() if at is None else at,) + item)
            self.cv.notify_all()

    def wait_for(self, since, test, timeout=ceiling, position=False):
        """The first event from index `since` on for which test(event) holds, waiting for it
        (with its index where position is asked for); None when timeout seconds pass first."""
        end = time.monotonic() + timeout
        i = since
        with self.cv:
            while True:
                while i < len(self.items):
                    if test(self.items[i]):
                        return (i, self.items[i]) if position else self.items[i]
                    i += 1
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cv.wait(left)

    def mark(self):
        with self.cv:
            return len(self.items)


def read_lines(stream, events, parse):
    for line in iter(stream.readline, b""):
        item = parse(line.decode(errors="replace").rstrip("\n"))
        if item is not None:
            events.add(item)


def pulse_event(line):
    m = re.match(r"Event '(\w+)' on ([\w-]+) #(\d+)", line)
    return ("pulse", m.group(1), m.group(2), int(m.group(3))) if m else None


class PipeWireMonitor:
    """pw-mon's added and removed objects: ("pw", "added"/"removed", type, id, properties)."""

    def __init__(self, env, events):
        self.process = subprocess.Popen(["stdbuf", "-oL", "pw-mon", "--no-colors"], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.events = events
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        block = None
        for raw in iter(self.process.stdout.readline, b""):
            line = raw.decode(errors="replace").rstrip("\n")
            if line in ("added:", "removed:", "changed:"):
                self.flush(block)
                block = {"what": line[:-1], "props": {}}
            elif block is not None:
                s = line.strip().lstrip("*").strip()
                m = re.match(r"id: (\d+)", s)
                if m and "id" not in block:
                    block["id"] = int(m.group(1))
                m = re.match(r"type: (\S+)", s)
                if m:
                    block["type"] = m.group(1)
                m = re.match(r'([\w.]+) = "?(.*?)"?$', s)
                if m:
                    block["props"][m.group(1)] = m.group(2)
        self.flush(block)

    def flush(self, block):
        if block is not None and "id" in block:
            self.events.add(("pw", block["what"], block.get("type", ""), block["id"], block["props"]))

    def stop(self):
        stop_processes([self.process])


class TextProperty(ctypes.Structure):
    _fields_ = [("value", ctypes.c_void_p), ("encoding", ctypes.c_ulong), ("format", ctypes.c_int), ("nitems", ctypes.c_ulong)]


class MapWatch:
    """The X server's MapNotify events of top-level windows titled as the main window."""

    def __init__(self, display_name, events):
        x = ctypes.cdll.LoadLibrary("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XGetWMName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(TextProperty)]
        x.XConnectionNumber.argtypes = x.XPending.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A window may be gone by the time it is looked at: its errors are not this bench's end.
        self.ignore_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler(ctypes.cast(self.ignore_errors, ctypes.c_void_p))
        self.x = x
        self.display = x.XOpenDisplay(display_name.encode())
        if not self.display:
            sys.exit("cannot open the X display")
        x.XSelectInput(self.display, x.XDefaultRootWindow(self.display), 1 << 19)   # SubstructureNotifyMask
        self.events = events
        self.stop_read, self.stop_write = os.pipe()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        event = (ctypes.c_long * 24)()
        fd = self.x.XConnectionNumber(self.display)
        # JUCE names its window just after mapping it: a window mapped without a name is
        # looked at again when its properties change, and counts from its mapping.
        unnamed = {}
        while True:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, event)
                kind, window = event[0] & 0xffffffff, event[5] if event[0] & 0xffffffff == 19 else event[4]
                if kind == 19:   # MapNotify
                    unnamed[window] = time.monotonic()
                    self.x.XSelectInput(self.display, window, 1 << 22)   # PropertyChangeMask
                elif kind != 28 or window not in unnamed:   # PropertyNotify
                    continue
                name = TextProperty()
                if (self.x.XGetWMName(self.display, window, ctypes.byref(name)) and name.value
                        and ctypes.string_at(name.value, name.nitems) == title.encode()):
                    self.events.add(("x", "mapped", window), at=unnamed.pop(window))
            ready, _, _ = select.select([fd, self.stop_read], [], [])
            if self.stop_read in ready:
                self.x.XCloseDisplay(self.display)
                return

    def stop(self):
        os.write(self.stop_write, b"x")


class Recorder:
    """The real output's monitor, read as it comes: a ("tone",) event for each piece that
    holds the tone, ("quiet",) for the others."""

    def __init__(self, env, events):
        self.process = subprocess.Popen(["parec", "-d", output + ".monitor"] + fmt, env=env, stdout=subprocess.PIPE)
        self.events = events
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        while True:
            chunk = self.process.stdout.read1(65536)
            if not chunk:
                return
            block = array.array("f")
            block.frombytes(chunk[: len(chunk) // 4 * 4])
            if block:
                self.events.add(("tone",) if max(abs(v) for v in block) > 0.05 else ("quiet",))


def pactl(env, *args):
    return subprocess.run(["pactl"] + list(args), env=env, capture_output=True, text=True).stdout


def sink_index(env, name):
    for line in pactl(env, "list", "short", "sinks").splitlines():
        fields = line.split("\t")
        if len(fields) > 1 and fields[1] == name:
            return int(fields[0])
    return None


def stream_sink(env, index):
    for line in pactl(env, "list", "short", "sink-inputs").splitlines():
        fields = line.split("\t")
        if len(fields) > 1 and int(fields[0]) == index:
            return int(fields[1])
    return None


def stream_of_process(env, pid):
    """The index of the sink input of the process, or None."""
    text = pactl(env, "list", "sink-inputs")
    for block in text.split("Sink Input #")[1:]:
        if f'application.process.id = "{pid}"' in block:
            return int(block.split()[0])
    return None


def confirmed(events, since, is_event, holds):
    """The time of the event (from `since` on) after which holds() is seen true: each event
    that is_event is checked, and the time is that of the last such event that came before the
    check answered (the change's own event may come while an earlier one is checked)."""
    i = since
    while True:
        found = events.wait_for(i, is_event, position=True)
        if found is None:
            return None
        i, event = found[0] + 1, found[1]
        if holds():
            last = event
            with events.cv:
                for later in events.items[i:]:
                    if is_event(later):
                        last = later
            return last[0]


def is_server_change(e):
    return e[1] == "pulse" and e[3] == "server"


def is_stream_event(e):
    return e[1] == "pulse" and e[3] == "sink-input"


class Busy:
    def __init__(self, n):
        self.processes = [subprocess.Popen(["bash", "-c", "while :; do :; done"]) for _ in range(n)]

    def stop(self):
        stop_processes(self.processes)


def one_start(kind, env, events, work, player, tone, label, peer=False):
    """One start and quit: the phases' times in seconds (None where not seen), the main thread's
    use of its time, and (with peer) the compute peer's time, taken just before the start."""
    tavik = sink_index(env, "TavikStream")
    real = sink_index(env, output)
    # The tone's player follows the default like any player that names no sink when the
    # server moves it: back into "TavikStream", where only the program carries it out.
    pactl(env, "move-sink-input", str(tone), "TavikStream")
    # What the last run played has been recorded: the output is quiet again, for a fifth of
    # a second (ten pieces of the recording in a row).
    quiet = 0
    i = events.mark()
    while quiet < 10:
        found = events.wait_for(i, lambda e: e[1] in ("quiet", "tone"), position=True)
        if found is None:
            raise RuntimeError("the output does not fall quiet")
        i = found[0] + 1
        quiet = quiet + 1 if found[1][1] == "quiet" else 0
    # The peer runs where the start would: with the previous quit's aftermath over.
    peer_time = compute_once(compute_rounds) if peer else None
    mark = events.mark()
    log = open(os.path.join(work, f"{label}.log"), "w")
    started = time.monotonic()
    program = subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT)
    exited = threading.Event()
    gone_at = []

    def wait_exit():
        program.wait()
        gone_at.append(time.monotonic())
        exited.set()
        events.add(("exit",))

    threading.Thread(target=wait_exit, daemon=True).start()
    phases = {}

    def at(event):
        return None if event is None else event[0] - started

    phases["window"] = at(events.wait_for(mark, lambda e: e[1] == "x"))
    if kind == "pulseaudio":
        # The program's two streams: the only ones made after its start.
        sink_input = events.wait_for(mark, lambda e: e[1:4] == ("pulse", "new", "sink-input"))
        source_output = events.wait_for(mark, lambda e: e[1:4] == ("pulse", "new", "source-output"))
        phases["device"] = at(max(sink_input, source_output)) if sink_input and source_output else None
    else:
        # The node's links: from "TavikStream"'s monitor in, and out to the output (4 ports).
        node = events.wait_for(mark, lambda e: e[1] == "pw" and e[2] == "added" and "Node" in e[3]
                               and e[5].get("node.name") == "velmor_lumo", timeout=15)
        links = []
        if node is not None:
            def link_of_node(e):
                return (e[1] == "pw" and e[2] == "added" and "Link" in e[3] and e not in links
                        and str(node[4]) in (e[5].get("link.input.node"), e[5].get("link.output.node")))
            for _ in range(4):
                link = events.wait_for(mark, link_of_node, timeout=5)
                if link is None:
                    break
                links.append(link)
        phases["device"] = at(links[-1]) if len(links) == 4 else None
    phases["first block"] = at(events.wait_for(mark, lambda e: e[1] == "tone"))
    default_at = confirmed(events, mark, is_server_change, lambda: pactl(env, "get-default-sink").strip() == "TavikStream")
    phases["default"] = None if default_at is None else default_at - started
    moved_at = confirmed(events, mark, is_stream_event, lambda: stream_sink(env, player) == tavik)
    phases["moved"] = None if moved_at is None else moved_at - started
    # Where the main thread's time went until then: on a core, waiting for one, or blocked.
    usage = thread_time(program.pid, time.monotonic() - started)

    # A moment of the processed sound, as a user hears it before quitting.
    end = time.monotonic() + 1.0
    events.wait_for(events.mark(), lambda e: False, timeout=end - time.monotonic())

    mark = events.mark()
    signalled = time.monotonic()
    program.send_signal(15)
    restored_at = confirmed(events, mark, is_server_change, lambda: pactl(env, "get-default-sink").strip() == output)
    back_at = confirmed(events, mark, is_stream_event, lambda: stream_sink(env, player) == real)
    exited.wait(ceiling)
    if not exited.is_set():
        program.kill()
        program.wait()
    log.close()
    quits = {
        "restored": None if restored_at is None else restored_at - signalled,
        "back": None if back_at is None else back_at - signalled,
        "gone": (gone_at[0] - signalled) if gone_at and program.returncode == 0 else None,
    }
    peer_shown = f", compute peer {shown(peer_time).strip()}" if peer else ""
    print(f"  {label}: " + ", ".join(f"{k} {shown(v).strip()}" for k, v in list(phases.items()) + list(quits.items()))
          + peer_shown, file=sys.stderr, flush=True)
    return phases, quits, usage, peer_time


def thread_time(pid, elapsed):
    """The main thread's time since its start (seconds): on a core, runnable but waiting for a
    core, and the rest, blocked (waiting on the servers, the disk or a timer); None once gone."""
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            on_core, waiting = (int(v) / 1e9 for v in f.read().split()[:2])
    except (OSError, ValueError):
        return None
    return {"on a core": on_core, "waiting for a core": waiting, "blocked": max(0.0, elapsed - on_core - waiting)}


# Work that only computes, as a peer of the start: a fresh process with one thread that does
# nothing but arithmetic, about as long as an idle start, run beside the same busy threads.
compute = "import sys\nx = 0\nfor i in range(int(sys.argv[1])):\n    x = (x * 31 + i) & 0xFFFFFFFF\n"
compute_rounds = None


def compute_once(rounds):
    started = time.monotonic()
    subprocess.run([sys.executable, "-S", "-c", compute, str(rounds)], check=True)
    return time.monotonic() - started


def calibrate_compute(seconds=0.25):
    """Rounds that take about `seconds` on this machine while it is idle, the interpreter's own
    start included."""
    probe = 1_000_000
    start = min(compute_once(0) for _ in range(3))
    taken = min(compute_once(probe) for _ in range(3))
    return max(probe, int(probe * (seconds - start) / max(1e-3, taken - start)))


def play_tone(player):
    samples = array.array("f")
    for i in range(48000):
        v = 0.25 * math.sin(2 * math.pi * 1000 * i / 48000)
        samples.extend((v, v))
    data = samples.tobytes()
    try:
        while True:
            player.stdin.write(data)
    except (BrokenPipeError, ValueError, OSError):
        pass


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def shown(v):
    return f"{v * 1000:6.0f}" if v is not None else "   n/a"


def run_kind(kind, display, work):
    server = SoundServer(kind, os.path.join(work, "server-" + kind))
    events = Events()
    helpers = []
    results = {}
    try:
        env = server.program_env(display.name, os.path.join(work, "config-" + kind))
        watch = MapWatch(display.name, events)
        helpers.append(watch)
        subscriber = subprocess.Popen(["pactl", "subscribe"], env=env, stdout=subprocess.PIPE)
        helpers.append(subscriber)
        threading.Thread(target=read_lines, args=(subscriber.stdout, events, pulse_event), daemon=True).start()
        monitor = PipeWireMonitor(env, events) if kind == "pipewire" else None

        # A tone into "TavikStream" (what the program's first block carries to the output) and
        # a player of silence on the default output (the player the start moves).
        tone = subprocess.Popen(["pacat", "-d", "TavikStream"] + fmt, env=env, stdin=subprocess.PIPE)
        helpers.append(tone)
        threading.Thread(target=play_tone, args=(tone,), daemon=True).start()
        player = subprocess.Popen(["pacat"] + fmt + ["/dev/zero"], env=env)
        helpers.append(player)
        recorder = Recorder(env, events)
        helpers.append(recorder.process)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and None in (stream_of_process(env, player.pid), stream_of_process(env, tone.pid)):
            events.wait_for(events.mark(), lambda e: e[1] == "pulse", timeout=0.5)
        stream = stream_of_process(env, player.pid)
        tone_stream = stream_of_process(env, tone.pid)
        if stream is None or tone_stream is None:
            raise RuntimeError(f"the player did not start on {kind}")

        # A first start makes the settings the measured starts share.
        one_start(kind, env, events, work, stream, tone_stream, f"{kind}-first")
        for n in loads:
            busy = Busy(n)
            try:
                # Each start is preceded by the compute peer, so both meet the same moments of the load.
                results[n] = []
                for i in range(runs):
                    results[n].append(one_start(kind, env, events, work, stream, tone_stream, f"{kind}-{n}-{i}", peer=True))
            finally:
                busy.stop()
        if monitor is not None:
            monitor.stop()
    finally:
        stop_processes([h for h in helpers if isinstance(h, subprocess.Popen)])
        for h in helpers:
            if not isinstance(h, subprocess.Popen):
                h.stop()
        server.stop()
    return results


def report(kind, results):
    short = "pulse" if kind == "pulseaudio" else "pipewire"
    print(f"{kind}: start, ms from the process start (median [min-max] of {runs})")
    print("  busy   " + "".join(f"{p:>20s}" for p in start_phases))
    totals = {}
    quits = {}
    peers = {}
    for n, starts in results.items():
        row = f"  {n:4d}   "
        for p in start_phases:
            values = [s[0][p] for s in starts]
            seen = [v for v in values if v is not None]
            rng = f"[{min(seen) * 1000:.0f}-{max(seen) * 1000:.0f}]" if seen else ""
            row += f"{shown(median(values))} {rng:>13s}"
        print(row)
        totals[n] = median([s[0]["moved"] for s in starts])
        peers[n] = median([s[3] for s in starts])
        quits[n] = median([max(s[1]["gone"], s[1]["restored"]) if s[1]["gone"] is not None and s[1]["restored"] is not None
                           else None for s in starts])
    print(f"{kind}: the main thread until the move was seen, ms (median of {runs}); beside it, work that only computes")
    print("  busy   " + "".join(f"{p:>20s}" for p in ("on a core", "waiting for a core", "blocked", "compute peer")))
    for n, starts in results.items():
        usages = [s[2] for s in starts if s[2] is not None]
        row = f"  {n:4d}   " + "".join(f"{shown(median([u[k] for u in usages])):>20s}"
                                       for k in ("on a core", "waiting for a core", "blocked"))
        print(row + f"{shown(peers[n]):>20s}")
    print(f"{kind}: quit, ms from SIGTERM (median [min-max] of {runs})")
    print("  busy   " + "".join(f"{p:>20s}" for p in quit_phases))
    for n, starts in results.items():
        row = f"  {n:4d}   "
        for p in quit_phases:
            values = [s[1][p] for s in starts]
            seen = [v for v in values if v is not None]
            rng = f"[{min(seen) * 1000:.0f}-{max(seen) * 1000:.0f}]" if seen else ""
            row += f"{shown(median(values))} {rng:>13s}"
        print(row)
    missing = sum(1 for starts in results.values() for s in starts for v in list(s[0].values()) + list(s[1].values()) if v is None)
    if missing:
        print(f"  {missing} phases not seen within {ceiling:.0f} s (see the logs)")
    # Against idle: 12 busy threads (the goal's load) as *_loaded, and the highest other load
    # run, where it is not 12 (a run on fewer cores at the same density), as *_loaded_<n>.
    top = max(results) if results else 0
    for n, suffix in ((12, ""), (top, f"_{top}")):
        if 0 not in results or n not in results or n == 0 or (suffix and n == 12):
            continue
        for name, figures in ((f"startup_{short}_loaded{suffix}", totals), (f"quit_{short}_loaded{suffix}", quits),
                              (f"compute_{short}_loaded{suffix}", peers)):
            if figures[0] and figures[n]:
                print(f"ratio {name} = {figures[n] / figures[0]:.2f}")
            else:
                print(f"ratio {name} = n/a")
        # The start's slowing against that of work that only computes, in the same moments.
        if totals[0] and totals[n] and peers[0] and peers[n]:
            print(f"ratio startup_{short}_loaded{suffix}_over_compute = {(totals[n] / totals[0]) / (peers[n] / peers[0]):.2f}")
        print(f"{kind}: median start {shown(totals[n]).strip()} ms and quit {shown(quits[n]).strip()} ms beside {n} busy threads "
              f"(idle: {shown(totals[0]).strip()} ms, {shown(quits[0]).strip()} ms; goal: quit within 500 ms)")


def main():
    work = tempfile.mkdtemp(prefix="velmor-phases-")
    display = Display()
    keep = os.environ.get("START_KEEP")
    try:
        print(f"{len(os.sched_getaffinity(0))} cores for the bench and its busy threads; "
              f"load average {os.getloadavg()[0]:.1f} at the start")
        global compute_rounds
        compute_rounds = calibrate_compute()
        print(f"work that only computes: {compute_rounds} rounds, {compute_once(compute_rounds) * 1000:.0f} ms idle")
        for kind in kinds:
            report(kind, run_kind(kind, display, work))
        print(f"load average {os.getloadavg()[0]:.1f} at the end")
    finally:
        display.stop()
        if keep:
            print(f"logs kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
