"""What the desktop benches read of the program they run: its main window on the display,
whether it has made its device the default output, and the processor time of its process
and threads (from /proc)."""
import os
import re
import subprocess
import time

title = "Velmor Lumo+"


def find_window(env, viewable=True):
    """The main window's id on env's display (a shown one unless viewable is False), or None."""
    listing = subprocess.run(["xdotool", "search", "--name", "^" + re.escape(title) + "$"], env=env,
                             capture_output=True, text=True).stdout
    for wid in listing.split():
        info = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True).stdout
        if "IsViewable" in info or not viewable:
            return wid
    return None


def default_sink(env):
    return subprocess.run(["pactl", "get-default-sink"], env=env, capture_output=True, text=True).stdout.strip()


def wait_until_routed(env, program, timeout=30, step=0.05):
    """The main window's id once it is shown and "TavikStream" is the default output; None if
    the program ends or timeout seconds pass first."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        wid = find_window(env)
        if wid and default_sink(env) == "TavikStream":
            return wid
        if program.poll() is not None:
            return None
        time.sleep(step)
    return None


def cpu_seconds(pid):
    return sum(user_and_system_seconds(pid))


def user_and_system_seconds(pid):
    """Processor time a process has spent so far in its own code and in the kernel on its behalf."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    hz = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / hz, int(fields[12]) / hz


def thread_ticks(pid):
    """Each thread's name and clock ticks of processor time so far, by thread id."""
    ticks = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        ticks[tid] = (name, int(fields[11]) + int(fields[12]))
    return ticks


def cpu_percent(groups, seconds):
    """Percent of one core that each group of processes (a list of pids) took over the same
    next seconds, and the share of each thread of the first group's first process, by name."""
    hz = os.sysconf("SC_CLK_TCK")
    threads_before = thread_ticks(groups[0][0])
    before = [sum(cpu_seconds(p) for p in pids) for pids in groups]
    start = time.monotonic()
    time.sleep(seconds)
    after = [sum(cpu_seconds(p) for p in pids) for pids in groups]
    elapsed = time.monotonic() - start
    threads = {}
    for tid, (name, ticks) in thread_ticks(groups[0][0]).items():
        used = ticks - threads_before.get(tid, (name, 0))[1]
        if used > 0:
            threads[name] = threads.get(name, 0.0) + 100.0 * used / hz / elapsed
    return [100.0 * (a - b) / elapsed for a, b in zip(after, before)], threads


def thread_line(threads):
    return ", ".join(f"{name} {share:.2f}" for name, share in sorted(threads.items(), key=lambda t: -t[1]))
