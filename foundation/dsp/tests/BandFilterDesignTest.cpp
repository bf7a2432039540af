#include "BandFilterDesign.h"
#include "EqTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

using namespace eqtest;

namespace
{
    BandParams band (int type, float fs, float f, float gainDb, float q, int order, float ripple = -0.1f, float attenuation = -60.0f)
    {
        return BandParams { fs, type, f, gainDb, q, order, ripple, attenuation };
    }

    BandDesign designed (const BandParams& p)
    {
        BandDesign d;
        SectionCoefficients c[4];
        EXPECT_TRUE (designBandFilter (p, d, c));
        return d;
    }

    int activeCount (const BandDesign& d)
    {
        return int (std::count_if (std::begin (d.section), std::end (d.section), [] (const DesignedSection& s) { return s.active != 0; }));
    }

    // Normalised cookbook biquad.
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
    };

    Biquad normalise (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }

    Biquad cookbookShelf (bool high, double fs, double f0, double gainDb)
    {
        const double a = std::pow (10.0, gainDb / 40.0);
        const double w0 = 2.0 * pi * f0 / fs;
        const double cw = std::cos (w0);
        const double alpha = std::sin (w0) / 2.0 * std::sqrt (2.0);   // slope 1
        const double k = 2.0 * std::sqrt (a) * alpha;
        if (! high)
            return normalise (a * ((a + 1) - (a - 1) * cw + k), 2 * a * ((a - 1) - (a + 1) * cw), a * ((a + 1) - (a - 1) * cw - k),
                              (a + 1) + (a - 1) * cw + k, -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - k);
        return normalise (a * ((a + 1) + (a - 1) * cw + k), -2 * a * ((a - 1) + (a + 1) * cw), a * ((a + 1) + (a - 1) * cw - k),
                          (a + 1) - (a - 1) * cw + k, 2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - k);
    }

    // The cookbook's Q for band edges f1, f2 a distance f0/q apart, geometrically symmetric
    // about f0 after prewarping.
    double cookbookQ (double fs, double f0, double q)
    {
        const double nu = double (float (f0) / float (fs));
        const double width = nu / q;
        const double target = std::pow (std::tan (pi * nu), 2);
        double lo = 0.0, hi = nu;
        for (int i = 0; i < 200; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (std::tan (pi * mid) * std::tan (pi * (mid + width)) < target ? lo : hi) = mid;
        }
        return std::tan (pi * nu) / (std::tan (pi * (lo + width)) - std::tan (pi * lo));
    }

    Biquad cookbookPeak (double fs, double f0, double gainDb, double q)
    {
        const double a = std::pow (10.0, gainDb / 40.0);
        const double w0 = 2.0 * pi * double (float (f0) / float (fs));
        const double alpha = std::sin (w0) / (2.0 * q);
        return normalise (1 + alpha * a, -2 * std::cos (w0), 1 - alpha * a, 1 + alpha / a, -2 * std::cos (w0), 1 - alpha / a);
    }

    Biquad cookbookNotch (double fs, double f0, double q)
    {
        const double w0 = 2.0 * pi * double (float (f0) / float (fs));
        const double alpha = std::sin (w0) / (2.0 * q);
        return normalise (1, -2 * std::cos (w0), 1, 1 + alpha, -2 * std::cos (w0), 1 - alpha);
    }

    void expectSection (const DesignedSection& s, const Biquad& want, const std::string& what)
    {
        EXPECT_NEAR (s.b0, want.b0, 1e-9) << what;
        EXPECT_NEAR (s.b1, want.b1, 1e-9) << what;
        EXPECT_NEAR (s.b2, want.b2, 1e-9) << what;
        EXPECT_NEAR (s.a1, want.a1, 1e-9) << what;
        EXPECT_NEAR (s.a2, want.a2, 1e-9) << what;
    }
}

TEST (BandFilterDesign, OrderOneShelvesPresenceAndNotchAreTheCookbookBiquads)
{
    for (float fs : { 44100.0f, 48000.0f, 96000.0f })
        for (float f : { 60.0f, 1000.0f, 7000.0f })
        {
            for (float g : { -5.5f, -2.0f, 1.0f, 5.9f })
            {
                const std::string what = "fs " + std::to_string (fs) + " f " + std::to_string (f) + " g " + std::to_string (g);
                const BandDesign lo = designed (band (bandLoShelf, fs, f, g, 1.0f, 1));
                ASSERT_EQ (activeCount (lo), 1);
                expectSection (lo.section[0], cookbookShelf (false, fs, double (float (f) / float (fs)) * fs, g), "low shelf " + what);
                const BandDesign hi = designed (band (bandHiShelf, fs, f, g, 1.0f, 1));
                expectSection (hi.section[0], cookbookShelf (true, fs, double (float (f) / float (fs)) * fs, g), "high shelf " + what);
                for (float q : { 0.5f, 1.0f, 4.0f })
                {
                    const BandDesign peak = designed (band (bandPresence, fs, f, g, q, 1));
                    ASSERT_EQ (activeCount (peak), 1);
                    expectSection (peak.section[0], cookbookPeak (fs, f, g, cookbookQ (fs, f, q)), "presence q " + std::to_string (q) + " " + what);
                }
            }
            for (float q : { 0.5f, 1.0f, 4.0f })
                for (int order : { 1, 3 })
                {
                    const BandDesign notch = designed (band (bandNotch, fs, f, 6.0f, q, order));
                    ASSERT_EQ (activeCount (notch), 1);
                    expectSection (notch.section[0], cookbookNotch (fs, f, cookbookQ (fs, f, q)), "notch q " + std::to_string (q));
                }
        }
}

TEST (BandFilterDesign, EllipticPassAndStopBandsMatchTheGoldenTables)
{
    std::ifstream in (std::string (VELMOR_SOURCE_DIR) + "/foundation/dsp/tests/eq_golden.txt");
    ASSERT_TRUE (in.good());
    std::string line;
    int rows = 0;
    while (std::getline (in, line))
    {
        std::istringstream fields (line);
        int type, order;
        double fs, f, q, ripple, attenuation, hz, want;
        ASSERT_TRUE (bool (fields >> type >> fs >> f >> q >> order >> ripple >> attenuation >> hz >> want)) << line;
        const BandDesign d = designed (band (type, float (fs), float (f), 0.0f, float (q), order, float (ripple), float (attenuation)));
        EXPECT_EQ (activeCount (d), type == bandHiPass || type == bandLoPass ? order : (order + 1) / 2 * 2 - (order % 2)) << line;
        EXPECT_NEAR (std::abs (response (d, hz, fs)), want, 2e-6) << line;
        ++rows;
    }
    EXPECT_GT (rows, 1000);
}
