#!/usr/bin/env python3
"""Idle CPU of Velmor Lumo+ beside a pass-through peer, run by hand (not part of the tests).

Under a private X server with a window manager (openbox), on a private PulseAudio
(tools/pulse-test-server) and then a private PipeWire (tools/pipewire-test-server), it
starts the program as a user does (first start: empty settings), lets a player play
silence into the default output (which the program has made "TavikStream"), minimises the
window through the window manager and measures, over the same MEASURE_SECONDS (30 by
default), the CPU the program takes and the CPU of the peer that passes the same monitor
to the same output:
  - PulseAudio: parec from "TavikStream.monitor" | pacat to the stand-in output (20 ms each),
  - PipeWire: pw-loopback from "TavikStream" (its monitor) to the stand-in output.
Both run side by side, so both see the same machine. It also measures the program with
the window shown, for comparison, and prints the share of each of the program's threads and
its wake-ups a second (its threads' voluntary context switches, which a loaded machine does
not inflate as it does processor time).
Output ends with
  ratio idle_cpu_pulse = <ours/peer>
  ratio idle_cpu_pipewire = <ours/peer>
Goals: at most 1.3 on PulseAudio, at most 2 on PipeWire (the program's own share of a core on
PipeWire is printed on its own line too). A window's repaint clock sleeps while nothing is to
be repainted, so a minimised window and a docked icon add no repaints of their own; what the
program still does idle is JUCE's timer thread (ten wake-ups a second and JUCE's own timers),
the equaliser's look for a silenced filter once a second, the docked icon's look at its tray
twice a second, and on the audio thread the whole chain on silence once a graph cycle (the
sound stays the same sample for sample). On PipeWire our audio thread's wake-up per cycle costs
what pw-loopback's costs, and that cost varies from run to run and within a run for both, so the
ratio does too. A line splits each side into time in its own code and time in the kernel (from
the clock ticks /proc counts, so a coarse split). On the virtual machines these figures were taken
on, a profile of the minimised program (perf, 60 s) put half its samples in the kernel, mostly
in the eventfd write that wakes the server's thread for the next node, a fifth in the chain and
the rest in libpipewire and libc; our audio thread alone ranged from 0.55 to 8.6 % of a core in
20 s windows of one run, with nothing changed but where the scheduler put the threads.
pw-loopback ranged from 0.47 to 1.79 % in the same way, and the ratio from 0.46 to 3.7 in
seven runs at load 0 to 0.6 (1.05 to 2.2 in seven earlier runs at loads 6 to 17).
With IDLE_TRAY=trayer (or tint2) a system tray runs on the display before the program
starts, so the program's status icon docks in it and is measured with it; the ratio lines
are then named idle_cpu_pulse_tray and idle_cpu_pipewire_tray.

    python3 bench/idle/idle_cpu.py [path to velmor-lumo]   (default build/release/app/velmor-lumo)
    IDLE_SERVERS=pulseaudio python3 bench/idle/idle_cpu.py  (one server only)
    IDLE_TRAY=trayer python3 bench/idle/idle_cpu.py        (with a system tray and the icon)
    IDLE_PULSE_MEMFD=no ...   (PulseAudio without memfd, as the tests run it: every recorded
                               piece then costs its client a map and an unmap)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from desktop_figures import cpu_percent, thread_line, user_and_system_seconds, wait_until_routed  # noqa: E402
from private_desktop import Display, SoundServer, program_path, stop_processes  # noqa: E402
app = program_path(sys.argv)
measure_seconds = float(os.environ.get("MEASURE_SECONDS", "30"))
servers = os.environ.get("IDLE_SERVERS", "pulseaudio pipewire").split()
tray = os.environ.get("IDLE_TRAY", "")
tray_commands = {
    "trayer": ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28",
               "--SetDockType", "false", "--SetPartialStrut", "false"],
    "tint2": ["tint2"],
}
icon_title = "Velmor Lumo+ status icon"
# PulseAudio runs with memfd, as on a desktop (the tests' server runs without it).
pulse_memfd = os.environ.get("IDLE_PULSE_MEMFD", "yes")
peer_format = ["--raw", "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=20"]
# The player of silence asks for what a desktop player asks for.
player_format = ["--raw", "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=100"]


def icon_docked(env):
    """Whether the status icon is shown inside a tray (not a child of the root window)."""
    listing = subprocess.run(["xdotool", "search", "--name", "^" + re.escape(icon_title) + "$"], env=env,
                             capture_output=True, text=True).stdout
    for wid in listing.split():
        tree = subprocess.run(["xwininfo", "-id", wid, "-children"], env=env, capture_output=True, text=True).stdout
        parent = [line for line in tree.splitlines() if "Parent window id:" in line]
        state = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True).stdout
        if "IsViewable" in state and parent and "(the root window)" not in parent[0]:
            return True
    return False


def sleeps(pid):
    """How often the process's threads have gone to sleep so far (their voluntary context
    switches): each sleep ends in a wake-up, and unlike processor time the count does not grow
    with the machine's load."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches"))
        except OSError:
            continue
    return total


