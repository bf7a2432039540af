"""The private desktop a desktop bench runs the program on: an X server of its own (with a
window manager where one is asked for), a private sound server started and stopped by the
tests' own scripts (tools/pulse-test-server, tools/pipewire-test-server), the program's
environment on them, and the ending of what a bench started."""
import os
import subprocess
import sys
import time

root = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


def program_path(argv):
    """The program a bench runs: its first argument, or the release build's."""
    app = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(root, "build/release/app/velmor-lumo"))
    if not os.access(app, os.X_OK):
        sys.exit(f"no program at {app}: build it with cmake --preset release && "
                 "cmake --build --preset release --target velmor-lumo")
    return app


class Display:
    """An Xvfb on the first free display from :160 on; with a window manager (openbox, its
    HOME in home) where home is given."""

    def __init__(self, home=None):
        self.xvfb = self.wm = None
        for n in range(160, 220):
            if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
                continue
            xvfb = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(50):
                if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                    self.xvfb, self.name = xvfb, f":{n}"
                    break
                time.sleep(0.1)
            if self.xvfb:
                break
            xvfb.kill()
            xvfb.wait()
        else:
            sys.exit("could not start Xvfb")
        if home is not None:
            self.wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=self.name, HOME=home),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1)

    def stop(self):
        stop_processes([p for p in (self.xvfb, self.wm) if p])


class SoundServer:
    """A private PulseAudio ("pulseaudio") or PipeWire ("pipewire") in folder, with the null
    sinks "TavikStream" and "velmor_test_output" (the default). memfd ("yes" or "no") sets
    PulseAudio's; by default the caller's VELMOR_PULSE_MEMFD, else the tests' (off)."""

    def __init__(self, kind, folder, memfd=None):
        self.tools = os.path.join(root, "tools", "pulse-test-server" if kind == "pulseaudio" else "pipewire-test-server")
        self.folder = folder
        env = dict(os.environ) if memfd is None else dict(os.environ, VELMOR_PULSE_MEMFD=memfd)
        out = subprocess.run(["sh", os.path.join(self.tools, "start.sh"), folder], check=True,
                             capture_output=True, text=True, env=env).stdout
        self.env = dict(os.environ)
        self.env.update(line.split("=", 1) for line in out.splitlines() if "=" in line)

    def program_env(self, display, config):
        """The environment of the program and its peers: this server, the display, the
        program's settings in config (empty at first: a first start) and its resources."""
        return dict(self.env, DISPLAY=display, XDG_CONFIG_HOME=config,
                    VELMOR_RESOURCES_DIR=os.path.join(root, "resources"))

    def stop(self):
        if self.folder is not None:
            subprocess.run(["sh", os.path.join(self.tools, "stop.sh"), self.folder])
            self.folder = None


def stop_processes(processes):
    """Ends the processes, the last started first: asks, waits up to 10 s each, then kills."""
    for p in reversed(processes):
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
