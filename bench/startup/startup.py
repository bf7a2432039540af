#!/usr/bin/env python3
"""Start-up benchmark of Velmor Lumo+, run by hand (not part of the tests).

Under a private X server and a private sound server (tools/pulse-test-server) it starts the
program with empty settings while a 1 kHz tone plays into "TavikStream", and reports
  - the time from the process start to the main window shown,
  - the time from the process start to the tone arriving at the stand-in real output
    (audio flowing through the chain),
  - the resident memory after 10 s of playback,
  - the CPU the program takes while a player plays a tone, then silence, into
    "TavikStream" with its window shown, and silence with the window minimised (as a window
    manager minimises: WM_STATE iconic, then unmapped), in percent of one core over
    MEASURE_SECONDS (20 by default) each, with the share of each of its threads,
  - the time from a quit request (SIGTERM; Ctrl+Q in a second run, after a minimise and a
    restore) to the default output back on the real output and the process gone,
  - on PulseAudio and on PipeWire (tools/pipewire-test-server), the longest gap in a tone
    that already plays to the default output when the program starts (a first start), as
    recorded from the real output's monitor through the start and 3 s beyond.
Peers in the same run: the CPU of a plain pass-through client pair (parec from the
monitor of "TavikStream" into pacat to the real output, 20 ms each) over the same time,
and the quit time of a minimal client that routes the default output to "TavikStream",
plays, and on SIGTERM puts the default back and ends. Each comparison ends with
`ratio <name> = <ours/peer>`.
Targets, checked by hand: under 1 s to the window, under 150 MB resident, at most 2 %
of a core with the window minimised while silence plays, quit under 300 ms, a gap at the
start of at most 100 ms.

    python3 bench/startup/startup.py [path to velmor-lumo]   (default build/release/app/velmor-lumo)
"""
import array
import ctypes
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from desktop_figures import cpu_percent, default_sink, find_window, thread_line, title, wait_until_routed  # noqa: E402
from private_desktop import Display, SoundServer, program_path, stop_processes  # noqa: E402
app = program_path(sys.argv)
measure_seconds = float(os.environ.get("MEASURE_SECONDS", "20"))
fmt = ["--raw", "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=20"]


class X11:
    """Just enough of Xlib to stand in for a window manager's minimise and restore."""

    def __init__(self):
        x = ctypes.cdll.LoadLibrary("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        x.XUnmapWindow.argtypes = x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = None

    def open(self, display_name):
        self.display = self.x.XOpenDisplay(display_name.encode())
        if not self.display:
            sys.exit("cannot open the X display")
        # A desktop has these atoms before any program starts; JUCE reads no minimised
        # state without WM_STATE. The open connection keeps them.
        for name in (b"WM_STATE", b"WM_CHANGE_STATE", b"WM_PROTOCOLS", b"WM_DELETE_WINDOW", b"_NET_WM_STATE"):
            self.x.XInternAtom(self.display, name, 0)
        self.x.XSync(self.display, 0)

    def set_minimised(self, wid, minimised):
        state = self.x.XInternAtom(self.display, b"WM_STATE", 0)
        data = (ctypes.c_long * 2)(3 if minimised else 1, 0)   # IconicState, NormalState
        self.x.XChangeProperty(self.display, int(wid), state, state, 32, 0, data, 2)
        (self.x.XUnmapWindow if minimised else self.x.XMapWindow)(self.display, int(wid))
        self.x.XSync(self.display, 0)

    def close(self):
        if self.display:
            self.x.XCloseDisplay(self.display)


def window_shown(env):
    listing = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True).stdout
    for line in listing.splitlines():
        if f'"{title}"' in line:
            wid = line.split()[0]
            info = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True).stdout
            if "IsViewable" in info:
                return True
    return False


def measure_quit(env, program, request):
    """Seconds from the request to the default output restored and the process gone."""
    started = time.monotonic()
    request()
    gone = restored = None
    while (gone is None or restored is None) and time.monotonic() - started < 10:
        if gone is None and program.poll() is not None:
            gone = time.monotonic()
        if restored is None and default_sink(env) == "velmor_test_output":
            restored = time.monotonic()
        time.sleep(0.002)
    if gone is None or restored is None:
        return None
    return max(gone, restored) - started


