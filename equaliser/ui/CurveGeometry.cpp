/*
 * Converts between the curve display's pixels and frequency, gain or Q, and works out a band's
 * response along the curve. The position p of frequencyAt runs from 0 to width; a curve point lies
 * 7.5 pixels before its p and a handle corner another 7 before that, so adding 14.5 turns a corner
 * back into p. makePoints prepares the sines and cosines for one width and sample rate, and
 * bandResponse reuses them for each design.
 */
#include "CurveGeometry.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace CurveGeometry
{
namespace
{
    const double logMin = std::log10 (minFrequency);
    const double logSpan = std::log10 (maxFrequency / minFrequency);
}

double frequencyAt (double p, double width)
{
    const double f = std::pow (10.0, (p / width) * logSpan + logMin);
    return std::round (juce::jlimit (minFrequency, maxFrequency, f));
}

double xForFrequency (double frequency, double width)
{
    return (std::log10 (frequency) - logMin) / logSpan * width - 7.5;
}

double yForGain (double gainDb, double height)
{
    return (height - 7.5) - (gainDb + 11.0) / 22.0 * height;
}

int handleLeft (double frequency, double width)
{
    // At width 445, 1000 Hz gives 241.83 and so corner 241, which frequencyOfHandle reads back as
    // 986 Hz: a frequency does not survive the trip through whole pixels.
    return (int) (xForFrequency (frequency, width) - 7.0);
}

int handleTop (double gainDb, double height)
{
    return (int) (yForGain (gainDb, height) - 7.0);
}

double tenths (double v)
{
    // The rounding runs through single precision on purpose: 0.7 gives 0.6, 1.4 gives 1.3.
    const float t = (float) (int) (v * 10.0 + 0.5) * 0.1f;
    // For 0.7, t is just under 0.7, so this second cut takes 6.9999999 down to 6.
    return (double) (int) ((double) t * 10.0) * 0.1;
}

double frequencyOfHandle (int left, double width)
{
    return frequencyAt (left + 14.5, width);
}

double gainOfHandle (int top, double height)
{
    const double r = std::min ((height - 14.5 - top) / height * 22.0 - 11.0, 11.0);
    return r < -11.0 ? -10.9 : tenths (r);
}

double qOfHandle (int top, double height)
{
    const double q = juce::jlimit (0.5, 5.0, (height - 7.5 - top) / height * 5.5 - 0.5);
    return tenths (q);
}

Points makePoints (double width, double sampleRate)
{
    Points points;
    const double k = juce::MathConstants<double>::twoPi / (sampleRate > 0.0 ? sampleRate : 44100.0);
    double x = 0.0;
    for (int i = 0; i < numPoints; ++i)
    {
        points.x[(size_t) i] = (float) x;
        // Angles stop at pi, the Nyquist frequency: at a 32000 Hz sample rate the points from
        // 16000 Hz up share one value.
        const double omega = std::min (frequencyAt (x + 7.5, width) * k, juce::MathConstants<double>::pi);
        points.cosOmega[(size_t) i] = (float) std::cos (omega);
        points.minusSinOmega[(size_t) i] = (float) -std::sin (omega);
        x += width / (numPoints - 1);
    }
    return points;
}

void bandResponse (const BandDesign& design, const Points& points, std::array<float, numPoints>& out)
{
    // Sections run in series, so their decibels add up; with none active the curve stays at 0 dB.
    out.fill (0.0f);
    for (const auto& s : design.section)
    {
        if (s.active == 0)
            continue;
        for (size_t i = 0; i < (size_t) numPoints; ++i)
        {
            // z1 = e^-jw, z2 = z1^2
            const double c = points.cosOmega[i], sn = points.minusSinOmega[i];
            const double c2 = c * c - sn * sn, s2 = 2.0 * c * sn;
            const double nr = s.b0 + s.b1 * c + s.b2 * c2, ni = s.b1 * sn + s.b2 * s2;
            const double dr = 1.0 + s.a1 * c + s.a2 * c2, di = s.a1 * sn + s.a2 * s2;
            const double magnitudeSquared = std::max ((nr * nr + ni * ni) / (dr * dr + di * di), 1.0e-30);
            // The factor is 10 / ln 10, turning a natural logarithm of power into decibels; the
            // 1.0e-30 floor keeps the logarithm away from zero.
            out[i] += (float) (std::log (magnitudeSquared) * 4.3429448190325175);
        }
    }
}
}
