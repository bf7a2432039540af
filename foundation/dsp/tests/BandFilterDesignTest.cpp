#include "BandFilterDesign.h"
#include "EqTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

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
            // Past 1/2 the upper edge's tangent wraps round; there the product is too large.
            const double mid = 0.5 * (lo + hi);
            (mid + width < 0.5 && std::tan (pi * mid) * std::tan (pi * (mid + width)) < target ? lo : hi) = mid;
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

    // Bands that fit below Nyquist with their upper edge close to it are the cookbook's too.
    const struct { float fs, f, q; } nearNyquist[] = {
        { 44100, 15000, 1.0f }, { 48000, 15000, 1.0f }, { 44100, 20000, 2.0f }, { 48000, 20000, 3.0f }, { 48000, 12000, 0.6f },
    };
    for (const auto& c : nearNyquist)
    {
        const std::string what = "fs " + std::to_string (c.fs) + " f " + std::to_string (c.f) + " q " + std::to_string (c.q);
        for (float g : { -5.5f, 4.0f })
            expectSection (designed (band (bandPresence, c.fs, c.f, g, c.q, 1)).section[0],
                           cookbookPeak (c.fs, c.f, g, cookbookQ (c.fs, c.f, c.q)), "presence " + what + " g " + std::to_string (g));
        expectSection (designed (band (bandNotch, c.fs, c.f, 0, c.q, 1)).section[0], cookbookNotch (c.fs, c.f, cookbookQ (c.fs, c.f, c.q)),
                       "notch " + what);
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

namespace
{
    // Largest and smallest response in dB over [from, to] Hz.
    std::pair<double, double> range (const BandDesign& d, double fs, double from, double to)
    {
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i <= 400; ++i)
        {
            const double hz = from * std::pow (to / from, i / 400.0);
            const double v = responseDb (d, hz, fs);
            lo = std::min (lo, v);
            hi = std::max (hi, v);
        }
        return { lo, hi };
    }

    // The frequency in (from, to) where the response in dB crosses level (response monotonic there).
    double crossing (const BandDesign& d, double fs, double from, double to, double level)
    {
        const bool rising = responseDb (d, from, fs) < responseDb (d, to, fs);
        for (int i = 0; i < 200; ++i)
        {
            const double mid = std::sqrt (from * to);
            ((responseDb (d, mid, fs) < level) == rising ? from : to) = mid;
        }
        return from;
    }
}

TEST (BandFilterDesign, ClosedFormPresenceAndShelvesHitTheirGainAndCorners)
{
    const double fs = 44100.0;
    // Order-1 presence, +6 dB: exact at the centre, gain - 3.0103 dB at the band edges.
    const BandDesign peak = designed (band (bandPresence, 44100, 1000, 6, 1, 1));
    EXPECT_NEAR (responseDb (peak, 1000, fs), 6.0, 1e-9);
    EXPECT_NEAR (crossing (peak, fs, 300, 1000, 6.0 - 3.0103), 619, 2.0);
    EXPECT_NEAR (crossing (peak, fs, 1000, 4000, 6.0 - 3.0103), 1615, 4.0);
    const BandDesign cut = designed (band (bandPresence, 44100, 1000, -9, 2, 1));
    EXPECT_NEAR (responseDb (cut, 1000, fs), -9.0, 1e-9);
    EXPECT_NEAR (responseDb (cut, crossing (cut, fs, 300, 1000, -9.0 + 3.0103), fs), -5.9897, 1e-6);

    // Order-1 shelves beyond 6 dB: the full gain far inside the shelf, gain -/+ 3.0103 dB at the corner.
    for (float g : { -9.0f, 6.0f, 9.0f })
    {
        const BandDesign lo = designed (band (bandLoShelf, 44100, 500, g, 1, 1));
        const BandDesign hi = designed (band (bandHiShelf, 44100, 500, g, 1, 1));
        const double corner = g > 0 ? g - 3.0103 : g + 3.0103;
        EXPECT_NEAR (responseDb (lo, 500, fs), corner, 1e-3) << g;
        EXPECT_NEAR (responseDb (hi, 500, fs), corner, 1e-3) << g;
        EXPECT_NEAR (responseDb (lo, 0.0, fs), g, 1e-9) << g;
        EXPECT_NEAR (responseDb (hi, fs / 2, fs), g, 1e-9) << g;
        EXPECT_NEAR (responseDb (lo, fs / 2, fs), 0.0, 1e-9) << g;
        EXPECT_NEAR (responseDb (hi, 0.0, fs), 0.0, 1e-9) << g;
    }
}

