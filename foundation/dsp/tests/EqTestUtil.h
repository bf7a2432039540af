/*
 * Gives the EQ tests an independent reference: a designed band is evaluated either as a complex
 * response at one frequency or as an impulse response in double precision. Sections run in series,
 * so their responses multiply and one section's output feeds the next. The state-space path starts
 * from the core's own coefficients instead of the transfer function and needs four sections of
 * them.
 */
#pragma once

#include "BandDesign.h"

#include <cmath>
#include <complex>
#include <vector>

namespace eqtest
{
    constexpr double pi = 3.141592653589793;

    inline double lin (double db) { return std::pow (10.0, db / 20.0); }
    inline double dB (double magnitude) { return 20.0 * std::log10 (magnitude); }

    // Evaluates the biquad on the unit circle, with z1 as one sample of delay. The leading
    // denominator coefficient is taken as 1, so a1 and a2 must already be normalised.
    inline std::complex<double> sectionResponse (const DesignedSection& s, double hz, double fs)
    {
        const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * hz / fs);
        return (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
    }

    // The band's response at hz: the product of its active sections.
    inline std::complex<double> response (const BandDesign& d, double hz, double fs)
    {
        std::complex<double> h = 1.0;
        for (const DesignedSection& s : d.section)
            if (s.active)
                h *= sectionResponse (s, hz, fs);
        return h;
    }

    inline double responseDb (const BandDesign& d, double hz, double fs) { return dB (std::abs (response (d, hz, fs))); }

    // Impulse response of the designed transfer functions (direct form, double).
    inline std::vector<double> transferImpulse (const BandDesign& d, int length)
    {
        // length must be at least 1, because the unit impulse is written to x[0] unconditionally.
        std::vector<double> x (static_cast<size_t> (length), 0.0);
        x[0] = 1.0;
        for (const DesignedSection& s : d.section)
        {
            if (! s.active)
                continue;
            std::vector<double> y (x.size());
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (size_t n = 0; n < x.size(); ++n)
            {
                y[n] = s.b0 * x[n] + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
                x2 = x1; x1 = x[n]; y2 = y1; y1 = y[n];
            }
            x = y;
        }
        return x;
    }

    // Impulse response of four state-space sections by the core's recursion.
    inline std::vector<double> stateSpaceImpulse (const SectionCoefficients* c, int length)
    {
        std::vector<double> out (static_cast<size_t> (length), 0.0);
        double s[4][2] = {};
        for (int n = 0; n < length; ++n)
        {
            double x = n == 0 ? 1.0 : 0.0;
            for (int i = 0; i < 4; ++i)
            {
                const SectionCoefficients& k = c[i];
                const double y = double (k.c2) * s[i][1] + (double (k.c1) * s[i][0] + double (k.d) * x);
                // Both new states come from the old pair; storing n0 before n1 is computed would
                // feed the new value into the a21 term.
                const double n0 = double (k.a12) * s[i][1] + (double (k.b1) * x + double (k.a) * s[i][0]);
                const double n1 = double (k.a21) * s[i][0] + (double (k.a) * s[i][1] + double (k.b2) * x);
                s[i][0] = n0;
                s[i][1] = n1;
                x = y;
            }
            out[static_cast<size_t> (n)] = x;
        }
        return out;
    }
}
