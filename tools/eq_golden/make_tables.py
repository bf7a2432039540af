#!/usr/bin/python3
"""Writes the reference responses of the equaliser's elliptic band filters.

Low-pass, high-pass, band-pass and band-stop bands are classic elliptic (Cauer) filters, so
scipy.signal.ellip designs the same filters from the same prewarped band edges. The table is
committed; the tests read it and never need Python. Run once, from anywhere:

    /usr/bin/python3 tools/eq_golden/make_tables.py

Line format: type sampleRate frequency q order rippleDb attenuationDb evalHz magnitude
"""

import math
import os

import numpy as np
from scipy import optimize, signal

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "foundation", "dsp", "tests", "eq_golden.txt")

BAND_PASS, BAND_STOP, HI_PASS, LO_PASS = 2, 3, 7, 8

# (type, sample rate, frequency, q, order, ripple dB, attenuation dB)
CASES = (
    [(LO_PASS, 44100, 1000, 1.0, n, -0.1, -60) for n in (1, 2, 3, 4)]
    + [(HI_PASS, 44100, 1000, 1.0, n, -0.1, -60) for n in (1, 2, 3, 4)]
    + [(BAND_PASS, 44100, 1000, 1.0, n, -0.1, -60) for n in (1, 2, 3, 4)]
    + [(BAND_STOP, 44100, 1000, 1.0, n, -0.1, -60) for n in (1, 2, 3, 4)]
    + [
        (LO_PASS, 48000, 5000, 1.0, 2, -0.5, -40),
        (HI_PASS, 96000, 80, 1.0, 3, -1.0, -80),
        (BAND_PASS, 48000, 3000, 4.0, 2, -0.5, -40),
        (BAND_PASS, 44100, 200, 0.5, 3, -0.2, -70),
        (BAND_STOP, 48000, 8000, 2.0, 2, -1.0, -50),
        (BAND_STOP, 32000, 120, 0.7, 3, -0.1, -60),
    ]
)


def normalised(frequency, sample_rate):
    # The design divides in single precision.
    return float(np.float32(frequency) / np.float32(sample_rate))


def band_edges(nu, q):
    """Edges f1 < f2 (fractions of the sample rate) a distance nu/q apart, geometrically
    symmetric about nu after prewarping: tan(pi f1) tan(pi f2) = tan(pi nu)^2."""
    width = nu / float(np.float32(q))
    target = math.tan(math.pi * nu) ** 2

    def excess(f1):
        return math.tan(math.pi * f1) * math.tan(math.pi * (f1 + width)) - target

    f1 = optimize.brentq(excess, 0.0, nu, xtol=1e-15, rtol=1e-15, maxiter=500)
    return f1, f1 + width


def design(kind, fs, f, q, order, ripple, attenuation):
    nu = normalised(f, fs)
    rp, rs = -ripple, -attenuation
    if kind in (LO_PASS, HI_PASS):
        btype = "lowpass" if kind == LO_PASS else "highpass"
        return signal.ellip(2 * order, rp, rs, 2.0 * nu, btype=btype, output="sos")
    f1, f2 = band_edges(nu, q)
    btype = "bandpass" if kind == BAND_PASS else "bandstop"
    return signal.ellip(order, rp, rs, [2.0 * f1, 2.0 * f2], btype=btype, output="sos")


def main():
    lines = []
    for case in CASES:
        kind, fs, f, q, order, ripple, attenuation = case
        sos = design(*case)
        freqs = np.unique(np.concatenate([np.geomspace(10.0, 0.48 * fs, 90), [f]]))
        _, h = signal.sosfreqz(sos, worN=2.0 * math.pi * freqs / fs)
        for hz, value in zip(freqs, np.abs(h)):
            lines.append(f"{kind} {fs} {f} {q} {order} {ripple} {attenuation} {hz:.9f} {value:.15e}")
    with open(OUT, "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")
    print(f"{len(lines)} rows written to {os.path.normpath(OUT)}")


if __name__ == "__main__":
    main()