TEST (BandFilterDesign, EllipticPresenceAndShelvesStayWithinTheirTolerances)
{
    const double fs = 44100.0;
    // Presence of order 2 to 4: flat region within [0, +0.3] dB, the boost within [5.9, 6] dB.
    for (int order : { 2, 3, 4 })
    {
        const BandDesign d = designed (band (bandPresence, 44100, 1000, 6, 1, order));
        const auto [flatLo, flatHi] = range (d, fs, 20, 200);
        EXPECT_GE (flatLo, -1e-9) << order;
        EXPECT_LE (flatHi, 0.3 + 1e-9) << order;
        const auto [boostLo, boostHi] = range (d, fs, 900, 1100);
        EXPECT_GE (boostLo, 5.9 - 1e-6) << order;
        EXPECT_LE (boostHi, 6.0 + 1e-9) << order;
        const auto [highLo, highHi] = range (d, fs, 8000, 20000);
        EXPECT_GE (highLo, -1e-9) << order;
        EXPECT_LE (highHi, 0.3 + 1e-9) << order;
    }
    // A cut of 9 dB: flat region within [-0.1, 0] dB, the cut within [-9, -8.55] dB.
    const BandDesign cut = designed (band (bandPresence, 48000, 3000, -9, 2, 4));
    EXPECT_GE (range (cut, 48000, 20, 300).first, -0.1 - 1e-6);
    EXPECT_LE (range (cut, 48000, 20, 300).second, 1e-6);
    EXPECT_GE (range (cut, 48000, 2950, 3050).first, -9 - 1e-6);
    EXPECT_LE (range (cut, 48000, 2950, 3050).second, -8.55 + 1e-6);

    // Shelves of order 2 to 4 are one elliptic shelf: the same for every order, the full gain
    // within its tolerance deep in the shelf, unity within its tolerance on the other side.
    for (float g : { -9.0f, -1.0f, 0.2f, 3.0f, 9.0f })
    {
        const BandDesign hi2 = designed (band (bandHiShelf, 44100, 2000, g, 1, 2));
        const BandDesign lo2 = designed (band (bandLoShelf, 44100, 2000, g, 1, 2));
        for (int order : { 3, 4 })
        {
            const BandDesign hi = designed (band (bandHiShelf, 44100, 2000, g, 1, order));
            const BandDesign lo = designed (band (bandLoShelf, 44100, 2000, g, 1, order));
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_EQ (hi.section[i].b1, hi2.section[i].b1);
                EXPECT_EQ (lo.section[i].a2, lo2.section[i].a2);
            }
        }
        double a, b;   // the deviations the design uses with the default tolerances
        if (g > 2) a = 0.05 * g; else if (g > 0.3) a = 0.1; else if (g > 0) a = g / 3; else if (g > -0.3) a = -g / 3; else a = 0.1;
        if (g >= 0.3) b = 0.1; else if (g > 0) b = g / 3; else if (g >= -0.3) b = -g / 3; else if (g >= -2) b = 0.1; else b = -0.05 * g;
        const double sign = g > 0 ? 1.0 : -1.0;
        const auto [hiFlatLo, hiFlatHi] = range (hi2, fs, 10, 2000);
        EXPECT_NEAR (0.5 * (hiFlatLo + hiFlatHi), sign * a / 2, a / 2 + 1e-6) << g;
        const auto [hiShelfLo, hiShelfHi] = range (hi2, fs, 12000, 22000);
        EXPECT_NEAR (0.5 * (hiShelfLo + hiShelfHi), g - sign * b / 2, b / 2 + 1e-6) << g;
        EXPECT_NEAR (responseDb (hi2, fs / 2, fs), g, b + 1e-6) << g;
        EXPECT_NEAR (responseDb (lo2, 0, fs), g, b + 1e-6) << g;
        const auto [loFlatLo, loFlatHi] = range (lo2, fs, 2000, 22000);
        EXPECT_GE (std::min (loFlatLo, loFlatHi) * sign, -1e-6) << g;
        EXPECT_LE (std::max (std::fabs (loFlatLo), std::fabs (loFlatHi)), a + 1e-6) << g;
    }
}

