/*
 * Checks elliptic filter design from the bottom up: the special functions against tabulated
 * values, the low-pass prototype by its gain at chosen frequencies, and the conversions of
 * sections against closed formulas and impulse responses. A BandDesign carries the sections
 * through these steps, while the prototype's overall gain comes back apart from it. The last test
 * runs whole band designs on four threads and compares them with results computed beforehand on
 * one. The tests share no state, so their order is free.
 */
#include "BandFilterDesign.h"
#include "EllipticDesign.h"
#include "EqTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace eqtest;

// Reference values from scipy.special (ellipk, ellipj, ellipkinc).
TEST (EllipticFunctions, MatchReferenceValues)
{
    const struct { double k, want; } ks[] = {
        { 0.0, 1.5707963267948966 }, { 0.3, 1.6080486199305128 }, { 0.7071067811865476, 1.8540746773013719 },
        { 0.95, 2.5900112308745014 }, { 0.999, 4.49559639584215 },
    };
    for (const auto& c : ks)
    {
        EXPECT_NEAR (elliptic::completeK (c.k), c.want, 3e-8 * c.want) << c.k;   // the polynomial's accuracy
        // Given the complementary modulus sqrt(1 - k^2), K' equals K(k), so the same table serves
        // both functions.
        EXPECT_NEAR (elliptic::completeKPrime (std::sqrt (1.0 - c.k * c.k)), c.want, 3e-8 * c.want) << c.k;
    }

    // The u = 2.0 row lies past the quarter period K(0.2), about 1.587, where cn must turn
    // negative; k = 0.9999 tests the end where sn approaches tanh.
    const struct { double u, k, sn, cn, dn; } js[] = {
        { 0.4, 0.5, 0.38704242323395877, 0.9220619082345747, 0.9810960914478747 },
        { 1.3, 0.9, 0.885760198280399, 0.4641431580259137, 0.6037361887656209 },
        { 2.0, 0.2, 0.9190113361603982, -0.39423110482137186, 0.9829632376443925 },
        { 0.7, 0.9999, 0.6043757792158678, 0.7966993896679051, 0.796745233974457 },
    };
    for (const auto& c : js)
    {
        const elliptic::Jacobi j = elliptic::jacobi (c.u, c.k);
        EXPECT_NEAR (j.sn, c.sn, 1e-12) << c.u << " " << c.k;
        EXPECT_NEAR (j.cn, c.cn, 1e-12) << c.u << " " << c.k;
        EXPECT_NEAR (j.dn, c.dn, 1e-12) << c.u << " " << c.k;
    }

    // t is the tangent of the amplitude, not the angle: 0.8 means atan 0.8 = 0.6747, and F lies
    // slightly above that at 0.6870. A negative t must give a negative F.
    const struct { double k, t, want; } fs[] = {
        { 0.5, 0.8, 0.6869854237605428 }, { 0.9, -3.0, -1.5873540733380287 },
        { 0.2, 20.0, 1.5358801565980862 }, { 0.99, 1.0, 0.8787452774110418 },
    };
    for (const auto& c : fs)
        EXPECT_NEAR (elliptic::ellipticF (c.k, c.t), c.want, 1e-12) << c.k << " " << c.t;
}

namespace
{
    double magnitude (const BandDesign& d, double gain, double hz, double fs)
    {
        return gain * std::abs (response (d, hz, fs));
    }
}

