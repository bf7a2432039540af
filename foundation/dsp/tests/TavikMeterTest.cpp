#include "TavikMeter.h"

#include "DenormalsFlushed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Phase of (b + a z^-1 + z^-2) / (1 + a z^-1 + b z^-2) at z = e^(jw).
double sectionPhase (double a, double b, double w)
{
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    return std::arg ((b + a * z1 + z2) / (1.0 + a * z1 + b * z2));
}

double chainPhase (const float* k, int sections, double w)
{
    double phase = 0.0;
    for (int s = 0; s < sections; ++s)
        phase += sectionPhase (k[2 * s], k[2 * s + 1], w);
    return phase;
}

std::vector<TavikMeter::Reading> read (TavikMeter& meter, int channels)
{
    std::vector<TavikMeter::Reading> r ((size_t) channels);
    meter.getData (TavikMeter::readingsData, r.data());
    return r;
}

std::vector<double> sine (double frequency, double rate, size_t count, double amplitude = 1.0)
{
    std::vector<double> x (count);
    for (size_t n = 0; n < count; ++n)
        x[n] = amplitude * std::sin (2.0 * pi * frequency * (double) n / rate);
    return x;
}
}

// The quadrature pair is what makes the level ripple-free; a mistyped constant shows as
// a phase error somewhere in the band.
TEST (TavikMeter, AllpassChainsStayInQuadrature)
{
    const double rates[4][2] = { { 44100, 48000 }, { 88200, 96000 }, { 176400, 192000 }, { 352800, 384000 } };
    for (int band = 0; band < 4; ++band)
        for (double fs : rates[band])
        {
            ASSERT_EQ (TavikMeter::rateBandFor ((float) fs), band);
            const auto& set = meterAllpassSets[band];
            double worst = 0.0;
            for (double f = 10.0; f <= 20000.0; f *= 1.01)
            {
                const double w = 2.0 * pi * f / fs;
                const double c = set.chainB[6];
                const std::complex<double> z1 = std::polar (1.0, -w);
                const double firstOrder = std::arg ((c + z1) / (1.0 + c * z1));
                double diff = (chainPhase (set.chainB, 3, w) + firstOrder - chainPhase (set.chainA, 3, w)) * 180.0 / pi;
                diff = std::remainder (diff, 360.0);
                worst = std::max (worst, std::abs (std::abs (diff) - 90.0));
            }
            EXPECT_LT (worst, 1.0) << "rate band " << band << " at " << fs << " Hz";
        }
}

// Half the sum of the squared quadrature outputs is 0.5 for a full-scale sine; what is
// left is the small ripple of the quadrature error (and, at 10 kHz, of sampling it).
TEST (TavikMeter, FullScaleSineReadsMinusThreeDecibels)
{
    struct Case { double frequency, levelDb; };
    for (const auto& c : { Case { 1000, -2.99 }, Case { 10000, -3.03 } })
    {
        SCOPED_TRACE (c.frequency);
        TavikMeter meter (1);
        meter.setSampleRate (44100.0f);
        auto x = sine (c.frequency, 44100.0, 88200);
        meter.processDouble (x.data(), nullptr, 44100);
        read (meter, 1);
        meter.processDouble (x.data() + 44100, nullptr, 44100);
        EXPECT_NEAR (read (meter, 1)[0].levelDb, c.levelDb, 0.006);
    }
}

