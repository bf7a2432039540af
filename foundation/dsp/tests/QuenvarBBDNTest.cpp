/*
 * Drives a QuenvarBBDN core and checks its audio and data against values worked out by hand. The
 * tests set parameters, push a generated signal through in short blocks, and then read back
 * spectra and thresholds or compare the output with the input shifted by the core's latency. A
 * fresh core is built for each case, so what it has learnt or buffered carries over only within
 * that case. The last test changes settings from a second thread while audio runs.
 */
#include "QuenvarBBDN.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Hands over the address of a single float, so it suits only parameters of one value; the
// threshold curve needs an array of curvePoints and is set directly.
void setParam (QuenvarBBDN& core, int index, float value)
{
    core.setParameter (index, &value);
}

// Runs the signal through the core in place, in blocks of an awkward size.
void run (QuenvarBBDN& core, std::vector<double>& signal, int channels = 1, int block = 301)
{
    const int frames = (int) signal.size() / channels;
    for (int done = 0; done < frames; done += block)
    {
        const int n = std::min (block, frames - done);
        double* p = signal.data() + (size_t) done * (size_t) channels;
        core.processDouble (p, p, n);
    }
}

std::vector<double> whiteNoise (size_t count, double sigma, unsigned seed = 7)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> dist (0.0, sigma);
    std::vector<double> x (count);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// A frequency of k / 2048 puts exactly k cycles in a 2048-sample frame, so the tone falls on the
// centre of bin k.
std::vector<double> sine (size_t count, double cyclesPerSample, double amplitude = 1.0)
{
    std::vector<double> x (count);
    for (size_t n = 0; n < count; ++n)
        x[n] = amplitude * std::sin (2.0 * pi * cyclesPerSample * (double) n);
    return x;
}

std::vector<float> readFloats (QuenvarBBDN& core, int index)
{
    int32_t bins = 0;
    core.getData (QuenvarBBDN::binCountData, &bins);
    // Sized for the larger of the two layouts, because getData gets only a pointer and cannot
    // check the room. Elements it does not write stay 0.
    std::vector<float> v ((size_t) std::max (bins, (int32_t) QuenvarBBDN::curvePoints));
    core.getData (index, v.data());
    return v;
}

// Needs from below to; an empty range would divide 0 by 0.
double rms (const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}
}

// The spectrum scaling the thresholds are written against: S_k = 2 X_k / N, power
// |S_k|^2 with a quarter of S^2 at DC. A unit sine on bin k0 over the half-length Hann
// window gives |X| = N/8, a constant gives X_0 = N/4, white noise E|X|^2 = 3 N s^2 / 16.
TEST (QuenvarBBDN, PowerSpectrumFollowsTheScalingFormulas)
{
    const int N = 2048;
    {
        QuenvarBBDN core (1);
        const int k0 = 100;
        auto x = sine (4096, (double) k0 / N);
        run (core, x);
        const auto power = readFloats (core, QuenvarBBDN::powerSpectrumData);
        // |X| = 2048 / 8 = 256, so S = 2 * 256 / 2048 = 1/4 and its power is 1/16.
        EXPECT_NEAR (power[k0], 1.0 / 16.0, 1e-6);
        // The half-length window's main lobe reaches 4 bins either side of the tone, so 8 bins
        // away nothing but rounding should remain.
        EXPECT_NEAR (power[k0 + 8], 0.0, 1e-9);
    }
    {
        QuenvarBBDN core (1);
        std::vector<double> x (4096, 1.0);
        run (core, x);
        const auto power = readFloats (core, QuenvarBBDN::powerSpectrumData);
        // X_0 = 512 gives S = 1/2 and S^2 = 1/4; the quarter at DC brings it to 1/16 too.
        EXPECT_NEAR (power[0], 1.0 / 16.0, 1e-6);
    }
    {
        QuenvarBBDN core (1);
        const double sigma = 0.5;
        setParam (core, QuenvarBBDN::startLearningParameter, 1.0f);
        auto x = whiteNoise (400 * 512, sigma);
        run (core, x);
        setParam (core, QuenvarBBDN::stopLearningParameter, 1.0f);

        const auto estimate = readFloats (core, QuenvarBBDN::noiseSpectrumData);
        double mean = 0.0;
        // Leaves out DC, which has its own scaling, and the Nyquist bin, which the estimate
        // reports as 0. That leaves 1023 bins to average.
        for (int k = 1; k < N / 2; ++k)
            mean += estimate[k];
        mean /= N / 2 - 1;
        // 4 / N^2 times 3 N s^2 / 16 is 3 s^2 / (4 N), about 9.16e-5 for a sigma of 0.5.
        const double expected = 3.0 * sigma * sigma / (4.0 * N);
        EXPECT_NEAR (mean / expected, 1.0, 0.02);
        EXPECT_EQ (estimate[N / 2], 0.0f);
    }
}