TEST (EllipticPrototype, ClassicLowPassOfOrdersFourAndThree)
{
    // The edge is in cycles per sample, about 0.0227 here.
    const double edge = 1000.0 / 44100.0;
    BandDesign d;
    double ratio = 0.0, gain = 0.0;
    int order = 4;
    ASSERT_EQ (designEllipticPrototype (edge, lin (-0.1), lin (-60), 0.0, order, ratio, gain, d), 4);
    EXPECT_TRUE (d.section[0].active && d.section[1].active && ! d.section[2].active && ! d.section[3].active);
    EXPECT_NEAR (d.section[0].b2, 1.0, 1e-7);   // zeros on the unit circle
    EXPECT_NEAR (d.section[1].b2, 1.0, 1e-7);
    EXPECT_NEAR (ratio, 3.208, 0.001);
    // An even order starts at the bottom of the passband ripple, so DC sits at -0.1 dB like the
    // edge; an odd order starts at its top, 0 dB. At half the sample rate an even order ends on
    // the stopband limit, not on a zero.
    EXPECT_NEAR (dB (magnitude (d, gain, 0, 44100)), -0.1, 1e-9);
    EXPECT_NEAR (dB (magnitude (d, gain, 1000, 44100)), -0.1, 1e-9);
    EXPECT_NEAR (dB (magnitude (d, gain, 22050, 44100)), -60.0, 1e-6);

    order = 3;
    ASSERT_EQ (designEllipticPrototype (edge, lin (-0.1), lin (-60), 0.0, order, ratio, gain, d), 3);
    EXPECT_NE (d.section[0].a2, 0.0);
    // Order 3 is one second-order section followed by a first-order one, whose z^-2 terms must
    // vanish.
    EXPECT_EQ (d.section[1].a2, 0.0);
    EXPECT_EQ (d.section[1].b2, 0.0);
    EXPECT_NEAR (d.section[1].b1, 1.0, 1e-7);   // a zero near z = -1
    EXPECT_NEAR (dB (magnitude (d, gain, 0, 44100)), 0.0, 1e-7);
    EXPECT_NEAR (dB (magnitude (d, gain, 1000, 44100)), -0.1, 1e-9);
}

TEST (EllipticPrototype, ChoosesTheOrderAndRefusesMoreThanFourSections)
{
    const double edge = 1000.0 / 44100.0;
    BandDesign d;
    double gain = 0.0;
    // r = 0 becomes 1.1, which asks for order 10: more than four sections hold.
    double ratio = 0.0;
    int order = 0;
    EXPECT_EQ (designEllipticPrototype (edge, lin (-0.1), lin (-60), 0.0, order, ratio, gain, d), 0);
    EXPECT_EQ (ratio, 1.1);
    // A generous transition band is met by a low order, chosen and written back.
    ratio = 4.0;
    order = 0;
    const int chosen = designEllipticPrototype (edge, lin (-0.1), lin (-60), 0.0, order, ratio, gain, d);
    EXPECT_EQ (chosen, 4);
    EXPECT_EQ (order, 4);
    // Rounding the order up can beat the request: at these tolerances order 4 needs a ratio of
    // only about 3.208.
    EXPECT_LE (ratio, 4.0);
    // Order 9 would take four second-order sections and a fifth of first order.
    order = 9;
    EXPECT_EQ (designEllipticPrototype (edge, lin (-0.1), lin (-60), 0.0, order, ratio, gain, d), 0);
    // Tolerances no elliptic filter meets.
    order = 2;
    EXPECT_EQ (designEllipticPrototype (edge, lin (-0.1), lin (-0.05), 0.0, order, ratio, gain, d), 0);
}