TEST (TavikMeter, CountsSeparateRunsAtFullScale)
{
    TavikMeter meter (1);
    meter.setSampleRate (44100.0f);

    // A 1 kHz full-scale sine's interpolated crests reach just above 1.0: two per cycle.
    auto x = sine (1000.0, 44100.0, 44100);
    meter.processDouble (x.data(), nullptr, (int) x.size());
    const auto r = read (meter, 1)[0];
    EXPECT_NEAR (r.overs, 2000, 2);
    EXPECT_GT (r.peakDb, 0.0f);

    // At 20 Hz the crest reads just below full scale and never over.
    TavikMeter low (1);
    low.setSampleRate (44100.0f);
    auto y = sine (20.0, 44100.0, 44100);
    low.processDouble (y.data(), nullptr, (int) y.size());
    const auto r20 = read (low, 1)[0];
    EXPECT_EQ (r20.overs, 0);
    EXPECT_NEAR (r20.peakDb, -0.006, 0.003);

    std::vector<double> runs (600, 0.0);
    std::fill (runs.begin() + 100, runs.begin() + 200, 1.2);
    std::fill (runs.begin() + 300, runs.begin() + 400, 1.2);
    meter.reset();
    meter.processDouble (runs.data(), nullptr, (int) runs.size());
    EXPECT_EQ (read (meter, 1)[0].overs, 2);

    std::vector<double> longRun (600, 1.2);
    meter.processDouble (longRun.data(), nullptr, (int) longRun.size());
    EXPECT_EQ (read (meter, 1)[0].overs, 1);
}

TEST (TavikMeter, ReadingStartsANewPeriod)
{
    TavikMeter meter (2);
    meter.setSampleRate (48000.0f);
    auto x = sine (440.0, 48000.0, 2 * 4800, 0.5);
    meter.processDouble (x.data(), nullptr, 4800);
    const auto first = read (meter, 2);
    EXPECT_TRUE (std::isfinite (first[0].levelDb));

    const auto second = read (meter, 2);
    for (const auto& r : second)
    {
        EXPECT_EQ (r.levelDb, -std::numeric_limits<float>::infinity());
        EXPECT_EQ (r.peakDb, -std::numeric_limits<float>::infinity());
        EXPECT_EQ (r.overs, 0);
    }


    // With no release the level follows a fall at once; with 300 ms the power falls to a
    // thousandth (30 dB) in 300 ms.
    for (float releaseMs : { 0.0f, 300.0f })
    {
        TavikMeter m (1);
        m.setSampleRate (48000.0f);
        m.setParameter (TavikMeter::releaseParameter, &releaseMs);
        std::vector<double> quiet (4800, 0.0);
        m.processDouble (x.data(), nullptr, 4800);
        m.processDouble (quiet.data(), nullptr, 4800);
        read (m, 1);
        m.processDouble (quiet.data(), nullptr, 10);
        const float level = read (m, 1)[0].levelDb;
        if (releaseMs == 0.0f)
            EXPECT_LT (level, -60.0f);
        else
            EXPECT_NEAR (level, -9.0f - 10.0f, 1.5f);
    }
}

TEST (TavikMeter, CoefficientsFollowRateAndSettings)
{
    TavikMeter meter (1);
    meter.setSampleRate (44100.0f);
    EXPECT_FLOAT_EQ (meter.coefficients().attack, 0.14498685f);
    EXPECT_EQ (meter.coefficients().release, 1.0f);

    meter.setSampleRate (60000.0f);
    EXPECT_EQ (meter.coefficients().rateBand, 0);
    meter.setSampleRate (60001.0f);
    EXPECT_EQ (meter.coefficients().rateBand, 1);

    meter.setSampleRate (96000.0f);
    const float release = 300.0f;
    meter.setParameter (TavikMeter::releaseParameter, &release);
    EXPECT_FLOAT_EQ (meter.coefficients().release, 0.00023982384f);
    EXPECT_EQ (meter.coefficients().peakRelease, meter.coefficients().release);

    const float hold = 0.5f, negative = -2.0f;
    meter.setParameter (TavikMeter::holdParameter, &hold);
    EXPECT_EQ (meter.coefficients().peakHoldSamples, 48000);
    meter.setParameter (TavikMeter::holdParameter, &negative);
    EXPECT_EQ (meter.coefficients().peakHoldSamples, 0);
    meter.setParameter (5, &hold);
    EXPECT_EQ (meter.coefficients().peakHoldSamples, 0);

    const float hour = 3600.0f;
    meter.setParameter (TavikMeter::holdParameter, &hour);
    meter.setSampleRate (1.0e30f);
    EXPECT_EQ (meter.coefficients().peakHoldSamples, 1000000000);
}

