/*
 * Checks an output stage that scales, dithers, noise-shapes and rounds interleaved samples. Tests
 * typically set a core up through configure, then either read the coefficients it derived or run a
 * block and judge the samples. noiseTransfer turns those coefficients into a frequency response,
 * so the filter is measured without audio, while the last test feeds them to a second sample loop
 * and compares bits. A core keeps its generator, error and fade state from block to block, so
 * comparisons between two runs start from new or cleared cores.
 */
#include "TavikPCM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// setParameter reads its value through a pointer; the by-value parameter gives literals an
// address.
void setParam (TavikPCM& core, int index, float value)
{
    core.setParameter (index, &value);
}

// The output stage's configuration: 0 dB, requantising, then its table's rows.
void configure (TavikPCM& core, float rate, int type, float frequency, float releaseMs, int bits)
{
    // Callers read coefficients() right after this with no block in between, so they rely on each
    // setting reaching the design at once.
    core.reset();
    core.setSampleRate (rate);
    setParam (core, TavikPCM::gainParameter, 0.0f);
    setParam (core, TavikPCM::requantiseParameter, 1.0f);
    setParam (core, TavikPCM::ditherTypeParameter, (float) type);
    setParam (core, TavikPCM::shapingFrequencyParameter, frequency);
    setParam (core, TavikPCM::releaseParameter, releaseMs);
    setParam (core, TavikPCM::bitsParameter, (float) bits);
}

// The noise transfer function (1 + c z^-1 + z^-2) / (1 + b1 z^-1 + b2 z^-2) from the
// error-feedback coefficients: b1 = -c0, b2 = -c1, c = b1 - c2.
std::complex<double> noiseTransfer (const PcmCoefficients& k, double w)
{
    // With the reference figures b1 = 1.28888, b2 = 0.48442 and c = 1.28888 - 2.41755 = -1.12868.
    // At w = pi that gives (2 + 1.12868) / (1 - 1.28888 + 0.48442) = 3.12868 / 0.19554 = 16. c3 is
    // not needed: it equals b2 - 1, which is what makes the last numerator term exactly z^-2.
    const double b1 = -k.c0, b2 = -k.c1, c = b1 - k.c2;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    return (1.0 + c * z1 + z2) / (1.0 + b1 * z1 + b2 * z2);
}

std::vector<double> randomSignal (size_t count, double amplitude, unsigned seed = 11)
{
    // A fixed seed repeats the same samples on every run; tests pass different seeds where two
    // signals must not be alike.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-amplitude, amplitude);
    std::vector<double> x (count);
    for (auto& v : x)
        v = dist (rng);
    return x;
}
}

TEST (TavikPCM, ShapingDesignMatchesTheReferenceFigures)
{
    TavikPCM core (1);
    // Type 2 does not shape its noise, yet the shaping coefficients are still expected to follow
    // the frequency and rate.
    configure (core, 44100.0f, 2, 9000.0f, 2.0f, 16);
    const auto& k = core.coefficients();
    EXPECT_FLOAT_EQ (k.c0, -1.2888768f);
    EXPECT_FLOAT_EQ (k.c1, -0.48441899f);
    EXPECT_FLOAT_EQ (k.c2, 2.4175522f);
    EXPECT_FLOAT_EQ (k.c3, -0.51558101f);

    // Three bits are set: the two generators that type 2 adds together, and requantising.
    EXPECT_EQ (k.flags, 11);
    // 2 ms at 44100 Hz is 88.2 samples, cut to 88. The coefficient below is 0.5^(1/88), so the
    // fade halves once per 88 samples, counted from the whole number and not from 88.2.
    EXPECT_EQ (k.releaseSamples, 88);
    EXPECT_FLOAT_EQ (k.releaseCoefficient, 0.99215424f);
    EXPECT_EQ (k.scale, 32768.0f);
    EXPECT_EQ (k.step, 1.0f / 32768.0f);
    EXPECT_EQ (k.ditherAmplitude, 1.0f);

    for (int type : { 3, 4 })
    {
        configure (core, 44100.0f, type, 9000.0f, 2.0f, 16);
        // Types 3 and 4 dither at 1/256 of a step. Their zero release coefficient drops the dither
        // gain to nothing on the first sample after the hold, even with a release of 2 ms set.
        EXPECT_EQ (core.coefficients().ditherAmplitude, 1.0f / 256.0f);
        EXPECT_EQ (core.coefficients().releaseCoefficient, 0.0f);
    }
}