TEST (BandFilterDesign, TheSpecifiedPassAndStopFigures)
{
    const double fs = 44100.0;
    const BandDesign bp = designed (band (bandBandPass, 44100, 1000, 0, 1, 2));
    EXPECT_NEAR (crossing (bp, fs, 500, 800, -0.1), 618, 2.0);
    EXPECT_NEAR (crossing (bp, fs, 1300, 2000, -0.1), 1619, 2.0);
    EXPECT_LE (responseDb (bp, 10, fs), -60 + 1e-6);
    EXPECT_LE (range (bp, fs, 20000, 22049).second, -60 + 1e-6);

    const BandDesign lp = designed (band (bandLoPass, 44100, 1000, 0, 1, 2));
    EXPECT_EQ (activeCount (lp), 2);
    EXPECT_GE (range (lp, fs, 10, 1000).first, -0.1 - 1e-6);
    EXPECT_LE (range (lp, fs, 3210, 22049).second, -60 + 1e-6);
    EXPECT_GT (range (lp, fs, 3000, 3200).second, -60);
    EXPECT_NEAR (responseDb (designed (band (bandLoPass, 44100, 1000, 0, 1, 1)), 2000, fs), -3.4, 0.05);
}

TEST (BandFilterDesign, PassThroughCasesAreIdentities)
{
    for (int type : { 0, 15, -1, 1000 })
    {
        BandDesign d;
        SectionCoefficients c[4];
        c[2].a = 5.0f;
        EXPECT_TRUE (designBandFilter (band (type, 44100, 1000, 6, 1, 2), d, c));
        EXPECT_EQ (activeCount (d), 0);
        for (const SectionCoefficients& s : c)
            EXPECT_TRUE (s.a == 0 && s.a12 == 0 && s.a21 == 0 && s.b1 == 0 && s.b2 == 0 && s.c1 == 0 && s.c2 == 0 && s.d == 1);
    }
    for (int type : { int (bandPresence), int (bandHiShelf), int (bandLoShelf) })
        for (int order : { 2, 3, 4 })
        {
            BandDesign d;
            SectionCoefficients c[4];
            ASSERT_TRUE (designBandFilter (band (type, 44100, 1000, 0, 1, order), d, c));
            for (const DesignedSection& s : d.section)
                EXPECT_TRUE (s.b0 == 1 && s.b1 == 0 && s.b2 == 0 && s.a1 == 0 && s.a2 == 0) << type << " " << order;
            for (const SectionCoefficients& s : c)
                EXPECT_TRUE (s.b1 == 0 && s.b2 == 0 && s.c1 == 0 && s.c2 == 0 && s.d == 1);
        }
    // The order of a notch does not matter.
    const BandDesign n1 = designed (band (bandNotch, 44100, 3000, 0, 3, 1));
    const BandDesign n4 = designed (band (bandNotch, 44100, 3000, 0, 3, 4));
    EXPECT_EQ (n1.section[0].a2, n4.section[0].a2);
}

TEST (BandFilterDesign, RiaaCurvesHaveTheirFiguresAndInvertEachOther)
{
    const double fs = 44100.0;
    const BandDesign riaa = designed (band (bandRiaa, 44100, 1000, 0, 1, 1));
    const BandDesign deRiaa = designed (band (bandDeRiaa, 44100, 1000, 0, 1, 1));
    EXPECT_NEAR (responseDb (riaa, 20, fs), -19.357, 0.0015);
    EXPECT_NEAR (responseDb (riaa, 1000, fs), -0.171, 0.0015);
    EXPECT_NEAR (responseDb (riaa, 20000, fs), 16.977, 0.0015);
    EXPECT_NEAR (responseDb (riaa, 0, fs), -20.0, 1e-9);
    EXPECT_NEAR (responseDb (deRiaa, 0, fs), 20.0, 1e-9);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const BandDesign r = designed (band (bandRiaa, float (rate), 1000, 0, 1, 1));
        const BandDesign d = designed (band (bandDeRiaa, float (rate), 1000, 0, 1, 1));
        for (double hz : { 0.0, 20.0, 440.0, 1000.0, 10000.0, 20000.0 })
            EXPECT_NEAR (std::abs (response (r, hz, rate) * response (d, hz, rate) - 1.0), 0.0, 1e-12) << hz;
    }
    // Emphasis and de-emphasis have unit gain at DC; the DC blocker removes DC.
    EXPECT_NEAR (responseDb (designed (band (bandEmph, 44100, 0, 0, 1, 1)), 0, fs), 0.0, 1e-9);
    EXPECT_NEAR (responseDb (designed (band (bandDeemph, 44100, 0, 0, 1, 1)), 0, fs), 0.0, 1e-9);
    EXPECT_LT (std::abs (response (designed (band (bandNoDC, 44100, 0, 0, 1, 1)), 0, fs)), 1e-12);
    EXPECT_NEAR (responseDb (designed (band (bandNoDC, 44100, 0, 0, 1, 1)), 1000, fs), 0.0, 0.01);
    EXPECT_LT (std::abs (response (designed (band (bandNoDCDeemph, 44100, 0, 0, 1, 1)), 0, fs)), 1e-12);
}