// The float path converts through a scratch sized for the channel count, so wide
// interleaved buffers measure exactly as the double path does.
TEST (TavikMeter, FloatPathServesManyChannels)
{
    const int channels = 12;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.1f, 1.1f);
    std::vector<float> f ((size_t) channels * 1000);
    for (auto& v : f)
        v = dist (rng);
    std::vector<double> d (f.begin(), f.end());

    TavikMeter a (channels), b (channels);
    std::vector<float> copy (f.size(), 0.0f);
    a.processFloat (f.data(), copy.data(), 1000);
    EXPECT_EQ (copy, f);
    b.processDouble (d.data(), d.data(), 1000);

    const auto ra = read (a, channels), rb = read (b, channels);
    for (int c = 0; c < channels; ++c)
    {
        EXPECT_EQ (ra[(size_t) c].levelDb, rb[(size_t) c].levelDb);
        EXPECT_EQ (ra[(size_t) c].peakDb, rb[(size_t) c].peakDb);
        EXPECT_EQ (ra[(size_t) c].overs, rb[(size_t) c].overs);
    }
}

// After a sound dies away the meter comes to rest, reads exact silence through any length
// of it, and then reads a new sound as a meter that never measured anything would.
TEST (TavikMeter, SilenceAfterASoundComesToRestAndTheNextSoundReadsAsNew)
{
    // As on the audio thread: denormals flushed, so the decaying level and peak reach zero.
    const DenormalsFlushed flushed;
    const int channels = 3, block = 256;
    TavikMeter used (channels), fresh (channels);
    for (auto* m : { &used, &fresh })
    {
        m->setSampleRate (48000.0f);
        const float releaseMs = 300.0f;
        m->setParameter (TavikMeter::releaseParameter, &releaseMs);
    }

    auto loud = sine (997.0, 48000.0, size_t (4800 * channels), 1.2);   // overloads too
    used.processDouble (loud.data(), nullptr, 4800);
    read (used, channels);

    std::vector<double> quiet (size_t (block * channels), 0.0);
    const auto silent = [&] (const std::vector<TavikMeter::Reading>& readings)
    {
        for (const auto& r : readings)
            if (r.levelDb != -std::numeric_limits<float>::infinity() || r.peakDb != -std::numeric_limits<float>::infinity())
                return false;
        return true;
    };
    int blocks = 0;
    for (bool done = false; ! done && blocks < 48000 * 60 / block; ++blocks)
    {
        used.processDouble (quiet.data(), nullptr, block);
        done = silent (read (used, channels));
    }
    for (int i = 0; i < 100; ++i)
    {
        used.processDouble (quiet.data(), nullptr, block);
        ASSERT_TRUE (silent (read (used, channels))) << "block " << i << " after " << blocks;
    }
    fresh.processDouble (quiet.data(), nullptr, block);
    read (fresh, channels);

    // A new sound in one channel of three, then in all, block by block.
    for (int part = 0; part < 2; ++part)
    {
        auto next = sine (440.0 + 300.0 * part, 48000.0, size_t (2400 * channels), 0.7);
        if (part == 0)
            for (int n = 0; n < 2400; ++n)
                next[size_t (n * channels)] = next[size_t (n * channels + 2)] = 0.0;
        for (int start = 0; start < 2400; start += 300)
        {
            used.processDouble (next.data() + start * channels, nullptr, 300);
            fresh.processDouble (next.data() + start * channels, nullptr, 300);
            const auto a = read (used, channels), b = read (fresh, channels);
            for (int c = 0; c < channels; ++c)
            {
                ASSERT_EQ (a[size_t (c)].levelDb, b[size_t (c)].levelDb) << part << " " << start << " " << c;
                ASSERT_EQ (a[size_t (c)].peakDb, b[size_t (c)].peakDb) << part << " " << start << " " << c;
                ASSERT_EQ (a[size_t (c)].overs, b[size_t (c)].overs) << part << " " << start << " " << c;
            }
        }
    }
}