TEST (QuenvarBBDN, BandLayoutAndThresholdsAt44100)
{
    QuenvarBBDN core (1);
    core.setSampleRate (44100.0f);
    const auto& cfg = core.frameConfig();
    EXPECT_EQ (cfg.fftSize, 2048);
    EXPECT_EQ (cfg.binWidth, 21.533203125f);
    EXPECT_EQ (cfg.bands.lfBin, 23);
    EXPECT_EQ (cfg.bands.hfBinCount, 23);

    // The 26 widths add up to 1024, one short of the 1025 bins that binCountData reports.
    const std::vector<int> expected { 2, 5, 5, 4, 5, 5, 7, 6, 7, 8, 10, 10, 12, 14, 16, 19, 23, 28, 37, 46, 56, 70, 93, 139, 181, 216 };
    ASSERT_EQ (cfg.bands.numBands, (int) expected.size());
    EXPECT_EQ (std::vector<int> (cfg.bands.bandWidths, cfg.bands.bandWidths + cfg.bands.numBands), expected);

    EXPECT_NEAR (cfg.thresholds[0].threshold, std::pow (10.0, -2.25), 1e-8);
    EXPECT_FLOAT_EQ (cfg.thresholds[0].slope, 1.0f / cfg.thresholds[0].threshold);

    // A high cutoff above the Nyquist frequency is lowered to it for good.
    setParam (core, QuenvarBBDN::hfCutoffParameter, 30000.0f);
    EXPECT_EQ (core.frameConfig().bands.hfBinCount, 0);
    core.setSampleRate (96000.0f);
    // The cutoff stays at the 22050 Hz it was lowered to: (48000 - 22050) / 46.875 = 553.6,
    // rounded to 554. Had 30000 Hz been remembered, the count would be 384.
    EXPECT_EQ (core.frameConfig().bands.hfBinCount, (int) std::rint ((48000.0 - 22050.0) / (96000.0 / 2048)));
}

TEST (QuenvarBBDN, OutputIsDelayedByThreeQuartersOfTheFrame)
{
    struct Case { float rate; int latency; bool floatPath; };
    // The rates sit on either side of 100000 Hz, where the frame doubles from 2048 to 4096 samples
    // and three quarters of it from 1536 to 3072.
    for (const auto& c : { Case { 44100.0f, 1536, false }, Case { 99999.0f, 1536, true },
                           Case { 100000.0f, 3072, false }, Case { 192000.0f, 3072, true } })
    {
        SCOPED_TRACE (c.rate);
        QuenvarBBDN core (1);
        core.setSampleRate (c.rate);
        EXPECT_EQ (core.getLatency(), c.latency);
        // Bypass leaves only the delay, so the impulse must come back exactly, in the double and
        // float paths alike.
        setParam (core, QuenvarBBDN::bypassParameter, 1.0f);

        std::vector<double> x (3 * (size_t) c.latency, 0.0);
        x[5] = 1.0;
        if (c.floatPath)
        {
            std::vector<float> f (x.begin(), x.end());
            core.processFloat (f.data(), f.data(), (int) f.size());
            x.assign (f.begin(), f.end());
        }
        else
        {
            run (core, x);
        }

        for (size_t n = 0; n < x.size(); ++n)
            ASSERT_EQ (x[n], n == (size_t) (5 + c.latency) ? 1.0 : 0.0) << "at " << n;
    }
}