TEST (BandFilterDesign, StateSpaceSectionsRealiseTheDesignedTransferFunction)
{
    const float rates[] = { 44100.0f, 96000.0f };
    for (float fs : rates)
        for (int type = 1; type <= 14; ++type)
            for (int order = 1; order <= 4; ++order)
                for (float f : { 100.0f, 1000.0f, 11025.0f, 15000.0f })
                    for (float g : { -9.0f, 4.0f })
                    {
                        const BandParams p = band (type, fs, f, g, 2.0f, order);
                        BandDesign d;
                        SectionCoefficients c[4];
                        ASSERT_TRUE (designBandFilter (p, d, c)) << type << " " << order << " " << f;
                        const int length = 4096;
                        const std::vector<double> want = transferImpulse (d, length);
                        const std::vector<double> got = stateSpaceImpulse (c, length);
                        double peak = 0, worst = 0;
                        for (int n = 0; n < length; ++n)
                        {
                            peak = std::max (peak, std::fabs (want[size_t (n)]));
                            worst = std::max (worst, std::fabs (want[size_t (n)] - got[size_t (n)]));
                        }
                        EXPECT_LT (worst, 1e-4 * peak) << "type " << type << " order " << order << " f " << f << " g " << g << " fs " << fs;
                    }
}

TEST (BandFilterDesign, NotchAtAQuarterOfTheSampleRateKeepsItsNotch)
{
    BandDesign d;
    SectionCoefficients c[4];
    ASSERT_TRUE (designBandFilter (band (bandNotch, 44100, 11025, 0, 2, 1), d, c));
    const std::vector<double> h = stateSpaceImpulse (c, 8192);
    // Evaluate the realised sections' response at the notch and far from it.
    const auto realised = [&h] (double hz) {
        std::complex<double> sum = 0;
        for (size_t n = 0; n < h.size(); ++n)
            sum += h[n] * std::polar (1.0, -2.0 * pi * hz / 44100.0 * double (n));
        return std::abs (sum);
    };
    EXPECT_LT (realised (11025), 1e-3);
    EXPECT_NEAR (realised (100), 1.0, 1e-3);
    EXPECT_NEAR (realised (22000), 1.0, 1e-3);
}

TEST (BandFilterDesign, InputsOutsideTheDesignAreClampedOrRefused)
{
    // Frequencies at or above Nyquist and Q of zero or below are clamped: every type designs a
    // finite, stable filter.
    for (int type = 1; type <= 14; ++type)
        for (int order = 1; order <= 4; ++order)
            for (float f : { 16000.0f, 22000.0f, 40000.0f, 0.0f, -5.0f })
                for (float q : { 0.0f, -1.0f, 0.5f, 100.0f })
                {
                    BandDesign d;
                    SectionCoefficients c[4];
                    const bool ok = designBandFilter (band (type, 32000, f, 9, q, order), d, c);
                    if (! ok)
                        continue;   // refused designs are fine; non-finite ones are not
                    for (const DesignedSection& s : d.section)
                        if (s.active)
                            EXPECT_LT (std::fabs (s.a2), 1.0) << type << " " << order << " " << f << " " << q;
                    const std::vector<double> h = stateSpaceImpulse (c, 2048);
                    for (double v : h)
                        ASSERT_TRUE (std::isfinite (v)) << type << " " << order << " " << f << " " << q;
                }
    for (int type = 1; type <= 14; ++type)
        for (int order = 1; order <= 4; ++order)
        {
            BandDesign d;
            for (float f : { 16000.0f, 22000.0f })
                EXPECT_TRUE (designBandFilter (band (type, 32000, f, 6, 2.0f, order), d, nullptr)) << type << " " << f;
            for (float q : { 0.0f, -3.0f, NAN })
                EXPECT_TRUE (designBandFilter (band (type, 32000, 1000, 6, q, order), d, nullptr)) << type << " " << q;
        }

    // Orders beyond four sections, order 0 for the pass types, and non-finite results are refused
    // and leave the coefficients untouched.
    const BandParams refused[] = {
        band (bandLoPass, 44100, 1000, 0, 1, 5), band (bandBandPass, 44100, 1000, 0, 1, 9),
        band (bandPresence, 44100, 1000, 6, 1, 5), band (bandHiPass, 44100, 1000, 0, 1, 0),
        band (bandHiPass, 44100, 1000, 0, 1, -2), band (bandPresence, 44100, 1000, NAN, 1, 1),
        band (bandLoPass, 44100, 1000, 0, 1, 2, NAN), band (bandRiaa, 0, 1000, 0, 1, 1),
        band (bandLoPass, 44100, 1000, 0, 1, 2, -0.1f, -0.05f),
    };
    for (const BandParams& p : refused)
    {
        BandDesign d;
        SectionCoefficients c[4];
        c[0].a = 0.25f;
        EXPECT_FALSE (designBandFilter (p, d, c)) << p.type << " " << p.order;
        EXPECT_EQ (c[0].a, 0.25f);
        EXPECT_EQ (activeCount (d), 0);
    }
}

