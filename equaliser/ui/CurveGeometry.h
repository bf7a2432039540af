#pragma once

#include "BandDesign.h"

#include <array>
#include <vector>

// How the equaliser's curve display maps frequency and gain to pixels, and how it
// evaluates band designs. Frequencies run logarithmically from 15 Hz at the left to
// 22000 Hz at the right; gains run from +11 dB near the top to -11 dB near the bottom.
// A curve point for frequency f lies at (xForFrequency (f), yForGain (dB)); a handle's
// top-left corner lies 7 pixels before its point.
namespace CurveGeometry
{
    inline constexpr double plotWidth = 445.0;
    inline constexpr double plotHeight = 225.0;
    inline constexpr double minFrequency = 15.0;
    inline constexpr double maxFrequency = 22000.0;
    inline constexpr int numPoints = 156;
    inline constexpr int handleSize = 15;

    // The frequency, in whole Hz, at horizontal position p (15 to 22000).
    double frequencyAt (double p, double width);
    double xForFrequency (double frequency, double width);
    double yForGain (double gainDb, double height);

    // The handle corner of a frequency and of a gain (truncated towards zero).
    int handleLeft (double frequency, double width);
    int handleTop (double gainDb, double height);

    // The frequency and gain a handle at (left, top) stands for, as a drag writes them:
    // the gain is limited to 11 dB above and -10.9 dB below, in tenths of a dB.
    double frequencyOfHandle (int left, double width);
    double gainOfHandle (int top, double height);
    // Q from a handle's height while Alt is held: 0.5 at the bottom to 5 near the top.
    double qOfHandle (int top, double height);

    // A value cut to tenths as the display writes it (0.7 gives 0.6, 2.3 gives 2.2).
    double tenths (double v);

    // The angular frequencies of the curve points across a display width.
    struct Points
    {
        std::array<float, numPoints> x {}, cosOmega {}, minusSinOmega {};
    };
    Points makePoints (double width, double sampleRate);

    // 10 log10 |H|^2 of a band design at every point (at least -300 dB).
    void bandResponse (const BandDesign& design, const Points& points, std::array<float, numPoints>& out);
}