TEST (QuenvarBBDN, ThresholdFarBelowTheSignalPassesItUnchanged)
{
    QuenvarBBDN core (1);
    setParam (core, QuenvarBBDN::thresholdOffsetParameter, -200.0f);
    const auto input = whiteNoise (20000, 0.3);
    auto x = input;
    run (core, x);

    const int latency = core.getLatency();
    double worst = 0.0;
    for (size_t n = 0; n + (size_t) latency < x.size(); ++n)
        worst = std::max (worst, std::abs (x[n + (size_t) latency] - input[n]));
    EXPECT_LT (worst, 1e-6);
}

TEST (QuenvarBBDN, ThresholdFarAboveTheSignalAttenuatesBetweenTheCutoffs)
{
    const double attenuated = 1.1235955 * 0.01;   // normaliser times the attenuation gain
    struct Case { int bin; bool difference; double gain; };
    // Bin 232 lies between the cutoffs and is attenuated; bin 7 lies below the low cutoff and
    // passes at gain 1. The difference output returns what was removed, 1 - 0.011236 = 0.988764.
    for (const auto& c : { Case { 232, false, attenuated }, Case { 7, false, 1.0 },
                           Case { 232, true, 1.0 - attenuated } })
    {
        SCOPED_TRACE (c.bin);
        QuenvarBBDN core (1);
        setParam (core, QuenvarBBDN::thresholdOffsetParameter, 200.0f);
        setParam (core, QuenvarBBDN::differenceParameter, c.difference ? 1.0f : 0.0f);
        const auto input = sine (30000, c.bin / 2048.0);
        auto x = input;
        run (core, x);
        const size_t latency = (size_t) core.getLatency();
        // Both windows cover the same input samples: the output range is shifted by the latency,
        // and the first 4096 samples are skipped so that the start-up does not count.
        const double ratio = rms (x, latency + 4096, x.size()) / rms (input, 4096, x.size() - latency);
        EXPECT_NEAR (ratio, c.gain, c.gain * 0.01);
    }
}

TEST (QuenvarBBDN, LearningKeepsTheRunningMeanUntilRestarted)
{
    QuenvarBBDN core (1);
    setParam (core, QuenvarBBDN::startLearningParameter, 1.0f);
    auto noise = whiteNoise (50 * 512, 0.2);
    run (core, noise);
    setParam (core, QuenvarBBDN::stopLearningParameter, 1.0f);
    const auto learnt = readFloats (core, QuenvarBBDN::noiseSpectrumData);

    // Four hops of zeros also fill the whole 2048-sample frame, so the frame analysed after the
    // restart holds no leftover noise.
    std::vector<double> silence (4 * 512, 0.0);
    run (core, silence);
    EXPECT_EQ (readFloats (core, QuenvarBBDN::noiseSpectrumData), learnt);

    // The first frame after a restart replaces the old estimate: a silent frame clears it.
    setParam (core, QuenvarBBDN::startLearningParameter, 1.0f);
    // Earlier input came in whole multiples of 512, so one more hop completes exactly one frame.
    std::vector<double> hop (512, 0.0);
    run (core, hop);
    const auto restarted = readFloats (core, QuenvarBBDN::noiseSpectrumData);
    EXPECT_TRUE (std::all_of (restarted.begin(), restarted.begin() + 1025, [] (float v) { return v == 0.0f; }));
}