// Gain 16 at the Nyquist frequency and a zero where tan(pi fz / fs) = tan(pi f / fs) / sqrt 2.
TEST (TavikPCM, NoiseTransferHasGainSixteenAtNyquist)
{
    for (float rate : { 44100.0f, 96000.0f })
        for (float frequency : { 400.0f, 2000.0f, 9000.0f, 15000.0f, 19000.0f })
        {
            SCOPED_TRACE (testing::Message() << frequency << " Hz at " << rate);
            TavikPCM core (1);
            configure (core, rate, 4, frequency, 0.0f, 16);
            const auto& k = core.coefficients();
            EXPECT_NEAR (std::abs (noiseTransfer (k, pi)), 16.0, 16.0 * 1e-5);

            // The numerator 1 + c z^-1 + z^-2 vanishes where cos w = -c / 2. For 9000 Hz at 44100
            // both this formula and the reference c of -1.12868 give a zero near 6816 Hz.
            const double fz = std::atan (std::tan (pi * frequency / rate) / std::sqrt (2.0)) * rate / pi;
            EXPECT_LT (std::abs (noiseTransfer (k, 2.0 * pi * fz / rate)), 1e-3);
        }
}

TEST (TavikPCM, RequantisedOutputIsWholeStepsWithinRange)
{
    for (int type = 0; type <= 4; ++type)
        for (int bits : { 16, 20 })
        {
            SCOPED_TRACE (testing::Message() << "type " << type << ", " << bits << " bits");
            TavikPCM core (1);
            configure (core, 48000.0f, type, 9000.0f, 2.0f, bits);
            // The amplitude of 1.5 drives many samples past both ends of the range, and the two
            // fixed samples sit exactly on them.
            auto x = randomSignal (20000, 1.5);
            x[100] = 1.0;
            x[101] = -1.0;
            core.processDouble (x.data(), x.data(), (int) x.size());

            // Multiplying by a power of two is exact in a double, so the whole-step check below
            // needs no tolerance.
            const double steps = std::ldexp (1.0, bits - 1);
            for (double v : x)
            {
                ASSERT_EQ (v * steps, std::rint (v * steps));
                ASSERT_GE (v, -1.0);
                ASSERT_LE (v, 1.0 - 1.0 / steps);
            }
        }

    TavikPCM core (1);
    configure (core, 44100.0f, 0, 9000.0f, 2.0f, 16);
    double fullScale = 1.0;
    // 1.0 scales to 32768 steps, one more than the positive range holds, so it must clamp to
    // 32767.
    core.processDouble (&fullScale, &fullScale, 1);
    EXPECT_EQ (fullScale, 32767.0 / 32768.0);
}

TEST (TavikPCM, DisabledAtZeroDecibelsIsBitExact)
{
    TavikPCM core (3);
    core.setSampleRate (44100.0f);
    setParam (core, TavikPCM::gainParameter, 0.0f);
    setParam (core, TavikPCM::ditherTypeParameter, 4.0f);
    setParam (core, TavikPCM::bitsParameter, 16.0f);
    setParam (core, TavikPCM::disableParameter, 1.0f);

    // Peaks of 1.2 show that the disabled stage does not clip either, since the output must equal
    // the input.
    const auto input = randomSignal (3 * 5000, 1.2);
    std::vector<double> out (input.size());
    core.processDouble (input.data(), out.data(), 5000);
    EXPECT_EQ (out, input);

    std::vector<float> f (input.begin(), input.end());
    const auto fIn = f;
    core.processFloat (f.data(), f.data(), 5000);
    EXPECT_EQ (f, fIn);

    // Enabling again restores the requested type without setting it anew.
    setParam (core, TavikPCM::disableParameter, 0.0f);
    // The 5 belongs to type 4, which was set before disabling. Nothing here sets requantising, so
    // its flag comes from the core's initial settings.
    EXPECT_EQ (core.coefficients().flags, 5 | TavikPCM::requantiseFlag);
}

