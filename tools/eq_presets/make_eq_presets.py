#!/usr/bin/env python3
"""Writes the equaliser's sixteen factory presets into resources/EQ Presets.

Each preset is the one-line ParamSet text of the equaliser's 24 parameters, in table
order and with the table's value types. The files are named MenuPreset1.lumo2 to
MenuPreset16.lumo2: the equaliser reads them in natural name order, and the last one is
the "Custom" slot that "Open a Custom Preset" replaces with the user's own file.

Run it from anywhere; it rewrites every file (the output is deterministic).
"""

import os

HI_SHELF, LO_SHELF, PRESENCE, HI_PASS = 5, 6, 1, 7

# Band tuple: (filter type, frequency Hz, boost dB, Q, order). Bands run low to high.
FLAT = [(LO_SHELF, 100, 0, 1, 1), (PRESENCE, 1440, 0, 1, 1),
        (PRESENCE, 4080, 0, 1, 1), (HI_SHELF, 12250, 0, 1, 1)]

PRESETS = [
    ("Flat", FLAT),
    ("Loudness", [(LO_SHELF, 100, 6, 1, 1), (PRESENCE, 1440, 0, 1, 1),
                  (PRESENCE, 4080, 0, 1, 1), (HI_SHELF, 10000, 4, 1, 1)]),
    ("Bass Boost", [(LO_SHELF, 150, 5, 1, 1), (PRESENCE, 400, -1, 1, 1),
                    (PRESENCE, 4080, 0, 1, 1), (HI_SHELF, 12250, 0, 1, 1)]),
    ("Bass Cut", [(LO_SHELF, 150, -6, 1, 1), (PRESENCE, 1440, 0, 1, 1),
                  (PRESENCE, 4080, 0, 1, 1), (HI_SHELF, 12250, 0, 1, 1)]),
    ("Treble Boost", [(LO_SHELF, 100, 0, 1, 1), (PRESENCE, 1440, 0, 1, 1),
                      (PRESENCE, 4080, 0, 1, 1), (HI_SHELF, 5000, 5, 1, 1)]),
    ("Treble Cut", [(LO_SHELF, 100, 0, 1, 1), (PRESENCE, 1440, 0, 1, 1),
                    (PRESENCE, 4080, 0, 1, 1), (HI_SHELF, 5000, -6, 1, 1)]),
    ("Vocal Clarity", [(LO_SHELF, 100, -2, 1, 1), (PRESENCE, 250, -2, 1, 1),
                       (PRESENCE, 2500, 3, 1, 1), (PRESENCE, 5000, 2, 1.5, 1)]),
    ("Spoken Word", [(HI_PASS, 80, 0, 1, 1), (PRESENCE, 300, -3, 1, 1),
                     (PRESENCE, 3000, 4, 1, 1), (HI_SHELF, 10000, -3, 1, 1)]),
    ("Headphones", [(LO_SHELF, 100, 2, 1, 1), (PRESENCE, 2500, -2, 1.5, 1),
                    (PRESENCE, 6000, -2, 2, 1), (HI_SHELF, 12000, 1, 1, 1)]),
    ("Small Speakers", [(HI_PASS, 60, 0, 1, 1), (PRESENCE, 150, 4, 1, 1),
                        (PRESENCE, 3000, -1, 1, 1), (HI_SHELF, 10000, 2, 1, 1)]),
    ("Warm", [(LO_SHELF, 200, 3, 1, 1), (PRESENCE, 1440, 0, 1, 1),
              (PRESENCE, 3500, -1, 1, 1), (HI_SHELF, 8000, -3, 1, 1)]),
    ("Bright", [(LO_SHELF, 100, -1, 1, 1), (PRESENCE, 1440, 0, 1, 1),
                (PRESENCE, 3000, 2, 1, 1), (HI_SHELF, 8000, 4, 1, 1)]),
    ("Rock", [(LO_SHELF, 100, 4, 1, 1), (PRESENCE, 800, -2, 1, 1),
              (PRESENCE, 3000, 3, 1, 1), (HI_SHELF, 10000, 3, 1, 1)]),
    ("Jazz", [(LO_SHELF, 120, 3, 1, 1), (PRESENCE, 1000, -1, 0.7, 1),
              (PRESENCE, 4000, 2, 1, 1), (HI_SHELF, 12000, 2, 1, 1)]),
    ("Classical", [(LO_SHELF, 80, 2, 1, 1), (PRESENCE, 1440, 0, 1, 1),
                   (PRESENCE, 4080, -1, 1, 1), (HI_SHELF, 12250, 2, 1, 1)]),
    ("Custom", FLAT),
]


def number(value):
    """A double as the ParamSet text writes it: six significant digits, no trailing zeros."""
    return "%g" % float(value)


def param(index, name, label, value, type_name):
    text = number(value) if type_name == "double" else str(int(value))
    return ("<ParamValue><Id>%d</Id><NameLong>%s</NameLong><NameShort>%s</NameShort>"
            "<Value>%s</Value><Type>%s</Type></ParamValue>" % (index, name, label, text, type_name))


def preset_text(position, name, bands):
    values = [param(0, "Mute", "Mute", 0, "int")]
    for b, (kind, freq, boost, q, order) in enumerate(bands, start=1):
        base = 5 * (b - 1)
        values.append(param(base + 1, "Order%d" % b, "Order %d" % b, order, "double"))
        values.append(param(base + 2, "Freq%d" % b, "Frequency Band %d" % b, freq, "double"))
        values.append(param(base + 3, "Boost%d" % b, "Boost Band %d" % b, boost, "double"))
        values.append(param(base + 4, "Q%d" % b, "Q Band %d" % b, q, "double"))
        values.append(param(base + 5, "Filter%d" % b, "Filter Band %d" % b, kind, "int"))
    values.append(param(21, "Preset", "Preset", position, "int"))
    values.append(param(22, "Bypass", "Bypass", 0, "int"))
    values.append(param(23, "PresetUpdate", "PresetUpdate", 0, "int"))
    return ("<ParamSet><Category>EQ Presets</Category><Name>%s</Name>"
            "<ProcessorName>Tavik EQ</ProcessorName>%s</ParamSet>" % (name, "".join(values)))


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    folder = os.path.join(root, "resources", "EQ Presets")
    os.makedirs(folder, exist_ok=True)
    assert len(PRESETS) == 16
    for position, (name, bands) in enumerate(PRESETS):
        assert len(bands) == 4
        path = os.path.join(folder, "MenuPreset%d.lumo2" % (position + 1))
        with open(path, "w", encoding="utf-8", newline="") as out:
            out.write(preset_text(position, name, bands))


if __name__ == "__main__":
    main()