TEST (BandFilterDesign, PresenceBandsPastTheirWidestStayBells)
{
    // Past q = 2 f/fs the edges f/q apart no longer fit between 0 Hz and Nyquist. Such a band is
    // the widest bell: its full gain at f, its band-edge level at 100 Hz, less below, and never
    // beyond its gain.
    for (float fs : { 44100.0f, 48000.0f })
        for (float f : { 12000.0f, 15000.0f, 19000.0f })
            for (float q : { 0.3f, 0.5f, 0.7f })
                for (float g : { 9.0f, -9.0f })
                    for (int order : { 1, 2 })
                    {
                        if (double (q) > 2.0 * double (f / fs))
                            continue;
                        const std::string what = "fs " + std::to_string (fs) + " f " + std::to_string (f) + " q "
                                                 + std::to_string (q) + " g " + std::to_string (g) + " order " + std::to_string (order);
                        const BandDesign ours = designed (band (bandPresence, fs, f, g, q, order));
                        // Order 2 is elliptic: within its default deviations of 0.45 dB.
                        const double tolerance = order == 1 ? 1e-6 : 0.46;
                        EXPECT_NEAR (responseDb (ours, f, fs), g, tolerance) << what;
                        // The edge of the order-1 bell lies 3 dB inside its gain, that of the elliptic
                        // one where its flat region's deviation ends.
                        const double edgeLevel = order == 1 ? g - std::copysign (3.0103, g) : g > 0 ? 0.45 : -0.1;
                        EXPECT_NEAR (responseDb (ours, 100, fs), edgeLevel, 1e-3) << what;
                        EXPECT_LE (std::abs (responseDb (ours, 20, fs)), std::abs (edgeLevel) + 1e-6) << what;
                        for (double hz = 20.0; hz < fs / 2; hz *= 1.1)
                            EXPECT_LE (std::abs (responseDb (ours, hz, fs)), 9.0 + tolerance) << what << " at " << hz << " Hz";
                    }
}

namespace
{
    // The sample after which the designed impulse response stays below 1e-5 (-100 dB),
    // looked for in the first limit samples (limit when it is still louder there).
    int impulseLength (const BandDesign& d, int limit)
    {
        const std::vector<double> h = transferImpulse (d, limit);
        int length = 0;
        for (size_t n = 0; n < h.size(); ++n)
            if (std::fabs (h[n]) >= 1e-5)
                length = int (n) + 1;
        return length;
    }

    // Whether a band of the table is at its widest: its lower edge at 100 Hz, or a tenth of f.
    bool atWidest (double f, double low)
    {
        return std::fabs (low - std::min (100.0, 0.1 * f)) < 1e-3;
    }