TEST (TavikPCM, DigitalSilenceFadesTheDither)
{
    TavikPCM core (1);
    configure (core, 44100.0f, 2, 9000.0f, 2.0f, 16);

    std::vector<double> silence (2000, 0.0);
    // The dither gain starts at zero and rises only when a sound arrives, so silence on a new core
    // gives exact zeros although type 2 is on.
    core.processDouble (silence.data(), silence.data(), (int) silence.size());
    EXPECT_TRUE (std::all_of (silence.begin(), silence.end(), [] (double v) { return v == 0.0; }));

    std::vector<double> x (6000, 0.0);
    // One loud sample sets the gain to 1 and starts the hold.
    x[0] = 0.5;
    core.processDouble (x.data(), x.data(), (int) x.size());
    // Samples 1 to 88 are exactly the hold. The sum of two generators exceeds half a step about a
    // quarter of the time, so around 22 of them should round to something other than zero. By
    // sample 177 the gain has been multiplied 89 times and is about 0.496, too low for any dither
    // to round to a step.
    const auto ditheredDuringHold = std::count_if (x.begin() + 1, x.begin() + 89, [] (double v) { return v != 0.0; });
    EXPECT_GT (ditheredDuringHold, 10);
    // After the 88-sample hold the gain halves every 88 samples; below a half step of
    // gain the rounded dither is zero.
    EXPECT_TRUE (std::all_of (x.begin() + 89 + 88, x.end(), [] (double v) { return v == 0.0; }));
}

// Without requantisation the output carries the dither itself: the first generator is
// the minimal standard sequence from 1524325968, the second starts from state 1 modulo
// 2^19 - 1.
TEST (TavikPCM, GeneratorsFollowTheMinimalStandard)
{
    for (int type : { 1, 2 })
    {
        TavikPCM core (1);
        // A release of 1000 ms holds the gain at 1 for far longer than the 50 samples, so the
        // dither appears unfaded.
        configure (core, 44100.0f, type, 9000.0f, 1000.0f, 24);
        setParam (core, TavikPCM::requantiseParameter, 0.0f);

        std::vector<double> x (50, 0.0);
        // Without a first sound the gain would stay at zero and hide the generators.
        x[0] = 0.25;
        core.processDouble (x.data(), x.data(), (int) x.size());

        // 16807 times a 31-bit state needs more than 32 bits, hence the 64-bit states.
        uint64_t s1 = 1524325968u, s2 = 1;
        for (size_t n = 0; n < x.size(); ++n)
        {
            s1 = 16807u * s1 % 2147483647u;
            s2 = 16807u * s2 % 524287u;
            // Adding one to the upper half of the states makes the values symmetric about zero:
            // state 1 gives -0.5 + 2^-31 and the highest state, 2^31 - 2, gives 0.5 - 2^-31. The
            // second generator does the same with 2^19; its first state, 16807, gives about
            // -0.468.
            double expected = (double) (s1 + (s1 >= (1u << 30))) / 2147483648.0 - 0.5;
            if (type == 2)
                expected += (double) (s2 + (s2 >= (1u << 18))) / 524288.0 - 0.5;
            const double input = n == 0 ? 0.25 : 0.0;
            ASSERT_NEAR (x[n] * 8388608.0 - input * 8388608.0, expected, 1e-9) << "sample " << n;
        }
    }
}

// Shaping frequencies the search cannot serve are limited to where it can: the design
// ends, stays stable, and quiet audio stays quiet.
TEST (TavikPCM, ExtremeShapingFrequenciesStayUsable)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (float frequency : { 0.0f, -5.0f, 1.0e-3f, 20000.0f, 22050.0f, 30000.0f, 1.0e9f, inf, -inf })
    {
        SCOPED_TRACE (frequency);
        TavikPCM core (1);
        configure (core, 44100.0f, 4, frequency, 0.0f, 16);
        const auto& k = core.coefficients();
        EXPECT_TRUE (std::isfinite (k.c0) && std::isfinite (k.c1) && std::isfinite (k.c2) && std::isfinite (k.c3));
        // c1 is minus the product of the filter's two poles, so a magnitude of 1 or more would
        // mean a pole on or outside the unit circle.
        EXPECT_LT (std::abs (k.c1), 1.0f);
        EXPECT_NEAR (std::abs (noiseTransfer (k, pi)), 16.0, 16.0 * 1e-4);

        auto x = randomSignal (20000, 0.01);
        const auto input = x;
        core.processDouble (x.data(), x.data(), (int) x.size());
        double worst = 0.0;
        for (size_t n = 0; n < x.size(); ++n)
            worst = std::max (worst, std::abs (x[n] - input[n]) * 32768.0);
        // An unstable error loop would grow without limit over 20000 samples; 64 steps is about
        // 0.002 of full scale.
        EXPECT_LT (worst, 64.0);
    }

    TavikPCM core (1);
    configure (core, 44100.0f, 4, 9000.0f, 0.0f, 16);
    const auto before = core.coefficients();
    // NaN has no nearest usable frequency, so it is ignored: both the stored setting and the
    // design stay as they were.
    setParam (core, TavikPCM::shapingFrequencyParameter, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (core.coefficients().c0, before.c0);
    EXPECT_EQ (core.settings().shapingFrequency, 9000.0f);
}

