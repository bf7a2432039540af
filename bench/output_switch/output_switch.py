#!/usr/bin/env python3
"""Output-change benchmark of Velmor Lumo+, run by hand (not part of the tests).

On PulseAudio and on PipeWire in one run, each under a private X server and sound server, the
program plays a 1 kHz tone that a sine source plays into "TavikStream"; beside the stand-in
output are two null sinks with one description ("USB Headset"). The desktop then picks one
headset and the other in turn as the default output (the program follows it, through the
same output switch as the status icon, the settings page and the phone), while LOAD busy
loops (default 8) run beside the machine's own work. For each change it splits the time from
the pick to the tone on the picked output's monitor into the program's phases, from the lines
it writes to standard error (stamped here as they arrive):
  - before the switch: the server's event reaches the routing, which decides;
  - device list: the device type's list brought up to date;
  - open, to the streams connected (PulseAudio: the audio thread's line, written once both
    streams are ready) and the rest of the open (the start);
  - first sound: from the end of the open to the tone on the monitor (the first write and
    what the sink and the recorder hold).
It prints the median of each phase per server with the load average over the changes, and
compares the two servers: `ratio pulse_output_change = <PulseAudio/PipeWire>` (the peer is
the same program on PipeWire, whose changes were heard in under a second).

    python3 bench/output_switch/output_switch.py [path to velmor-lumo] [changes per server]
    LOAD=12 python3 bench/output_switch/output_switch.py build/test/app/velmor-lumo
"""
import array
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from desktop_figures import wait_until_routed  # noqa: E402
from private_desktop import Display, SoundServer, program_path, stop_processes  # noqa: E402

app = program_path(sys.argv)
changes = int(sys.argv[2]) if len(sys.argv) > 2 else 6
kinds = os.environ.get("SERVERS", "pulseaudio pipewire").split()
load = int(os.environ.get("LOAD", "8"))
rate = 48000
fmt = ["--raw", "--format=float32le", f"--rate={rate}", "--channels=2"]
heads = ["twin_a", "twin_b"]