    // The deviations the elliptic presence uses with the default tolerances, in dB: the flat
    // region lies between 0 and a, the band between g and g + b.
    std::pair<double, double> presenceDeviations (double g)
    {
        double a, b;
        if (g > 2) a = 0.05 * g; else if (g > 0.3) a = 0.1; else if (g > 0) a = g / 3; else if (g > -0.3) a = -g / 3; else a = 0.1;
        if (g >= 0.3) b = 0.1; else if (g > 0) b = g / 3; else if (g >= -0.3) b = -g / 3; else if (g >= -2) b = 0.1; else b = -0.05 * g;
        return { a * g < 0 ? -a : a, b * g > 0 ? -b : b };
    }
}

// Every band type and order at ordinary bands, at bands whose upper edge lies close to Nyquist,
// and at bands at or past their widest (lower edge at 100 Hz; q <= 2 f/fs is always past it),
// against independent designs from the same band edges (tools/eq_golden/make_tables.py): the
// magnitude at f and at 20 Hz, the band edges' levels and the length of the impulse response.
TEST (BandFilterDesign, BandTypesMatchTheReferenceFromOrdinaryToTooWideBands)
{
    std::ifstream in (std::string (VELMOR_SOURCE_DIR) + "/foundation/dsp/tests/eq_band_table.txt");
    ASSERT_TRUE (in.good());
    std::string line;
    int rows = 0, widestRows = 0;
    while (std::getline (in, line))
    {
        std::istringstream fields (line);
        int type, order;
        double fs, f, q, g, low, high;
        std::string atF, at20, length;
        ASSERT_TRUE (bool (fields >> type >> fs >> f >> q >> order >> g >> low >> high >> atF >> at20 >> length)) << line;
        const BandDesign d = designed (band (type, float (fs), float (f), float (g), float (q), order));
        widestRows += atWidest (f, low) ? 1 : 0;
        ++rows;

        // The level at the band edges says where the design put them.
        const double edgeLevel = type == bandBandPass || type == bandBandStop ? -0.1
                               : type == bandNotch                           ? -3.0103
                               : order == 1                                  ? (g > -6 && g < 6 ? g / 2 : g > 0 ? g - 3.0103 : g + 3.0103)
                                                                             : presenceDeviations (g).first;
        EXPECT_NEAR (responseDb (d, low, fs), edgeLevel, 1e-3) << line;
        EXPECT_NEAR (responseDb (d, high, fs), edgeLevel, 1e-3) << line;

        if (atF == "nan")
        {
            // The elliptic presence: within its tolerances at f and in the flat region.
            const auto [a, b] = presenceDeviations (g);
            EXPECT_NEAR (responseDb (d, f, fs), g + b / 2, std::fabs (b) / 2 + 1e-6) << line;
            if (20.0 < low)
                EXPECT_NEAR (responseDb (d, 20, fs), a / 2, std::fabs (a) / 2 + 1e-6) << line;
        }
        else
        {
            const double wantF = std::stod (atF), want20 = std::stod (at20);
            EXPECT_NEAR (std::abs (response (d, f, fs)), wantF, 1e-7 + 1e-6 * wantF) << line;
            EXPECT_NEAR (std::abs (response (d, 20, fs)), want20, 1e-7 + 1e-6 * want20) << line;
            const int want = std::stoi (length);
            EXPECT_NEAR (impulseLength (d, want + want / 25 + 64), want, 8 + want / 50) << line;
        }
    }
    EXPECT_GT (rows, 500);
    EXPECT_GT (widestRows, 200);
}