TEST (TavikPCM, ClearRestartsTheChannelsAtTheNextBlock)
{
    TavikPCM used (1), fresh (1);
    configure (used, 44100.0f, 4, 9000.0f, 2.0f, 16);
    configure (fresh, 44100.0f, 4, 9000.0f, 2.0f, 16);

    auto warmUp = randomSignal (3000, 0.5, 1);
    // The warm-up leaves error history, generator states and gain behind; type 4 feeds the errors
    // back, so any remainder would change the output.
    used.processDouble (warmUp.data(), warmUp.data(), (int) warmUp.size());
    // The call itself is the request, so even a value of 0 clears. The other settings must
    // survive, or the two cores would differ.
    setParam (used, TavikPCM::clearParameter, 0.0f);

    auto a = randomSignal (3000, 0.5, 2), b = a;
    used.processDouble (a.data(), a.data(), (int) a.size());
    fresh.processDouble (b.data(), b.data(), (int) b.size());
    EXPECT_EQ (a, b);
}

TEST (TavikPCM, FloatPathServesManyChannels)
{
    const int channels = 12;
    TavikPCM a (channels), b (channels);
    configure (a, 48000.0f, 2, 9000.0f, 2.0f, 16);
    configure (b, 48000.0f, 2, 9000.0f, 2.0f, 16);

    std::vector<float> f ((size_t) channels * 1000);
    const auto source = randomSignal (f.size(), 0.9);
    std::copy (source.begin(), source.end(), f.begin());
    // Widening float to double is exact, so both cores measure the same input and only the final
    // narrowing to float separates the results.
    std::vector<double> d (f.begin(), f.end());
    a.processFloat (f.data(), f.data(), 1000);
    b.processDouble (d.data(), d.data(), 1000);
    for (size_t i = 0; i < f.size(); ++i)
        ASSERT_EQ (f[i], (float) d[i]) << i;
}

TEST (TavikPCM, InterfaceContract)
{
    TavikPCM core (1);
    EXPECT_EQ (core.getLatency(), 0);
    const auto before = core.settings();
    // Neither 9 nor -1 is a parameter index; 20 would be a valid bit depth, so a stray write to
    // bits would show.
    setParam (core, 9, 20.0f);
    setParam (core, -1, 20.0f);
    EXPECT_EQ (core.settings().bits, before.bits);

    std::vector<double> untouched { 0.25, 0.5 };
    core.processDouble (untouched.data(), untouched.data(), 0);
    EXPECT_EQ (untouched, (std::vector<double> { 0.25, 0.5 }));

    // The constructor's gain of 1 dB applies before requantisation.
    configure (core, 44100.0f, 0, 9000.0f, 0.0f, 24);
    setParam (core, TavikPCM::gainParameter, 1.0f);
    double x = 0.5;
    core.processDouble (&x, &x, 1);
    // 1 dB is a factor of 1.12202, so 0.5 becomes 0.56101, allowed to be off by one 24-bit step.
    EXPECT_NEAR (x, 0.5 * std::pow (10.0, 0.05), 1.0 / 8388608.0);

    // 1e30 does not fit an int, so a plain conversion would be undefined; it must still count as
    // set.
    setParam (core, TavikPCM::disableParameter, 1.0e30f);
    EXPECT_EQ (core.coefficients().flags, 0);
    setParam (core, TavikPCM::releaseParameter, 1.0e30f);
    core.setSampleRate (1.0e30f);
    // The product of rate and release is far beyond an int, so the hold is capped.
    EXPECT_EQ (core.coefficients().releaseSamples, 1000000000);
}