class StampedLines:
    """The program's standard error, line by line, each with the time it arrived."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for raw in iter(stream.readline, b""):
            with self.lock:
                self.lines.append((time.monotonic(), raw.decode(errors="replace").rstrip("\n")))

    def since(self, t):
        with self.lock:
            return [(s, line) for s, line in self.lines if s >= t]


class ToneWatch:
    """Records a sink's monitor in 10 ms pieces; knows when the tone first showed after a time."""

    def __init__(self, env, sink):
        self.loud = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(["parec", "-d", sink + ".monitor", "--latency-msec=10"] + fmt, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        piece = rate // 100 * 8
        while True:
            data = self.process.stdout.read(piece)
            if not data:
                return
            samples = array.array("f", data[: len(data) // 4 * 4])
            rms = math.sqrt(sum(x * x for x in samples) / max(1, len(samples)))
            with self.lock:
                self.loud.append((time.monotonic(), rms > 0.05))

    def first_tone_after(self, t):
        with self.lock:
            for s, loud in self.loud:
                if s >= t and loud:
                    return s
        return None

    def quiet_since(self, t):
        with self.lock:
            return not any(loud for s, loud in self.loud if s >= t)


def busy_loops(n):
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(n)]


def measure(kind, folder):
    display = Display()
    server = SoundServer(kind, os.path.join(folder, kind))
    processes, loops = [], []
    phases = {"before the switch": [], "device list": [], "open: streams connected": [], "open: the rest": [],
              "first sound": [], "total": []}
    loads = []
    try:
        env = server.program_env(display.name, os.path.join(folder, kind + "-config"))
        for head in heads:
            subprocess.run(["pactl", "load-module", "module-null-sink", f"sink_name={head}", f"rate={rate}",
                            "sink_properties='device.description=\"USB Headset\"'"], env=env, check=True,
                           capture_output=True)
        program = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        processes.append(program)
        log = StampedLines(program.stderr)
        if wait_until_routed(env, program, timeout=120) is None:
            sys.exit(f"{kind}: the program did not route the default output through TavikStream")
        # The tone comes from a sine source through a loopback that stays on "TavikStream": a
        # player's stream would be moved along with the default output by PulseAudio, and its
        # tone heard on the picked output straight away. PipeWire's pulse layer has no sine
        # source; a player there is told not to move.
        sine = subprocess.run(["pactl", "load-module", "module-sine-source", "source_name=bench_tone", f"rate={rate}",
                               "frequency=1000"], env=env, capture_output=True)
        if sine.returncode == 0:
            subprocess.run(["pactl", "load-module", "module-loopback", "source=bench_tone", "sink=TavikStream",
                            "sink_dont_move=true", "source_dont_move=true", "latency_msec=20"],
                           env=env, check=True, capture_output=True)
        else:
            tone = os.path.join(folder, "tone.raw")
            if not os.path.exists(tone):
                samples = array.array("f", (0.25 * math.sin(2 * math.pi * 1000 * (i // 2) / rate) for i in range(2 * rate * 300)))
                with open(tone, "wb") as f:
                    samples.tofile(f)
            processes.append(subprocess.Popen(["pacat", "-d", "TavikStream", "--property=node.dont-reconnect=true"]
                                              + fmt + [tone], env=env))
        watches = {head: ToneWatch(env, head) for head in heads}
        processes.extend(w.process for w in watches.values())
        loops = busy_loops(load)
        time.sleep(5)

        for n in range(changes):
            head = heads[n % 2]
            other = heads[1 - n % 2]
            picked = time.monotonic()
            subprocess.run(["pactl", "set-default-sink", head], env=env, check=True)
            # The program's sound comes only after its open; a server that moves the
            # applications' streams along with the default plays them there for a moment first.
            switch, connected, heard = None, None, None
            end = picked + 30
            while heard is None and time.monotonic() < end:
                time.sleep(0.05)
                for s, line in log.since(picked):
                    m = re.search(r"output switch to (.*): device list (\d+) ms, open (\d+) ms", line)
                    if m and switch is None and m.group(1).endswith(f"({head})"):
                        switch = (s, int(m.group(2)) / 1000, int(m.group(3)) / 1000)
                    if "PulseAudio audio thread" in line and connected is None:
                        connected = s
                if switch is not None:
                    heard = watches[head].first_tone_after(switch[0])
            loads.append(os.getloadavg()[0])
            if heard is None:
                print(f"{kind}: change {n + 1} to {head}: " + ("no tone" if switch else "no switch") + " within 30 s; the log:")
                for s, line in log.since(picked - 1):
                    print(f"    {s - picked:+.2f} s {line}")
                continue
            opened, listing, opening = switch
            list_start = opened - opening - listing
            phases["before the switch"].append(list_start - picked)
            phases["device list"].append(listing)
            if connected is not None and opened - opening <= connected <= opened + 0.05:
                phases["open: streams connected"].append(connected - (opened - opening))
                phases["open: the rest"].append(opened - connected)
            else:
                phases["open: streams connected"].append(opening)
                phases["open: the rest"].append(0.0)
            phases["first sound"].append(heard - opened)
            phases["total"].append(heard - picked)
            print(f"{kind}: change {n + 1} to {head}: " + ", ".join(f"{k} {v[-1]:.2f} s" for k, v in phases.items())
                  + f", load {loads[-1]:.1f}", flush=True)
            # The other headset falls silent, then the next change starts from rest.
            time.sleep(2)
            if not watches[other].quiet_since(time.monotonic() - 1):
                print(f"{kind}: the tone still plays on {other} after the change to {head}")
    finally:
        stop_processes(loops)
        for p in processes:
            if p.poll() is None:
                p.terminate()
        stop_processes([p for p in processes if p.poll() is None])
        server.stop()
        display.stop()
    return phases, loads


def main():
    with tempfile.TemporaryDirectory(prefix="velmor-output-switch-") as folder:
        results = {kind: measure(kind, folder) for kind in kinds}
    for kind, (phases, loads) in results.items():
        if not phases["total"]:
            continue
        print(f"{kind}: medians over {len(phases['total'])} changes at load {min(loads):.0f}-{max(loads):.0f} "
              f"({load} busy loops beside the machine's own work): "
              + ", ".join(f"{k} {statistics.median(v):.2f} s" for k, v in phases.items()))
    if "pulseaudio" in results and "pipewire" in results and results["pulseaudio"][0]["total"] and results["pipewire"][0]["total"]:
        pulse, pipewire = results["pulseaudio"][0]["total"], results["pipewire"][0]["total"]
        print(f"ratio pulse_output_change = {statistics.median(pulse) / statistics.median(pipewire):.2f}")


if __name__ == "__main__":
    main()
