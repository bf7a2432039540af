#!/usr/bin/env python3
"""Sound quality of the PulseAudio path, run by hand (not part of the tests).

On a private PulseAudio server (tools/pulse-test-server) a multitone (one sine per third of
an octave from 50 Hz to 20 kHz, each at -34 dBFS) plays into "TavikStream" while the
monitors of "TavikStream" (what goes in) and of the stand-in real output (what comes out)
are recorded, for SECONDS (60 by default) each through
  - module-loopback between the two (latency_msec=5, its lowest clean setting), the peer,
  - the program, started as a user starts it (first start, default settings).
Reported for each: the level of every tone out against in (frequency response, dB), and
the pitch of the output against the input, once a second, from the frequency of the 9973 Hz
tone (the spread and the largest step from one second to the next, ppm). Ends with
`ratio pulse_quality_<name> = <ours/peer>` lines for the 20 kHz loss and the pitch spread.

    /usr/bin/python3 bench/pulse_quality/quality.py [path to velmor-lumo]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from desktop_figures import default_sink  # noqa: E402
from private_desktop import Display, SoundServer, program_path  # noqa: E402
app = program_path(sys.argv)
seconds = int(os.environ.get("SECONDS_EACH", "60"))
rate = 48000
fmt = ["--raw", "--format=float32le", f"--rate={rate}", "--channels=2", "--latency-msec=20"]
# Whole hertz: every tone is a whole number of periods in a one-second window.
tones = sorted(set(int(round(50 * 2 ** (k / 3))) for k in range(29)) | {9973, 20000})
tones = [f for f in tones if f <= 20000]
pitch_tone = 9973


def make_signal(path, length):
    t = np.arange(length * rate) / rate
    phases = np.random.default_rng(1).uniform(0, 2 * np.pi, len(tones))
    x = sum(0.02 * np.sin(2 * np.pi * f * t + p) for f, p in zip(tones, phases)).astype(np.float32)
    np.repeat(x[:, None], 2, axis=1).tofile(path)


def record(env, source, path):
    return subprocess.Popen(["parec", "-d", source] + fmt + [path], env=env)


def analyse(path):
    """Per one-second window: each tone's amplitude (the energy of the bins around it, so a
    pitch offset, which moves a tone off its bin, does not read as a loss) and the pitch
    tone's frequency (the peak, interpolated)."""
    x = np.fromfile(path, dtype=np.float32).reshape(-1, 2)[:, 0]
    # Skip the first second and start where the signal is.
    start = int(np.argmax(np.abs(x) > 0.01)) + rate
    windows = (len(x) - start) // rate - 1
    amps, freqs = [], []
    n = np.arange(rate)
    hann = 0.5 - 0.5 * np.cos(2 * np.pi * (n + 0.5) / rate)
    for w in range(max(0, windows)):
        spec = np.fft.rfft(x[start + w * rate: start + (w + 1) * rate] * hann)
        power = np.abs(spec) ** 2
        # Within 1000 ppm of each tone, and at least the window's own main lobe.
        amps.append([np.sqrt(power[f - max(3, f // 1000): f + max(3, f // 1000) + 1].sum()) for f in tones])
        lo = pitch_tone - 20
        k = lo + int(np.argmax(power[lo: pitch_tone + 21]))
        a, b, c = np.log(power[k - 1: k + 2] + 1e-30)
        freqs.append(k + 0.5 * (a - c) / (a - 2 * b + c))
    return np.array(amps), np.array(freqs)


def pitch_track(freqs):
    """ppm, once a second: the pitch tone's frequency against the one played."""
    return (freqs / pitch_tone - 1.0) * 1e6


def run(env, work, name, start_path):
    signal = os.path.join(work, "signal.raw")
    rec_in, rec_out = os.path.join(work, name + "-in.raw"), os.path.join(work, name + "-out.raw")
    stop_path = start_path(env)
    try:
        time.sleep(3)
        recorders = [record(env, "TavikStream.monitor", rec_in), record(env, "velmor_test_output.monitor", rec_out)]
        time.sleep(0.5)
        player = subprocess.Popen(["pacat", "-d", "TavikStream"] + fmt + [signal], env=env)
        player.wait(timeout=seconds + 60)
        time.sleep(1)
        for r in recorders:
            r.terminate()
            r.wait(10)
    finally:
        stop_path()
    (amps_in, f_in), (amps_out, f_out) = analyse(rec_in), analyse(rec_out)
    for f in (rec_in, rec_out):
        os.remove(f)
    windows = min(len(amps_in), len(amps_out))
    response = 20 * np.log10(np.median(amps_out[:windows], axis=0) / np.median(amps_in[:windows], axis=0))
    response -= response[tones.index(1008)] if 1008 in tones else response[len(tones) // 2]
    ppm_in, ppm_out = pitch_track(f_in), pitch_track(f_out)
    k = min(len(ppm_in), len(ppm_out))
    # The output against the input: the sinks' own clocks (null sinks) move both alike.
    relative = ppm_out[:k] - np.mean(ppm_in[:k])
    steps = np.abs(np.diff(relative)) if k > 1 else np.array([0.0])
    print(f"{name}: response (dB against 1 kHz): " + ", ".join(f"{f} Hz {r:+.2f}" for f, r in zip(tones, response) if f >= 4000))
    print(f"{name}: lowest {min(response):+.2f} dB at {tones[int(np.argmin(response))]} Hz, highest {max(response):+.2f} dB; "
          f"20 kHz {response[tones.index(20000)]:+.2f} dB")
    print(f"{name}: pitch out against in, ppm once a second: " + " ".join(f"{v:+.0f}" for v in relative))
    print(f"{name}: pitch mean {np.mean(relative):+.1f} ppm, spread (max-min) {np.ptp(relative):.1f} ppm, "
          f"largest step {np.max(steps):.1f} ppm over {k} s")
    return {"loss20k": -response[tones.index(20000)], "spread": np.ptp(relative), "step": np.max(steps)}


def main():
    work = tempfile.mkdtemp(prefix="velmor-quality-")
    display = Display()
    server = None
    try:
        server = SoundServer("pulseaudio", os.path.join(work, "server"))
        env = server.program_env(display.name, os.path.join(work, "config"))
        make_signal(os.path.join(work, "signal.raw"), seconds + 2)

        def loopback(env):
            module = subprocess.run(["pactl", "load-module", "module-loopback", "source=TavikStream.monitor",
                                     "sink=velmor_test_output", "latency_msec=5"],
                                    env=env, check=True, capture_output=True, text=True).stdout.strip()
            return lambda: subprocess.run(["pactl", "unload-module", module], env=env)

        def program(env):
            p = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            end = time.monotonic() + 30
            while time.monotonic() < end and default_sink(env) != "TavikStream":
                time.sleep(0.1)

            def stop():
                p.terminate()
                p.wait(15)
            return stop

        load = os.getloadavg()[0]
        peer = run(env, work, "module-loopback", loopback)
        ours = run(env, work, "program", program)
        print(f"load average {load:.1f} at the start, {os.getloadavg()[0]:.1f} at the end")
        print(f"ratio pulse_quality_loss_20k = {ours['loss20k'] / peer['loss20k']:.2f}" if peer["loss20k"] > 0.01
              else f"loss at 20 kHz: ours {ours['loss20k']:.2f} dB, peer {peer['loss20k']:.2f} dB")
        print(f"ratio pulse_quality_pitch_spread = {ours['spread'] / max(peer['spread'], 1e-9):.2f}")
    finally:
        if server is not None:
            server.stop()
        display.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