// Settings arrive on the message thread while audio runs; each design is handed over
// whole (ThreadSanitizer checks the hand-over).
TEST (TavikPCM, SettingsChangeWhileAudioRuns)
{
    TavikPCM core (2);
    configure (core, 48000.0f, 2, 9000.0f, 2.0f, 16);
    std::atomic<bool> done { false };
    std::thread settings ([&]
    {
        for (int round = 0; ! done.load(); ++round)
        {
            // The remainders sweep types 0 to 4, frequencies 0 to 19999 Hz and depths of 16 to 24
            // bits.
            setParam (core, TavikPCM::ditherTypeParameter, (float) (round % 5));
            setParam (core, TavikPCM::shapingFrequencyParameter, (float) (round % 20000));
            setParam (core, TavikPCM::bitsParameter, (float) (16 + round % 9));
            setParam (core, TavikPCM::clearParameter, 0.0f);
        }
    });

    auto x = randomSignal (2 * 200000, 0.5);
    // Inside this loop done is a frame counter that hides the atomic flag; the assignment after
    // the loop reaches the flag again.
    for (size_t done = 0; done < x.size() / 2; done += 250)
        core.processDouble (x.data() + 2 * done, x.data() + 2 * done, 250);
    done = true;
    // The flag must be set before joining, or the thread would loop forever; the join must come
    // before core is destroyed.
    settings.join();
    EXPECT_TRUE (std::all_of (x.begin(), x.end(), [] (double v) { return std::abs (v) <= 1.0; }));
}

