"""What the desktop benches read of the program they run: its main window on the display,
and the processor time of its process and threads (from /proc)."""
import os
import re
import subprocess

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


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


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


def thread_line(threads):
    return ", ".join(f"{name} {share:.2f}" for name, share in sorted(threads.items(), key=lambda t: -t[1]))