// The estimate on the curve's Bark grid, handed back as the curve, puts the thresholds at
// the learnt band powers.
TEST (QuenvarBBDN, BarkEstimateRoundTripsIntoThresholds)
{
    QuenvarBBDN core (1);
    const double sigma = 0.25;
    setParam (core, QuenvarBBDN::startLearningParameter, 1.0f);
    auto x = whiteNoise (300 * 512, sigma);
    run (core, x);
    setParam (core, QuenvarBBDN::stopLearningParameter, 1.0f);

    float curve[QuenvarBBDN::curvePoints];
    core.getData (QuenvarBBDN::barkEstimateData, curve);
    // Point 26 is the last with a value of its own; later points repeat it, and the check on point
    // 25 shows that the repetition does not start sooner.
    for (int i = 27; i < QuenvarBBDN::curvePoints; ++i)
        EXPECT_EQ (curve[i], curve[26]);
    EXPECT_NE (curve[25], curve[26]);

    core.setParameter (QuenvarBBDN::thresholdCurveParameter, curve);
    // White noise has the same expected power in each of the bins tested, here 3 * 0.0625 / 8192 =
    // 2.29e-5, so one reference serves all four.
    const double binPower = 3.0 * sigma * sigma / (4.0 * 2048);
    for (int k : { 10, 100, 500, 1000 })
        EXPECT_NEAR (10.0 * std::log10 (core.frameConfig().thresholds[k].threshold / binPower), 0.0, 0.5) << "bin " << k;
}

TEST (QuenvarBBDN, SettingsOutsideTheDesignStayBounded)
{
    for (float rate : { 44100.0f, 384000.0f })
        for (float width : { 0.1f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 1.0e9f })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << width << " Bark");
            QuenvarBBDN core (1);
            core.setSampleRate (rate);
            setParam (core, QuenvarBBDN::bandwidthParameter, width);
            const auto& bands = core.frameConfig().bands;
            ASSERT_GE (bands.numBands, 1);
            ASSERT_LE (bands.numBands, BandLayout::maxBands);
            int total = 0;
            for (int b = 0; b < bands.numBands; ++b)
                total += bands.bandWidths[b];
            EXPECT_EQ (total, core.frameConfig().numBins);
            // NaN fails this comparison, so for a NaN width only the bounds and the total above
            // are checked.
            if (rate == 384000.0f && width <= 0.5f)
                EXPECT_EQ (bands.numBands, BandLayout::maxBands);

            auto x = whiteNoise (8192, 0.1);
            run (core, x);
            EXPECT_TRUE (std::all_of (x.begin(), x.end(), [] (double v) { return std::isfinite (v); }));
        }

    // Outside the designed rates the core passes its input through, delayed.
    for (float rate : { 768000.0f, 500.0f, 1.0e-30f })
    {
        QuenvarBBDN core (1);
        core.setSampleRate (rate);
        const auto input = whiteNoise (12000, 0.1);
        auto x = input;
        run (core, x);
        const size_t latency = (size_t) core.getLatency();
        for (size_t n = 0; n + latency < x.size(); ++n)
            ASSERT_EQ (x[n + latency], input[n]) << rate;
    }

    // Curves and offsets that are not numbers, or without end, leave usable thresholds.
    QuenvarBBDN wild (1);
    float curve[QuenvarBBDN::curvePoints];
    std::fill (std::begin (curve), std::end (curve), -std::numeric_limits<float>::infinity());
    curve[3] = std::numeric_limits<float>::quiet_NaN();
    curve[9] = std::numeric_limits<float>::infinity();
    wild.setParameter (QuenvarBBDN::thresholdCurveParameter, curve);
    setParam (wild, QuenvarBBDN::sharpnessParameter, -3.0f);
    auto y = whiteNoise (8192, 0.1);
    run (wild, y);
    EXPECT_TRUE (std::all_of (y.begin(), y.end(), [] (double v) { return std::isfinite (v); }));
}