// The sample loop, written again from its formulas with the maths library's rint, gives the
// same bits as the core for every dither type with and without requantisation and shaping:
// silence, signals below one step, exact half steps (ties), loud and clipping samples, and
// sound again after the dither has faded out in a long silence, on two interleaved channels.
TEST (TavikPCM, SampleLoopMatchesItsFormulaBitForBit)
{
    // These initial values are those of a channel that has not yet played, with a gain of zero so
    // that leading silence stays undithered.
    struct Channel
    {
        double error1 = 0.0, error2 = 0.0;
        uint64_t s1 = 1524325968u, s2 = 1;
        int32_t hold = 0;
        float releaseGain = 0.0f;
    };

    // Takes the coefficients from the core, so it checks the sample loop and not the design. It
    // updates channels in place, and i % n picks the interleaved channel.
    auto reference = [] (const PcmCoefficients& k, std::vector<Channel>& channels, const std::vector<double>& in)
    {
        const bool first = (k.flags & TavikPCM::firstGeneratorFlag) != 0;
        const bool second = (k.flags & TavikPCM::secondGeneratorFlag) != 0;
        const bool shaping = (k.flags & TavikPCM::noiseShapingFlag) != 0;
        const bool requantise = (k.flags & TavikPCM::requantiseFlag) != 0;
        const auto n = channels.size();
        std::vector<double> out (in.size());

        for (size_t i = 0; i < in.size(); ++i)
        {
            auto& s = channels[i % n];
            double d = 0.0;
            if (first)
            {
                s.s1 = 16807u * s.s1 % 2147483647u;
                d = (double) k.ditherAmplitude * ((double) (s.s1 + (s.s1 >= (1u << 30))) / 2147483648.0 - 0.5);
            }
            if (second)
            {
                s.s2 = 16807u * s.s2 % 524287u;
                d += (double) k.ditherAmplitude * ((double) (s.s2 + (s.s2 >= (1u << 18))) / 524288.0 - 0.5);
            }
            if (shaping)
                d = (double) k.c2 * s.error1 + d + (double) k.c3 * s.error2;

            const double x = in[i] * (double) k.scale;
            // x is already in steps, so the threshold is tiny: at 16 bits and 0 dB an input of
            // 2^-30 scales to 2^-15 and still restarts the hold.
            if (std::abs (x) >= (double) k.step)
            {
                s.hold = k.releaseSamples;
                s.releaseGain = 1.0f;
            }
            else if (s.hold != 0)
                --s.hold;
            else
                s.releaseGain = s.releaseGain * k.releaseCoefficient;

            const double y = x + d;
            double q, result;
            if (requantise)
            {
                // q comes from y with the dither at full gain, while the output uses the faded
                // dither, so the fade does not disturb the error loop. The clamp touches only the
                // result, so clipping is not fed back either. rint sends ties to even: 0.5 gives 0
                // and 1.5 gives 2.
                q = std::rint ((float) y);
                result = std::rint (x + s.releaseGain * d) * (double) k.step;
                result = std::max (std::min (result, (double) (float) (1.0f - k.step)), -1.0);
            }
            else
            {
                // Without requantising the error is only what narrowing y to float loses, and the
                // result is not clamped.
                q = (float) y;
                result = (x + s.releaseGain * d) * (double) k.step;
            }
            if (shaping)
            {
                double e = (y - q) + (double) k.c0 * s.error1 + (double) k.c1 * s.error2;
                // Stops the recursion from trailing off into ever smaller values during silence.
                if (std::abs (e) <= 0x1p-110)
                    e = 0.0;
                // The older error must be saved before the new one overwrites it.
                s.error2 = s.error1;
                s.error1 = e;
            }
            out[i] = result;
        }
        return out;
    };

    // Two channels, interleaved: loud noise, clipping, silence, exact half steps of 16 and
    // 24 bits with both signs, noise below a 16-bit step, silence again.
    std::vector<double> input;
    for (double v : randomSignal (600, 0.9, 3))
        input.push_back (v);
    // With two interleaved channels the alternation puts a constant 1.5 on the first and -1.5 on
    // the second.
    for (int i = 0; i < 100; ++i)
        input.push_back (i % 2 == 0 ? 1.5 : -1.5);
    input.insert (input.end(), 700, 0.0);
    // The 16-bit half steps land on the first channel and the 24-bit ones on the second, because
    // the sample count so far is even.
    for (int m = -200; m < 200; ++m)
    {
        input.push_back ((m + 0.5) / 32768.0);
        input.push_back ((m + 0.5) / 8388608.0);
    }
    for (double v : randomSignal (900, 1.0 / 65536.0, 5))
        input.push_back (v);
    input.insert (input.end(), 3000, 0.0);
    // Silence long enough for the dither to fade out entirely (2 ms of hold, then halving
    // every 2 ms below the smallest float), with a few negative zeros in it, then sound again
    // on one channel, then on both.
    input.insert (input.end(), 16000, 0.0);
    // The offsets count from the start of the 16000 zeros; 3 and 9001 fall on the second channel,
    // 4 on the first.
    for (size_t at : { 3u, 4u, 9001u })
        input[input.size() - 16000 + at] = -0.0;
    for (double v : randomSignal (64, 0.5, 7))
    {
        input.push_back (v);
        input.push_back (0.0);
    }
    input.insert (input.end(), 1000, 0.0);
    for (double v : randomSignal (400, 0.5, 9))
        input.push_back (v);

    for (int type = 0; type <= 4; ++type)
        for (int requantise : { 0, 1 })
            for (int bits : { 16, 24 })
            {
                TavikPCM core (2);
                // Tying release and gain to the bit depth covers both values of each without two
                // more loops. The calls below override what configure set, so they must follow it.
                configure (core, 48000.0f, type, 9000.0f, bits == 16 ? 2.0f : 0.0f, bits);
                setParam (core, TavikPCM::requantiseParameter, (float) requantise);
                setParam (core, TavikPCM::gainParameter, bits == 16 ? 0.0f : -0.5f);

                std::vector<Channel> channels (2);
                // Read after the last setting, so the reference and the core use the same design.
                const auto expected = reference (core.coefficients(), channels, input);

                std::vector<double> doubles = input;
                core.processDouble (doubles.data(), doubles.data(), (int) doubles.size() / 2);

                // Comparing bytes also tells -0.0 from 0.0, which == would treat as equal.
                for (size_t i = 0; i < input.size(); ++i)
                    ASSERT_EQ (std::memcmp (&doubles[i], &expected[i], sizeof (double)), 0)
                        << "type " << type << ", requantise " << requantise << ", bits " << bits << ", sample " << i
                        << ": " << doubles[i] << " against " << expected[i];
            }
}