// From a little above q = 2 f/fs down the band is at its widest, its lower edge at 100 Hz, and
// does not change with q, so no step in q is heard: a band-stop stops f and passes the bass, a
// band-pass passes f and less of the bass, a notch cuts f alone and a bell keeps its gain at f.
TEST (BandFilterDesign, TooWideBandsKeepTheirShapeWhateverTheQ)
{
    for (float fs : { 44100.0f, 48000.0f })
        for (float f : { fs / 4, 15000.0f, 20000.0f })
            for (int type : { int (bandPresence), int (bandBandPass), int (bandBandStop), int (bandNotch) })
                for (int order = 1; order <= 4; ++order)
                {
                    const std::string what = "type " + std::to_string (type) + " order " + std::to_string (order) + " fs "
                                             + std::to_string (fs) + " f " + std::to_string (f);
                    const float widest = 2.0f * (f / fs);
                    const BandDesign first = designed (band (type, fs, f, 9, widest, order));
                    double worstStep = 0.0;
                    BandDesign previous = first;
                    for (float q = widest; q >= 0.05f; q *= 0.97f)
                    {
                        const BandDesign d = designed (band (type, fs, f, 9, q, order));
                        for (double hz = 20.0; hz < fs / 2; hz *= 1.05)
                            worstStep = std::max (worstStep, std::abs (std::abs (response (d, hz, fs)) - std::abs (response (previous, hz, fs))));
                        previous = d;
                    }
                    EXPECT_LT (worstStep, 1e-9) << what;

                    const double atF = responseDb (first, f, fs), at100 = responseDb (first, 100, fs), at20 = responseDb (first, 20, fs);
                    switch (type)
                    {
                        case bandPresence:
                            EXPECT_NEAR (atF, 9.0, order == 1 ? 1e-6 : 0.46) << what;
                            EXPECT_NEAR (at100, order == 1 ? 9.0 - 3.0103 : 0.45, 1e-3) << what;
                            EXPECT_TRUE (at20 >= -1e-6 && at20 <= at100 + 1e-6) << what << ": " << at20;
                            break;
                        case bandBandPass:
                            EXPECT_NEAR (atF, 0.0, 0.1 + 1e-6) << what;
                            EXPECT_NEAR (at100, -0.1, 1e-3) << what;
                            EXPECT_LT (at20, -1.0) << what;
                            break;
                        case bandBandStop:
                            EXPECT_LT (atF, -59.9) << what;
                            EXPECT_NEAR (at100, -0.1, 1e-3) << what;
                            EXPECT_NEAR (at20, 0.0, 0.1 + 1e-6) << what;
                            break;
                        default:
                            EXPECT_LT (atF, -100.0) << what;
                            EXPECT_NEAR (at100, -3.0103, 1e-3) << what;
                            EXPECT_TRUE (at20 > -0.2 && at20 <= 1e-9) << what << ": " << at20;
                            break;
                    }
                    EXPECT_LT (impulseLength (first, int (fs) + 1), int (fs)) << what;

                    // The core's single-precision sections run the widest band as designed.
                    BandDesign d;
                    SectionCoefficients c[4];
                    ASSERT_TRUE (designBandFilter (band (type, fs, f, 9, widest, order), d, c)) << what;
                    const std::vector<double> want = transferImpulse (d, int (fs)), got = stateSpaceImpulse (c, int (fs));
                    double peak = 0, worst = 0;
                    for (size_t n = 0; n < want.size(); ++n)
                    {
                        peak = std::max (peak, std::fabs (want[n]));
                        worst = std::max (worst, std::fabs (want[n] - got[n]));
                    }
                    EXPECT_LT (worst, 1e-4 * peak) << what;
                }
}

namespace
{
    // The lower edge, in Hz, of a band whose edges f1 < f2 lie f/q apart and geometrically
    // symmetric about f after prewarping, tan(pi f1) tan(pi f2) = tan(pi f)^2; 0 when no such
    // edges fit below Nyquist. The product grows with f1 up to f or until f2 reaches Nyquist.
    double widthLowerEdge (double fs, float f, float q)
    {
        const double nu = double (f / float (fs));
        const double width = nu / double (q);
        if (width >= 0.5)
            return 0.0;
        const double target = std::pow (std::tan (pi * nu), 2);
        double lo = 0.0, hi = std::min (nu, 0.5 - width);
        for (int i = 0; i < 64; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (std::tan (pi * mid) * std::tan (pi * (mid + width)) < target ? lo : hi) = mid;
        }
        return lo * fs;
    }

    // The frequency near q fs/2 where that lower edge comes down to 100 Hz: above it the band
    // would reach further down.
    float edgeFrequency (double fs, float q)
    {
        float lo = std::floor (q * float (fs) / 2.0f);
        while (widthLowerEdge (fs, lo, q) < 100.0)
            lo -= 1.0f;
        float hi = lo + 1.0f;
        for (int i = 0; i < 40; ++i)
        {
            const float mid = 0.5f * (lo + hi);
            (widthLowerEdge (fs, mid, q) >= 100.0 ? lo : hi) = mid;
        }
        return lo;
    }

    // The magnitude at 400 frequencies from 20 Hz to 20 kHz, evenly spaced in pitch.
    struct Magnitudes
    {
        explicit Magnitudes (double fs)
        {
            for (int i = 0; i < 400; ++i)
                delay.push_back (std::polar (1.0, -2.0 * pi * 20.0 * std::pow (1000.0, i / 399.0) / fs));
        }

