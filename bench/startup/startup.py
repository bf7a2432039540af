#!/usr/bin/env python3
"""Start-up benchmark of Velmor Lumo+, run by hand (not part of the tests).

Under a private X server and a private sound server (tools/pulse-test-server) it starts the
program with empty settings while a 1 kHz tone plays into "TavikStream", and reports
  - the time from the process start to the main window shown,
  - the time from the process start to the tone arriving at the stand-in real output
    (audio flowing through the chain),
  - the resident memory after 10 s of playback,
  - the CPU the program takes while it plays silence with its window hidden (and shown),
    in percent of one core over 10 s each,
  - the time from a quit request (SIGTERM, and Ctrl+Q in a second run) to the default
    output back on the real output and the process gone.
Targets, checked by hand: under 1 s to the window, under 150 MB resident, at most 2 %
of a core idle with the window hidden, quit under 300 ms.

    python3 bench/startup/startup.py [path to velmor-lumo]   (default build/release/app/velmor-lumo)
"""
import array
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
app = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/release/app/velmor-lumo"))
title = "Velmor Lumo+"


def start_xvfb():
    for n in range(160, 220):
        if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        xvfb = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                return xvfb, f":{n}"
            time.sleep(0.1)
        xvfb.kill()
    sys.exit("could not start Xvfb")


def window_shown(env):
    listing = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True).stdout
    for line in listing.splitlines():
        if f'"{title}"' in line:
            wid = line.split()[0]
            info = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True).stdout
            if "IsViewable" in info:
                return True
    return False


def find_window(env, pid=None):
    listing = subprocess.run(["xdotool", "search", "--name", "^" + re.escape(title) + "$"], env=env, capture_output=True, text=True).stdout
    for wid in listing.split():
        info = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True).stdout
        if "IsViewable" in info:
            return wid
    return None


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_percent(pid, seconds):
    before, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - before) / (time.monotonic() - start)


def default_sink(env):
    return subprocess.run(["pactl", "get-default-sink"], env=env, capture_output=True, text=True).stdout.strip()


def wait_until_routed(env, program, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if find_window(env) and default_sink(env) == "TavikStream":
            return True
        if program.poll() is not None:
            return False
        time.sleep(0.05)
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


def main():
    if not os.access(app, os.X_OK):
        sys.exit(f"no program at {app}: build it with cmake --preset release && cmake --build --preset release --target velmor-lumo")

    work = tempfile.mkdtemp(prefix="velmor-startup-")
    xvfb, display = start_xvfb()
    server_dir = os.path.join(work, "server")
    processes = []
    try:
        out = subprocess.run(["sh", os.path.join(root, "tools/pulse-test-server/start.sh"), server_dir],
                             check=True, capture_output=True, text=True).stdout
        env = dict(os.environ)
        env.update(line.split("=", 1) for line in out.splitlines() if "=" in line)
        env["DISPLAY"] = display
        env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        env["VELMOR_RESOURCES_DIR"] = os.path.join(root, "resources")

        tone = os.path.join(work, "tone.raw")
        samples = array.array("f")
        for i in range(48000 * 40):
            v = 0.25 * math.sin(2 * math.pi * 1000 * i / 48000)
            samples.extend((v, v))
        with open(tone, "wb") as f:
            samples.tofile(f)

        fmt = ["--raw", "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=20"]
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

        # Silence: nothing plays into "TavikStream", the chain runs on.
        player.terminate()
        player.wait(10)
        time.sleep(1)
        shown_cpu = cpu_percent(program.pid, 10)
        wid = find_window(env)
        subprocess.run(["xdotool", "windowunmap", "--sync", wid], env=env)
        time.sleep(1)
        hidden_cpu = cpu_percent(program.pid, 10)

        quit_signal = measure_quit(env, program, lambda: program.send_signal(15))

        second = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "app2.log"), "w"))
        processes.append(second)
        quit_keys = None
        if wait_until_routed(env, second):
            time.sleep(1)
            wid = find_window(env)
            quit_keys = measure_quit(env, second, lambda: subprocess.run(
                ["xdotool", "windowfocus", "--sync", wid, "key", "ctrl+q"], env=env))

        print(f"window shown after   {shown_at * 1000:7.0f} ms   (target < 1000 ms)")
        print(f"audio flowing after  {flowing_at * 1000:7.0f} ms")
        print(f"resident after 10 s  {rss_kb / 1024:7.1f} MB   (target < 150 MB)")
        print(f"CPU playing silence  {shown_cpu:7.2f} % of a core, window shown")
        print(f"CPU playing silence  {hidden_cpu:7.2f} % of a core, window hidden   (target <= 2 %)")
        for name, figure in (("SIGTERM", quit_signal), ("Ctrl+Q", quit_keys)):
            shown = f"{figure * 1000:7.0f} ms" if figure is not None else "    n/a   "
            print(f"quit on {name:8s}     {shown}   (to default restored and process gone; target < 300 ms)")
        jack_lines = [l for l in open(os.path.join(work, "app.log")) if "jack" in l.lower()]
        print(f"JACK lines at start  {len(jack_lines):7d}")
    finally:
        for p in reversed(processes):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        subprocess.run(["sh", os.path.join(root, "tools/pulse-test-server/stop.sh"), server_dir])
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