def peer_quit(env):
    """A minimal client's quit: it routes the default output to "TavikStream" and plays;
    on SIGTERM it puts the default back and ends."""
    script = ("trap 'kill $player; pactl set-default-sink velmor_test_output; exit 0' TERM; "
              "pactl set-default-sink TavikStream; "
              "pacat -d TavikStream " + " ".join(fmt) + " /dev/zero & player=$!; "
              "echo ready; wait $player")
    peer = subprocess.Popen(["sh", "-c", script], env=env, stdout=subprocess.PIPE)
    peer.stdout.readline()
    time.sleep(1)
    figure = measure_quit(env, peer, lambda: peer.send_signal(15))
    if peer.poll() is None:
        peer.kill()
    peer.wait()
    subprocess.run(["pactl", "set-default-sink", "velmor_test_output"], env=env)
    return figure


def tone_windows(data):
    """For each 10 ms window of a stereo float recording: whether the tone is there (above
    half its level)."""
    samples = array.array("f")
    samples.frombytes(data[: len(data) // 8 * 8])
    window = 480
    present = []
    for start in range(0, len(samples) // 2 - window + 1, window):
        chunk = samples[2 * start: 2 * (start + window): 2]
        present.append(math.sqrt(sum(v * v for v in chunk) / window) > 0.5 * 0.25 / math.sqrt(2))
    return present


def longest_gap_ms(data, from_byte=0):
    """The longest stretch without the tone from the given point of the recording on, in
    milliseconds."""
    present = tone_windows(data)[from_byte // (480 * 8):]
    gap = longest = 0
    for tone in present:
        gap = 0 if tone else gap + 1
        longest = max(longest, gap)
    return None if not any(present) else 10.0 * longest


def start_gap(kind, display, tone, work):
    """The longest gap, in ms, in a tone that plays to the default output while the program
    starts (a first start) on a private server of the kind, from the real output's monitor."""
    server = SoundServer(kind, os.path.join(work, "gap-" + kind))
    env = server.program_env(display, os.path.join(work, "config-gap-" + kind))
    processes = []
    try:
        recorder = subprocess.Popen(["parec", "-d", "velmor_test_output.monitor"] + fmt, env=env, stdout=subprocess.PIPE)
        player = subprocess.Popen(["pacat"] + fmt + [tone], env=env)
        processes += [recorder, player]
        os.set_blocking(recorder.stdout.fileno(), False)
        data = bytearray()

        def record(seconds):
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                chunk = recorder.stdout.read(65536)
                if chunk:
                    data.extend(chunk)
                time.sleep(0.01)

        # The player plays steadily before the program starts (its own start may stutter on
        # a busy machine): half a second of the tone without a break.
        end = time.monotonic() + 15
        while time.monotonic() < end and not (len(data) > 48000 * 8 and all(tone_windows(bytes(data[-24000 * 8:])))):
            record(0.1)
        record(1.0)
        started_at = len(data)
        program = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, f"gap-{kind}.log"), "w"))
        processes.append(program)
        end = time.monotonic() + 30
        while time.monotonic() < end and not (default_sink(env) == "TavikStream" and find_window(env)):
            record(0.05)
        record(3.0)
        program.send_signal(15)
        program.wait(10)
        return longest_gap_ms(bytes(data), started_at)
    finally:
        stop_processes(processes)
        server.stop()


def ratio(name, ours, peer):
    if ours is None or not peer:
        print(f"ratio {name} = n/a")
    else:
        print(f"ratio {name} = {ours / peer:.2f}")


def main():
    work = tempfile.mkdtemp(prefix="velmor-startup-")
    display = Display()
    x11 = X11()
    x11.open(display.name)
    server = None
    processes = []
    try:
        server = SoundServer("pulseaudio", os.path.join(work, "server"))
        env = server.program_env(display.name, os.path.join(work, "config"))

        tone = os.path.join(work, "tone.raw")
        samples = array.array("f")
        for i in range(48000 * 40):
            v = 0.25 * math.sin(2 * math.pi * 1000 * i / 48000)
            samples.extend((v, v))
        with open(tone, "wb") as f:
            samples.tofile(f)

        recorder = subprocess.Popen(["parec", "-d", "velmor_test_output.monitor"] + fmt, env=env, stdout=subprocess.PIPE)
        player = subprocess.Popen(["pacat", "-d", "TavikStream"] + fmt + [tone], env=env)
        processes += [recorder, player]
        time.sleep(0.5)

        started = time.monotonic()
        program = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "app.log"), "w"))
        processes.append(program)

        shown_at = flowing_at = None
        os.set_blocking(recorder.stdout.fileno(), False)
        while (shown_at is None or flowing_at is None) and time.monotonic() - started < 30:
            if shown_at is None and window_shown(env):
                shown_at = time.monotonic() - started
            chunk = recorder.stdout.read(65536)
            if chunk and flowing_at is None:
                block = array.array("f")
                block.frombytes(chunk[: len(chunk) // 4 * 4])
                if block and max(abs(v) for v in block) > 0.05:
                    flowing_at = time.monotonic() - started
            time.sleep(0.005)

        if shown_at is None or flowing_at is None:
            sys.exit(f"the program did not come up: see {work}/app.log")

        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            recorder.stdout.read(65536)
            time.sleep(0.05)

        with open(f"/proc/{program.pid}/status") as f:
            rss_kb = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))

        (tone_cpu,), _ = cpu_percent([[program.pid]], min(measure_seconds, 10))

        # Silence: a player plays zeros into "TavikStream"; the chain runs on.
        player.terminate()
        player.wait(10)
        silence = subprocess.Popen(["pacat", "-d", "TavikStream"] + fmt + ["/dev/zero"], env=env)
        processes.append(silence)
        time.sleep(1)
        (shown_cpu,), shown_threads = cpu_percent([[program.pid]], measure_seconds)
        wid = find_window(env)
        x11.set_minimised(wid, True)
        time.sleep(1)
        (hidden_cpu,), hidden_threads = cpu_percent([[program.pid]], measure_seconds)

        # The peer: a plain pass-through pair of clients over the same servers.
        capture = subprocess.Popen(["parec", "-d", "TavikStream.monitor"] + fmt, env=env, stdout=subprocess.PIPE)
        playback = subprocess.Popen(["pacat", "-d", "velmor_test_output"] + fmt, env=env, stdin=capture.stdout)
        capture.stdout.close()
        processes += [capture, playback]
        time.sleep(1)
        (peer_cpu,), _ = cpu_percent([[capture.pid, playback.pid]], measure_seconds)
        playback.terminate()
        capture.terminate()

        quit_signal = measure_quit(env, program, lambda: program.send_signal(15))

        second = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "app2.log"), "w"))
        processes.append(second)
        quit_keys = None
        if wait_until_routed(env, second):
            time.sleep(1)
            wid = find_window(env)
            x11.set_minimised(wid, True)
            time.sleep(1)
            x11.set_minimised(wid, False)
            time.sleep(1)
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env)
            quit_keys = measure_quit(env, second, lambda: subprocess.run(["xdotool", "key", "ctrl+q"], env=env))

        quit_peer = peer_quit(env)
        stop_processes(processes)
        server.stop()
        gaps = {kind: start_gap(kind, display.name, tone, work) for kind in ("pulseaudio", "pipewire")}

        print(f"window shown after   {shown_at * 1000:7.0f} ms   (target < 1000 ms)")
        print(f"audio flowing after  {flowing_at * 1000:7.0f} ms")
        print(f"resident after 10 s  {rss_kb / 1024:7.1f} MB   (target < 150 MB)")
        print(f"CPU playing a tone   {tone_cpu:7.2f} % of a core, window shown")
        print(f"CPU playing silence  {shown_cpu:7.2f} % of a core, window shown      ({thread_line(shown_threads)})")
        print(f"CPU playing silence  {hidden_cpu:7.2f} % of a core, window minimised  ({thread_line(hidden_threads)})   (target <= 2 %)")
        print(f"peer pass-through    {peer_cpu:7.2f} % of a core (parec | pacat)")
        for name, figure in (("SIGTERM", quit_signal), ("Ctrl+Q", quit_keys), ("peer", quit_peer)):
            shown = f"{figure * 1000:7.0f} ms" if figure is not None else "    n/a   "
            print(f"quit on {name:8s}     {shown}   (to default restored and process gone; target < 300 ms)")
        for kind, gap in gaps.items():
            shown = f"{gap:7.0f} ms" if gap is not None else "    n/a   "
            print(f"gap at start         {shown}   (a tone already playing, {kind}; target <= 100 ms)")
        jack_lines = [l for l in open(os.path.join(work, "app.log")) if "jack" in l.lower()]
        print(f"JACK lines at start  {len(jack_lines):7d}")
        ratio("cpu_silence_minimised_vs_passthrough", hidden_cpu, peer_cpu)
        ratio("cpu_silence_shown_vs_passthrough", shown_cpu, peer_cpu)
        ratio("quit_sigterm_vs_minimal_client", quit_signal, quit_peer)
        ratio("quit_ctrl_q_vs_minimal_client", quit_keys, quit_peer)
    finally:
        stop_processes(processes)
        if server is not None:
            server.stop()
        x11.close()
        display.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