def iconic(env, wid):
    state = subprocess.run(["xprop", "-id", wid, "WM_STATE"], env=env, capture_output=True, text=True).stdout
    return "Iconic" in state


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def run(kind, display, work):
    """(ours shown, ours minimised, peer, threads minimised) in percent of a core, the load
    average and our wake-ups a second minimised."""
    server = SoundServer(kind, os.path.join(work, kind), memfd=pulse_memfd)
    env = server.program_env(display, os.path.join(work, "config-" + kind))
    processes = []
    try:
        program = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(work, f"{kind}.log"), "w"))
        processes.append(program)
        wid = wait_until_routed(env, program, step=0.1)
        if wid is None:
            sys.exit(f"the program did not come up on {kind}: see {work}/{kind}.log")
        if tray:
            end = time.monotonic() + 20
            while not icon_docked(env) and time.monotonic() < end:
                time.sleep(0.2)
            if not icon_docked(env):
                sys.exit(f"the status icon did not dock in {tray} on {kind}: see {work}/{kind}.log")

        # A player plays silence to the default output, as a desktop does with nothing to play.
        processes.append(subprocess.Popen(["pacat"] + player_format + ["/dev/zero"], env=env))
        if kind == "pulseaudio":
            capture = subprocess.Popen(["parec", "-d", "TavikStream.monitor"] + peer_format, env=env, stdout=subprocess.PIPE)
            playback = subprocess.Popen(["pacat", "-d", "velmor_test_output"] + peer_format, env=env, stdin=capture.stdout)
            capture.stdout.close()
            peers = [capture, playback]
        else:
            peers = [subprocess.Popen(["pw-loopback", "-C", "TavikStream", "--capture-props=stream.capture.sink=true",
                                       "-P", "velmor_test_output"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
        processes += peers
        time.sleep(3)

        (shown, _), _ = cpu_percent([[program.pid], [p.pid for p in peers]], min(measure_seconds, 10))
        subprocess.run(["xdotool", "windowminimize", "--sync", wid], env=env, timeout=10)
        if not iconic(env, wid):
            sys.exit(f"the window manager did not minimise the window on {kind}")
        time.sleep(2)
        load = load_average()
        groups = [[program.pid], [p.pid for p in peers]]
        split_before = [[user_and_system_seconds(p) for p in pids] for pids in groups]
        sleeps_before, start = sleeps(program.pid), time.monotonic()
        (hidden, peer), threads = cpu_percent(groups, measure_seconds)
        elapsed = time.monotonic() - start
        wakeups = (sleeps(program.pid) - sleeps_before) / elapsed
        split_after = [[user_and_system_seconds(p) for p in pids] for pids in groups]
        split = [tuple(100.0 * sum(a[k] - b[k] for a, b in zip(after, before)) / elapsed for k in (0, 1))
                 for after, before in zip(split_after, split_before)]
        if program.poll() is not None:
            sys.exit(f"the program ended during the measurement on {kind}: see {work}/{kind}.log")
        return shown, hidden, peer, threads, load, wakeups, split
    finally:
        stop_processes(processes)
        server.stop()


def main():
    if tray and tray not in tray_commands:
        sys.exit(f"IDLE_TRAY names {tray!r}; known trays: {', '.join(tray_commands)}")
    work = tempfile.mkdtemp(prefix="velmor-idle-")
    display = Display(home=work)
    trays = []
    results = {}
    try:
        if tray:
            trays.append(subprocess.Popen(tray_commands[tray], env=dict(os.environ, DISPLAY=display.name, HOME=work),
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            time.sleep(1)
        for kind in servers:
            results[kind] = run(kind, display.name, work)
    finally:
        stop_processes(trays)
        display.stop()
        shutil.rmtree(work, ignore_errors=True)

    peer_name = {"pulseaudio": "parec | pacat", "pipewire": "pw-loopback"}
    for kind, (shown, hidden, peer, threads, load, wakeups, split) in results.items():
        server = f"pulseaudio (memfd {pulse_memfd})" if kind == "pulseaudio" else kind
        if tray:
            server += f", status icon in {tray}"
        print(f"{server}: ours shown {shown:5.2f} %, minimised {hidden:5.2f} % of a core; "
              f"{peer_name[kind]} {peer:5.2f} %; over {measure_seconds:.0f} s, load average {load}")
        print(f"  our threads, minimised: {thread_line(threads)}; {wakeups:.0f} wake-ups a second")
        print(f"  in user code and in the kernel, minimised: ours {split[0][0]:.2f} % + {split[0][1]:.2f} %, "
              f"{peer_name[kind]} {split[1][0]:.2f} % + {split[1][1]:.2f} %")
    if "pipewire" in results:
        print(f"idle CPU on PipeWire, minimised: {results['pipewire'][1]:.2f} % of a core")
    goals = {"pulseaudio": 1.3, "pipewire": 2.0}
    for kind, name in (("pulseaudio", "idle_cpu_pulse"), ("pipewire", "idle_cpu_pipewire")):
        name += "_tray" if tray else ""
        if kind in results:
            _, hidden, peer, _, _, _, _ = results[kind]
            print(f"goal {name} <= {goals[kind]}")
            print(f"ratio {name} = {hidden / peer:.2f}" if peer > 0 else f"ratio {name} = n/a")


if __name__ == "__main__":
    main()
