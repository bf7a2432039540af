#!/usr/bin/python3
"""Writes the reference responses of the equaliser's band filters.

Low-pass, high-pass, band-pass and band-stop bands are classic elliptic (Cauer) filters, so
scipy.signal.ellip designs the same filters from the same prewarped band edges. The order-1
presence and the notch are second-order analogue sections (a peaking filter with its band-edge
gain, a notch with its -3 dB width) taken to the digital domain by the bilinear transform.
The tables are committed; the tests read them and never need Python. Run once, from anywhere,
with Debian's python3-numpy and python3-scipy installed (apt-get install python3-numpy
python3-scipy):

    /usr/bin/python3 tools/eq_golden/make_tables.py

eq_golden.txt, responses over frequency, one line per point:
    type sampleRate frequency q order rippleDb attenuationDb evalHz magnitude

eq_band_table.txt, one line per band (default ripple -0.1 dB and attenuation -60 dB):
    type sampleRate frequency q order gainDb lowEdgeHz highEdgeHz magnitudeAtFrequency
    magnitudeAt20Hz impulseLength
where the impulse length is the number of samples after which the impulse response stays
below 1e-5 (-100 dB). The elliptic presence of orders 2 to 4 has no independent design here:
its magnitudes and length are written as nan, and the tests check it against its tolerances
at the band edges of this table.
"""

import math
import os

import numpy as np
from scipy import optimize, signal

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "foundation", "dsp", "tests", "eq_golden.txt")
BAND_OUT = os.path.join(HERE, "..", "..", "foundation", "dsp", "tests", "eq_band_table.txt")

PRESENCE, BAND_PASS, BAND_STOP, NOTCH, HI_PASS, LO_PASS = 1, 2, 3, 4, 7, 8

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


def band_edges(nu, q, fs):
    """Edges f1 < f2 (fractions of the sample rate) a distance nu/q apart, geometrically
    symmetric about nu after prewarping: tan(pi f1) tan(pi f2) = tan(pi nu)^2. A band widens
    only until f1 reaches 100 Hz (a tenth of nu, for nu below 1 kHz); for lower q it keeps
    those edges, f2 following from the symmetry."""
    width = nu / float(np.float32(q))
    target = math.tan(math.pi * nu) ** 2
    lowest = min(100.0 / fs, 0.1 * nu)
    widest = math.atan(target / math.tan(math.pi * lowest)) / math.pi
    if width >= widest - lowest:
        return lowest, widest

    def excess(f1):
        return math.tan(math.pi * f1) * math.tan(math.pi * (f1 + width)) - target

    # f1 lies below nu, and f1 + width below 1/2, where the product grows without bound.
    upper = min(nu, math.nextafter(0.5 - width, 0.0))
    f1 = optimize.brentq(excess, 0.0, upper, xtol=1e-15, rtol=1e-15, maxiter=500)
    return f1, f1 + width


def design(kind, fs, f, q, order, ripple, attenuation):
    nu = normalised(f, fs)
    rp, rs = -ripple, -attenuation
    if kind in (LO_PASS, HI_PASS):
        btype = "lowpass" if kind == LO_PASS else "highpass"
        return signal.ellip(2 * order, rp, rs, 2.0 * nu, btype=btype, output="sos")
    f1, f2 = band_edges(nu, q, fs)
    btype = "bandpass" if kind == BAND_PASS else "bandstop"
    return signal.ellip(order, rp, rs, [2.0 * f1, 2.0 * f2], btype=btype, output="sos")


# (frequency, q) pairs of the band table, at 44.1 and 48 kHz: ordinary bands, bands that
# fit with an edge close to Nyquist, bands at and past their widest (the last hertz before
# q = 2 f/fs, and q <= 2 f/fs).
BAND_POINTS = [
    (100, 0.7), (1000, 1.0), (1000, 10.0), (5000, 0.1), (12000, 0.6), (15000, 1.0), (20000, 2.0), (20000, 3.0),
    (11025, 0.5), (12000, 0.5), (15000, 0.5), (16000, 0.7), (20000, 0.5), (20000, 0.8), (21000, 0.5), (21000, 0.9),
    (1100, 0.05), (1200, 0.05), (13140, 0.6), (14399, 0.6), (14400, 0.6), (21500, 0.9),
]


def bandwidth_gain(g, gain_db):
    if -6.0 < gain_db < 6.0:
        return math.sqrt(g)
    return 0.707106781188095 * g if g > 1.0 else 1.41421356237 * g


def second_order(kind, f1, f2, gain_db):
    """The order-1 presence or the notch with edges f1, f2: an analogue section in the
    prewarped frequency Omega = tan(pi f), through the bilinear transform s = (z - 1)/(z + 1)."""
    w1, w2 = math.tan(math.pi * f1), math.tan(math.pi * f2)
    w0 = w1 * w2
    width = w2 - w1
    if kind == NOTCH:
        b, a = [1.0, 0.0, w0], [1.0, width, w0]
    else:
        g = math.exp(gain_db * 0.1151292546497023)
        gb = bandwidth_gain(g, gain_db)
        beta = width if abs(g * g - gb * gb) <= 1.65436e-24 else width * math.sqrt((gb * gb - 1.0) / (g * g - gb * gb))
        b, a = [1.0, g * beta, w0], [1.0, beta, w0]
    bz, az = signal.bilinear(b, a, fs=0.5)
    return signal.tf2sos(bz, az)


def impulse_length(sos, fs):
    impulse = np.zeros(4 * fs)
    impulse[0] = 1.0
    loud = np.nonzero(np.abs(signal.sosfilt(sos, impulse)) >= 1e-5)[0]
    return int(loud[-1]) + 1 if len(loud) else 0


def band_rows():
    rows = []
    for fs in (44100, 48000):
        for f, q in BAND_POINTS:
            nu = min(normalised(f, fs), 0.49)
            f1, f2 = band_edges(nu, q, fs)
            cases = [(kind, order, 0.0) for kind in (BAND_PASS, BAND_STOP) for order in (1, 2, 3, 4)]
            cases += [(NOTCH, 1, 0.0)] + [(PRESENCE, order, g) for g in (4.0, -9.0) for order in (1, 2, 3, 4)]
            for kind, order, gain_db in cases:
                head = f"{kind} {fs} {f} {q} {order} {gain_db} {f1 * fs:.9f} {f2 * fs:.9f}"
                if kind == PRESENCE and order > 1:
                    rows.append(f"{head} nan nan nan")
                    continue
                if kind in (BAND_PASS, BAND_STOP):
                    btype = "bandpass" if kind == BAND_PASS else "bandstop"
                    sos = signal.ellip(order, 0.1, 60.0, [2.0 * f1, 2.0 * f2], btype=btype, output="sos")
                else:
                    sos = second_order(kind, f1, f2, gain_db)
                _, h = signal.sosfreqz(sos, worN=2.0 * math.pi * np.array([f, 20.0]) / fs)
                rows.append(f"{head} {abs(h[0]):.15e} {abs(h[1]):.15e} {impulse_length(sos, fs)}")
    return rows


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

    rows = band_rows()
    with open(BAND_OUT, "w", encoding="ascii") as out:
        out.write("\n".join(rows) + "\n")
    print(f"{len(rows)} rows written to {os.path.normpath(BAND_OUT)}")


if __name__ == "__main__":
    main()