TEST (SectionForms, ZSquaredCountsAndFirstOrderStateSpace)
{
    BandDesign d;
    d.section[0] = { 1, 1.0, 0.3, 0.8, -0.5, 0.6 };
    int count = 2;
    substituteZSquared (d, count);
    EXPECT_EQ (count, 2);
    EXPECT_TRUE (d.section[0].active && d.section[1].active && ! d.section[2].active);
    // The product of the two new sections is the old section in z^2.
    for (double w : { 0.1, 0.7, 2.0 })
    {
        BandDesign old;
        old.section[0] = { 1, 1.0, 0.3, 0.8, -0.5, 0.6 };
        // This is z^-2 at angle w. Comparing complex values checks phase as well as magnitude.
        const std::complex<double> z2 = std::polar (1.0, -2.0 * w);
        const std::complex<double> want = (1.0 + 0.3 * z2 + 0.8 * z2 * z2) / (1.0 - 0.5 * z2 + 0.6 * z2 * z2);
        EXPECT_LT (std::abs (response (d, w / (2 * pi), 1.0) - want), 1e-12) << w;
    }

    BandDesign first;
    first.section[0] = { 1, 0.7, 0.2, 0.0, -0.45, 0.0 };
    SectionCoefficients c[4];
    toStateSpace (first, c);
    // Scaling the input by t gives the state unit variance for unit white noise, since t^2 / (1 -
    // 0.45^2) = 1. The output gain is divided by t to cancel it, so the second impulse sample
    // stays 0.2 + 0.45 * 0.7 = 0.515.
    const double t = std::sqrt (1.0 - 0.45 * 0.45);
    EXPECT_FLOAT_EQ (c[0].a, 0.45f);
    EXPECT_FLOAT_EQ (c[0].b2, float (t));
    EXPECT_FLOAT_EQ (c[0].c2, float ((0.2 + 0.45 * 0.7) / t));
    EXPECT_FLOAT_EQ (c[0].d, 0.7f);
    EXPECT_TRUE (c[0].a12 == 0 && c[0].a21 == 0 && c[0].b1 == 0 && c[0].c1 == 0);
    // Unused sections must pass the signal unchanged, so that all four can be run in a row.
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE (c[i].a == 0 && c[i].b1 == 0 && c[i].b2 == 0 && c[i].c1 == 0 && c[i].c2 == 0 && c[i].d == 1);

    // A section with b1 = a1 b0 but b2 != a2 b0 keeps its dynamics in normal form.
    BandDesign notch;
    // Here b1 - a1 b0 = 0 but b2 - a2 b0 = 0.75 - 0.375 = 0.375. Testing the first difference
    // alone would reduce the section to a gain of 0.75 and lose the impulse response's 0.375 at n
    // = 2.
    notch.section[0] = { 1, 0.75, 0.0, 0.75, 0.0, 0.5 };
    toNormalForm (notch, c);
    const std::vector<double> h = stateSpaceImpulse (c, 64);
    const std::vector<double> want = transferImpulse (notch, 64);
    for (size_t n = 0; n < h.size(); ++n)
        EXPECT_NEAR (h[n], want[n], 1e-6) << n;
    toNormalForm (notch, nullptr);   // a null destination does nothing
}

TEST (EllipticDesign, DesignsOnSeveralThreadsAtOnceAgree)
{
    // Every design works on its own scratch: concurrent designs give the single-thread results.
    std::vector<BandParams> params;
    for (int type : { 1, 2, 3, 5, 7, 8 })
        for (int order = 1; order <= 4; ++order)
            params.push_back (BandParams { 44100.0f, type, 300.0f + 400.0f * order, 6.0f, 1.5f, order, -0.1f, -60.0f });
    std::vector<BandDesign> expected (params.size());
    for (size_t i = 0; i < params.size(); ++i)
        designBandFilter (params[i], expected[i], nullptr);

    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t] {
            for (int round = 0; round < 50; ++round)
                for (size_t i = 0; i < params.size(); ++i)
                {
                    // Threads start 7 entries apart in the list of 24, at 0, 7, 14 and 21, so
                    // different designs overlap in time.
                    const size_t k = (i + size_t (t) * 7) % params.size();
                    BandDesign d;
                    SectionCoefficients c[4];
                    designBandFilter (params[k], d, c);
                    // Compared byte for byte, with no tolerance: even a difference in rounding
                    // counts as a mismatch.
                    if (std::memcmp (&d.section, &expected[k].section, sizeof (d.section)) != 0)
                        ++mismatches;
                }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ (mismatches.load(), 0);
}