TEST (QuenvarBBDN, InterfaceContract)
{
    QuenvarBBDN a (2), b (2);
    // Core b does not get this call, so the equality below also shows that the unknown index 99
    // changed nothing.
    setParam (a, 99, 1.0f);
    const auto input = whiteNoise (2 * 6000, 0.2);

    auto inPlace = input;
    run (a, inPlace, 2);
    std::vector<double> separate (input.size(), -1.0);
    // b runs in blocks of 500 where a ran in blocks of 301, so equal output also shows that the
    // block size has no effect.
    for (int done = 0; done < 6000; done += 500)
        b.processDouble (input.data() + 2 * done, separate.data() + 2 * done, 500);
    EXPECT_EQ (inPlace, separate);

    std::vector<double> untouched { 1.0, 2.0 };
    a.processDouble (untouched.data(), untouched.data(), 0);
    a.processDouble (untouched.data(), untouched.data(), -3);
    EXPECT_EQ (untouched, (std::vector<double> { 1.0, 2.0 }));

    float sentinel[4] = { 7, 7, 7, 7 };
    a.getData (4, sentinel);
    EXPECT_EQ (sentinel[0], 7.0f);

    int32_t bins = 0;
    a.getData (QuenvarBBDN::binCountData, &bins);
    EXPECT_EQ (bins, 1025);

    // Switch values far outside int range still switch (and are no undefined cast).
    QuenvarBBDN c (1);
    setParam (c, QuenvarBBDN::bypassParameter, 1.0e30f);
    std::vector<double> impulse (2000, 0.0);
    impulse[0] = 1.0;
    run (c, impulse);
    EXPECT_EQ (impulse[1536], 1.0);
}

// Settings arrive on another thread while audio runs; the audio thread switches to each
// rebuilt configuration between frames (ThreadSanitizer checks the hand-over).
TEST (QuenvarBBDN, SettingsChangeWhileAudioRuns)
{
    QuenvarBBDN core (1);
    std::atomic<bool> done { false };
    std::thread settings ([&]
    {
        // getData writes through a bare pointer, so this must hold the full bin count. The sample
        // rate is not touched here, so the frame stays at 2048 samples and 1025 bins.
        std::vector<float> spectrum (1025);
        float curve[QuenvarBBDN::curvePoints];
        for (int round = 0; ! done.load(); ++round)
        {
            // The modulo terms have different periods, so the combinations keep changing: offsets
            // of -20 to 19, attenuations of 0 to -59, high cutoffs of 15000 to 21999.
            setParam (core, QuenvarBBDN::thresholdOffsetParameter, (float) (round % 40 - 20));
            setParam (core, QuenvarBBDN::sharpnessParameter, 0.5f + (float) (round % 5) * 0.5f);
            setParam (core, QuenvarBBDN::attenuationParameter, -(float) (round % 60));
            setParam (core, QuenvarBBDN::bandwidthParameter, 0.5f + (float) (round % 4) * 0.5f);
            setParam (core, QuenvarBBDN::lfCutoffParameter, (float) (round % 1000));
            setParam (core, QuenvarBBDN::hfCutoffParameter, 15000.0f + (float) (round % 7000));
            setParam (core, round % 2 == 0 ? QuenvarBBDN::startLearningParameter : QuenvarBBDN::stopLearningParameter, 1.0f);
            core.getData (QuenvarBBDN::noiseSpectrumData, spectrum.data());
            core.getData (QuenvarBBDN::powerSpectrumData, spectrum.data());
            core.getData (QuenvarBBDN::barkEstimateData, curve);
        }
    });

    auto x = whiteNoise (200 * 512, 0.2);
    run (core, x, 1, 256);
    // The flag must be set before the join, or the settings thread would loop for ever.
    done = true;
    settings.join();
    EXPECT_TRUE (std::all_of (x.begin(), x.end(), [] (double v) { return std::isfinite (v); }));
}