        std::vector<double> operator() (const BandDesign& d) const
        {
            std::vector<double> m;
            for (const std::complex<double>& z1 : delay)
            {
                double power = 1.0;
                for (const DesignedSection& s : d.section)
                    if (s.active)
                        power *= std::norm (s.b0 + (s.b1 + s.b2 * z1) * z1) / std::norm (1.0 + (s.a1 + s.a2 * z1) * z1);
                m.push_back (std::sqrt (power));
            }
            return m;
        }

        std::vector<std::complex<double>> delay;
    };

    double largestChange (const std::vector<double>& a, const std::vector<double>& b)
    {
        double change = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            change = std::max (change, std::abs (a[i] - b[i]));
        return change;
    }
}

// On the equaliser page's grid (1 Hz and 0.1 of Q), a step that takes a band past the point
// where its lower edge would fall below 100 Hz changes the response no more than the same step
// changes the bands nearby that keep their width f/q: those up to the band whose lower edge is
// exactly 100 Hz, and 120 Hz below it. The steps across and beyond run 120 Hz past it. Changes
// are compared to 0.1 %, what the 400 frequencies resolve of the largest change.
TEST (BandFilterDesign, AStepPastTheWidestBandChangesNoMoreThanAStepBeforeIt)
{
    const int types[] = { bandPresence, bandBandPass, bandBandStop, bandNotch };
    int crossingSteps = 0;
    double worstRatio = 0.0;
    for (float fs : { 44100.0f, 48000.0f })
        for (int type : types)
            for (int order = 1; order <= (type == bandNotch ? 1 : 4); ++order)
                for (float qLow : { 0.5f, 0.6f, 0.7f, 0.8f, 0.9f })
                {
                    const Magnitudes magnitudes (fs);
                    const float qHigh = qLow + 0.1f;
                    const float edge = edgeFrequency (fs, qLow);
                    const int first = int (std::floor (edge)) - 120, last = std::min (int (std::floor (edge)) + 120, 22000);
                    const auto at = [&] (float f, float q) { return magnitudes (designed (band (type, fs, f, 9, q, order))); };

                    const std::string what = "type " + std::to_string (type) + " order " + std::to_string (order) + " fs "
                                             + std::to_string (fs) + " q " + std::to_string (qLow);
                    std::vector<std::vector<double>> low, high;
                    std::vector<bool> keepsWidth;
                    for (int f = first; f <= last; ++f)
                    {
                        low.push_back (at (float (f), qLow));
                        high.push_back (at (float (f), qHigh));
                        keepsWidth.push_back (widthLowerEdge (fs, float (f), qLow) >= 100.0);
                    }

                    // 1 Hz steps at q = qLow.
                    double reference = largestChange (at (edge - 1.0f, qLow), at (edge, qLow)), across = 0.0;
                    int worstF = 0;
                    for (int f = first; f < last; ++f)
                    {
                        const double change = largestChange (low[size_t (f - first)], low[size_t (f + 1 - first)]);
                        if (keepsWidth[size_t (f - first)] && keepsWidth[size_t (f + 1 - first)])
                            reference = std::max (reference, change);
                        else
                        {
                            ++crossingSteps;
                            if (change > across)
                                std::tie (across, worstF) = std::make_pair (change, f);
                        }
                    }
                    EXPECT_GT (reference, 0.0) << what;
                    EXPECT_LE (across, reference * 1.001) << what << ": 1 Hz steps, worst from " << worstF << " Hz";
                    worstRatio = std::max (worstRatio, across / reference);

                    // Steps from qHigh to qLow at every hertz.
                    reference = largestChange (at (edge, qHigh), at (edge, qLow));
                    across = 0.0;
                    for (int f = first; f <= last; ++f)
                    {
                        const double change = largestChange (high[size_t (f - first)], low[size_t (f - first)]);
                        if (keepsWidth[size_t (f - first)])
                            reference = std::max (reference, change);
                        else
                        {
                            ++crossingSteps;
                            if (change > across)
                                std::tie (across, worstF) = std::make_pair (change, f);
                        }
                    }
                    EXPECT_LE (across, reference * 1.001) << what << ": Q steps, worst at " << worstF << " Hz";
                    worstRatio = std::max (worstRatio, across / reference);
                }
    EXPECT_GT (crossingSteps, 10000);
    std::cout << "largest step past the widest band / largest step before it: " << worstRatio << std::endl;
}
