/*
 * Checks a TavikEQ core against reference filters, one-channel cores and its own earlier output.
 * The tests set band parameters, feed silence until the audio side has taken them over, and then
 * compare impulse, noise or sine output or read a band's state directly. Requested parameters and
 * applied filters are kept apart: a change is picked up only while audio is processed, then glides
 * or fades in over many short updates. A test that needs the final filter must therefore settle
 * the core first.
 */
#include "BandFilterDesign.h"
#include "DenormalsFlushed.h"
#include "EqTestUtil.h"
#include "TavikEQ.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace eqtest;
using Mode = TavikEQ::BandMode;

namespace
{
    void set (TavikEQ& eq, int index, float value)
    {
        eq.setParameter (index, &value);
    }

    // Sets band b (0 to 3) of the core.
    void setBand (TavikEQ& eq, int b, int type, float frequency, float gainDb, float q, int order)
    {
        set (eq, 8 * b + 1, float (type));
        set (eq, 8 * b + 2, frequency);
        set (eq, 8 * b + 3, gainDb);
        set (eq, 8 * b + 4, q);
        set (eq, 8 * b + 5, float (order));
    }

    std::unique_ptr<TavikEQ> makeCore (int channels, float fs)
    {
        auto eq = std::make_unique<TavikEQ> (channels);
        eq->reset();
        eq->setSampleRate (fs);
        return eq;
    }

    // Feeds silence and drops the output; it serves to let glides and fades advance, which happens
    // only during processing.
    void run (TavikEQ& eq, int frames)
    {
        std::vector<double> buffer (size_t (frames * eq.getNumChannels()), 0.0);
        eq.processDouble (buffer.data(), buffer.data(), frames);
    }

    bool allIdle (const TavikEQ& eq)
    {
        for (int ch = 0; ch < eq.getNumChannels(); ++ch)
            for (int b = 0; b < TavikEQ::numBands; ++b)
                if (eq.getBandState (ch, b).mode != Mode::Idle)
                    return false;
        return true;
    }

    // Runs one block before the first look, because a fresh change leaves the bands Idle until
    // processing picks it up. The limit is 200 more blocks, and a failed assertion ends only this
    // helper, not the calling test.
    void settle (TavikEQ& eq)
    {
        run (eq, 512);
        for (int i = 0; i < 200 && ! allIdle (eq); ++i)
            run (eq, 512);
        ASSERT_TRUE (allIdle (eq));
    }

    std::vector<double> noise (size_t n, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> dist (-1.0, 1.0);
        std::vector<double> v (n);
        for (double& x : v)
            x = dist (rng);
        return v;
    }

    // A typical four-band setting.
    void configure (TavikEQ& eq)
    {
        setBand (eq, 0, bandLoShelf, 120, 4, 1, 2);
        setBand (eq, 1, bandPresence, 1000, -6, 2, 3);
        setBand (eq, 2, bandNotch, 4000, 0, 4, 1);
        setBand (eq, 3, bandLoPass, 12000, 0, 1, 2);
    }
}

TEST (TavikEQ, ProcessingFollowsTheDesignedBands)
{
    auto eq = makeCore (1, 48000);
    configure (*eq);
    // The impulse has to meet the final coefficients; during a fade-in the filter would change
    // while it rings.
    settle (*eq);
    const int length = 4096;
    std::vector<double> h (length, 0.0);
    h[0] = 1.0;
    eq->processDouble (h.data(), h.data(), length);

    // The reference: the product of the four designed bands, run as transfer functions.
    std::vector<double> want (length, 0.0);
    want[0] = 1.0;
    for (int b = 0; b < 4; ++b)
    {
        BandDesign d;
        eq->getData (b, &d);
        BandDesign single;
        // Convolves one section at a time: single holds just that section, and want carries the
        // result of the earlier ones.
        for (const DesignedSection& s : d.section)
        {
            if (! s.active)
                continue;
            single = BandDesign {};
            single.section[0] = s;
            std::vector<double> next (length, 0.0);
            const std::vector<double> part = transferImpulse (single, length);
            // Each section's response is cut at 2048 taps, so the 1e-4 tolerance has to cover the
            // lost tails as well as rounding.
            for (int n = 0; n < length; ++n)
                for (int k = 0; k <= n && k < 2048; ++k)
                    if (part[size_t (k)] != 0.0)
                        next[size_t (n)] += part[size_t (k)] * want[size_t (n - k)];
            want = next;
        }
    }
    double worst = 0.0;
    for (int n = 0; n < length; ++n)
        worst = std::max (worst, std::fabs (h[size_t (n)] - want[size_t (n)]));
    EXPECT_LT (worst, 1e-4);
}

TEST (TavikEQ, ChannelsRunTogetherAsTheyRunAlone)
{
    // Three interleaved channels (a vector pair and a single) give what three one-channel
    // cores give, in double and through the float path.
    auto multi = makeCore (3, 44100);
    std::unique_ptr<TavikEQ> mono[3] = { makeCore (1, 44100), makeCore (1, 44100), makeCore (1, 44100) };
    configure (*multi);
    for (auto& m : mono)
        configure (*m);
    const int frames = 3000;   // not a multiple of the chunk size
    std::vector<double> channel[3] = { noise (frames, 1), noise (frames, 2), noise (frames, 3) };
    std::vector<double> interleaved (size_t (frames) * 3);
    for (int n = 0; n < frames; ++n)
        for (int c = 0; c < 3; ++c)
            interleaved[size_t (n * 3 + c)] = channel[c][size_t (n)];
    std::vector<double> out (interleaved.size());
    // Blocks of 700 leave a last one of 200 frames, and offsets into the interleaved buffers count
    // three samples a frame. The mono cores work in place, so channel holds their output
    // afterwards.
    for (int start = 0; start < frames; start += 700)
    {
        const int count = std::min (700, frames - start);
        multi->processDouble (interleaved.data() + start * 3, out.data() + start * 3, count);
        for (int c = 0; c < 3; ++c)
            mono[c]->processDouble (channel[c].data() + start, channel[c].data() + start, count);
    }
    for (int n = 0; n < frames; ++n)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR (out[size_t (n * 3 + c)], channel[c][size_t (n)], 1e-12) << n << " " << c;

    // More channels than a fixed scratch would hold, through the float path, in place.
    auto wide = makeCore (12, 44100);
    auto wideDouble = makeCore (12, 44100);
    configure (*wide);
    configure (*wideDouble);
    const std::vector<double> source = noise (size_t (frames) * 12, 4);
    std::vector<float> f (source.begin(), source.end());
    std::vector<double> d (source.begin(), source.end());
    // Rounding the double input to float first gives both cores identical samples, so the outputs
    // can be compared exactly after the final conversion to float.
    for (double& x : d)
        x = double (float (x));
    wide->processFloat (f.data(), f.data(), frames);
    wideDouble->processDouble (d.data(), d.data(), frames);
    for (size_t i = 0; i < d.size(); ++i)
        ASSERT_EQ (f[i], float (d[i])) << i;
}

TEST (TavikEQ, InPlaceEqualsSeparateBuffersAndEmptyCallsTouchNothing)
{
    auto a = makeCore (2, 44100);
    auto b = makeCore (2, 44100);
    configure (*a);
    configure (*b);
    const std::vector<double> in = noise (2 * 5000, 9);
    std::vector<double> inPlace = in, separate (in.size(), 0.0);
    a->processDouble (inPlace.data(), inPlace.data(), 5000);
    b->processDouble (in.data(), separate.data(), 5000);
    EXPECT_EQ (inPlace, separate);

    std::vector<float> fin (64, 0.5f), fout (64, 7.0f);
    std::vector<double> din (64, 0.5), dout (64, 7.0);
    for (int frames : { 0, -5 })
    {
        a->processFloat (fin.data(), fout.data(), frames);
        a->processDouble (din.data(), dout.data(), frames);
    }
    EXPECT_EQ (fout, std::vector<float> (64, 7.0f));
    EXPECT_EQ (dout, std::vector<double> (64, 7.0));
    EXPECT_EQ (a->getLatency(), 0);
}

TEST (TavikEQ, ParametersAndDataIndices)
{
    auto eq = makeCore (1, 44100);
    setBand (*eq, 2, bandHiShelf, 5000, 3, 1, 1);
    set (*eq, 8 * 2 + 6, -0.5f);
    set (*eq, 8 * 2 + 7, -40.0f);
    BandParams p = eq->getRequestedParams (2);
    EXPECT_EQ (p.type, int (bandHiShelf));
    EXPECT_EQ (p.frequency, 5000.0f);
    EXPECT_EQ (p.gainDb, 3.0f);
    EXPECT_EQ (p.rippleDb, -0.5f);
    EXPECT_EQ (p.attenuationDb, -40.0f);
    EXPECT_EQ (p.sampleRate, 44100.0f);

    // Unknown indices change nothing; getData outside 0 to 3 writes nothing.
    for (int index : { -1, 33, 1000 })
        set (*eq, index, 123.0f);
    // The last band index is 8 * 3 + 8 = 32, so 33 is the first one past the bands. The byte
    // comparison also covers fields not checked one by one above.
    const BandParams again = eq->getRequestedParams (2);
    EXPECT_EQ (std::memcmp (&p, &again, sizeof p), 0);
    unsigned char sentinel[sizeof (BandDesign)];
    std::memset (sentinel, 0xab, sizeof sentinel);
    for (int index : { -1, 4, 100 })
        eq->getData (index, sentinel);
    for (unsigned char c : sentinel)
        ASSERT_EQ (c, 0xab);

    // getData designs from the requested parameters.
    BandDesign fromCore, direct;
    eq->getData (2, &fromCore);
    // No audio has been processed yet, so equal sections show that getData does not depend on the
    // applied filter.
    designBandFilter (p, direct, nullptr);
    EXPECT_EQ (std::memcmp (&fromCore.section, &direct.section, sizeof direct.section), 0);

    // Switching: all off, one band off, NaN counts as off.
    setBand (*eq, 0, bandPresence, 1000, 6, 1, 1);
    // Either switch makes the reported type 0 while the stored type survives. Band 2 therefore
    // returns as a high shelf once index 0 is cleared, and band 0 stays off by its own switch.
    set (*eq, 0, 1.0f);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ (eq->getRequestedParams (b).type, 0);
    set (*eq, 8 * 0 + 8, 0.0f);
    set (*eq, 0, 0.0f);
    EXPECT_EQ (eq->getRequestedParams (0).type, 0);
    EXPECT_EQ (eq->getRequestedParams (2).type, int (bandHiShelf));
    set (*eq, 8 * 0 + 8, 1.0f);
    EXPECT_EQ (eq->getRequestedParams (0).type, int (bandPresence));
    set (*eq, 8 * 0 + 8, NAN);
    EXPECT_EQ (eq->getRequestedParams (0).type, 0);
    set (*eq, 8 * 0 + 1, float (bandNotch));   // kept while the band is off
    EXPECT_EQ (eq->getRequestedParams (0).type, 0);
    set (*eq, 8 * 0 + 8, 2.0f);
    EXPECT_EQ (eq->getRequestedParams (0).type, int (bandNotch));
}

TEST (TavikEQ, GlidesTakeTheirStepsAtEveryRate)
{
    for (float fs : { 44100.0f, 88200.0f })
    {
        auto eq = makeCore (1, fs);
        setBand (*eq, 0, bandPresence, 100, 6, 1, 1);
        settle (*eq);
        set (*eq, 2, 1600.0f);
        // Four octaves at 12 a second take 1/3 s: 14700 frames or about 115 updates of 128 at
        // 44100 Hz, and twice as many at 88200 Hz. The limit of 1000 ends the loop if the target
        // is not reached.
        int updates = 0;
        while (eq->getBandState (0, 0).applied.frequency != 1600.0f && updates < 1000)
        {
            run (*eq, 128);   // one update of each band
            ++updates;
            // The update that reaches the target still reports Gliding; the band turns Idle at the
            // next one.
            ASSERT_EQ (eq->getBandState (0, 0).mode, Mode::Gliding);
        }
        // Four octaves at 12 octaves a second.
        EXPECT_NEAR (updates, 115 * fs / 44100.0f, 1.0) << fs;
        run (*eq, 128);
        EXPECT_EQ (eq->getBandState (0, 0).mode, Mode::Idle);
    }
}

TEST (TavikEQ, TypeChangesFadeOutAndIn)
{
    auto eq = makeCore (1, 44100);
    setBand (*eq, 1, bandLoPass, 1000, 0, 1, 2);
    run (*eq, 128);
    // From pass-through the fade-out ends at once.
    EXPECT_EQ (eq->getBandState (0, 1).mode, Mode::FadingIn);
    // st refers to the live state inside the core, so it shows new values after each run without
    // being fetched again.
    const TavikEQ::BandState& st = eq->getBandState (0, 1);
    // Finds the largest distance of a target coefficient from pass-through, where b1, b2, c1 and
    // c2 are 0 and d is 1. The a terms are left out, since with c1 and c2 at 0 the recursion gives
    // d times the input whatever they are. The distance is pinned near 1 before the number of fade
    // steps is checked.
    double largest = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        const SectionCoefficients& t = st.spare[i];
        for (double diff : { double (t.b1), double (t.b2), double (t.c1), double (t.c2), double (t.d) - 1.0 })
            largest = std::max (largest, std::fabs (diff));
    }
    ASSERT_GT (largest, 0.9);
    ASSERT_LT (largest, 1.1);
    int steps = 0;
    while (eq->getBandState (0, 1).mode == Mode::FadingIn && steps < 100)
    {
        run (*eq, 128);
        ++steps;
    }
    EXPECT_EQ (steps, 26);
    // When the fade ends, the active coefficients must equal the target in spare byte for byte,
    // with no remainder from the steps.
    EXPECT_EQ (std::memcmp (st.active, st.spare, sizeof st.active), 0);

    // A change of type fades the old filter towards pass-through.
    set (*eq, 8 * 1 + 1, float (bandHiPass));
    run (*eq, 128);
    EXPECT_EQ (st.mode, Mode::FadingOut);
    int fadeOut = 1;
    float lastD = st.active[0].d;
    while (st.mode == Mode::FadingOut && fadeOut < 100)
    {
        run (*eq, 128);
        ++fadeOut;
        // Moving towards pass-through, d may only rise towards 1. It is compared only while the
        // mode holds, since the same run may end the fade-out and start on the new filter.
        if (st.mode == Mode::FadingOut)
        {
            EXPECT_GE (st.active[0].d, lastD);
            lastD = st.active[0].d;
        }
    }
    EXPECT_EQ (st.mode, Mode::FadingIn);
    EXPECT_GT (fadeOut, 10);
    EXPECT_EQ (st.applied.type, int (bandHiPass));
    settle (*eq);

    // A sample-rate change fades every configured band out and in again.
    configure (*eq);
    settle (*eq);
    eq->setSampleRate (48000);
    // 512 frames give four updates of each band, too few to finish, so each band is caught on its
    // way out or in again.
    run (*eq, 512);
    for (int b = 0; b < 4; ++b)
        EXPECT_TRUE (eq->getBandState (0, b).mode == Mode::FadingOut || eq->getBandState (0, b).mode == Mode::FadingIn) << b;
    settle (*eq);
    EXPECT_EQ (eq->getBandState (0, 3).applied.sampleRate, 48000.0f);
}

TEST (TavikEQ, ResetKeepsTheRequestedFilters)
{
    auto eq = makeCore (1, 44100);
    configure (*eq);
    settle (*eq);
    std::vector<double> before (2048, 0.0);
    before[0] = 1.0;
    eq->processDouble (before.data(), before.data(), 2048);
    eq->reset();
    // Reset drops the applied filters at once but not the requested ones, so settling afterwards
    // must build the same filters from the request alone.
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ (eq->getBandState (0, b).applied.type, 0);
    settle (*eq);
    run (*eq, 8192);
    std::vector<double> after (2048, 0.0);
    after[0] = 1.0;
    eq->processDouble (after.data(), after.data(), 2048);
    for (size_t n = 0; n < after.size(); ++n)
        ASSERT_NEAR (after[n], before[n], 1e-12) << n;
}

TEST (TavikEQ, ASineThroughAGlideHasNoSteps)
{
    // A click would show as a sample-to-sample step larger than the sine's own slope allows.
    const double fs = 44100.0;
    for (int type : { int (bandPresence), int (bandLoShelf), int (bandLoPass), int (bandBandPass) })
        for (int order : { 1, 3 })
        {
            auto eq = makeCore (1, float (fs));
            setBand (*eq, 0, type, 100, 6, 1, order);
            settle (*eq);
            set (*eq, 2, 1600.0f);
            set (*eq, 3, -6.0f);
            const double hz = 300.0, w = 2.0 * pi * hz / fs;
            // 240 updates of 128 frames, about 0.7 s, outlast the glide over four octaves, which
            // needs about 115. The assertion on the applied frequency makes sure of it.
            const int frames = 128 * 240;
            std::vector<double> x (frames);
            for (int n = 0; n < frames; ++n)
                x[size_t (n)] = std::sin (w * n);
            eq->processDouble (x.data(), x.data(), frames);
            ASSERT_EQ (eq->getBandState (0, 0).applied.frequency, 1600.0f);
            const double maxGain = lin (6.3);   // the boost and its tolerance
            double worst = 0.0;
            for (int n = 1; n < frames; ++n)
                worst = std::max (worst, std::fabs (x[size_t (n)] - x[size_t (n - 1)]));
            // At 300 Hz the sine itself steps by at most 2 sin (w / 2) = 0.0427; the gain of 2.07
            // and a quarter of headroom put the limit at about 0.110.
            EXPECT_LT (worst, 2.0 * std::sin (w / 2) * maxGain * 1.25) << type << " " << order;
        }
}

TEST (TavikEQ, UnrealisableSettingsKeepTheFilterAndTheOutputFinite)
{
    auto eq = makeCore (1, 32000);
    setBand (*eq, 0, bandLoPass, 2000, 0, 1, 2);
    settle (*eq);
    const TavikEQ::BandState& st = eq->getBandState (0, 0);
    SectionCoefficients before[4];
    std::memcpy (before, st.active, sizeof before);
    set (*eq, 5, 7.0f);   // more sections than a band holds: the old filter fades back in
    settle (*eq);
    EXPECT_EQ (std::memcmp (before, st.active, sizeof before), 0);

    setBand (*eq, 1, bandPresence, 22000, 9, -1, 2);   // above Nyquist, Q below zero
    setBand (*eq, 2, bandHiShelf, NAN, NAN, NAN, 3);
    setBand (*eq, 3, 99, 1e9f, 1e9f, 0, -4);
    std::vector<double> x = noise (32000, 5);
    eq->processDouble (x.data(), x.data(), 32000);
    for (double v : x)
        ASSERT_TRUE (std::isfinite (v));
    // Finite output could still be huge, so noise between -1 and 1 must also stay below 20.
    EXPECT_LT (*std::max_element (x.begin(), x.end()), 20.0);
}

TEST (TavikEQ, ParametersMayChangeWhileAudioRuns)
{
    // The message thread writes parameters and asks for designs while the audio thread
    // processes; under ThreadSanitizer this shows the single-field hand-over is race-free.
    auto eq = makeCore (2, 48000);
    configure (*eq);
    std::atomic<bool> done { false };
    std::thread writer ([&] {
        std::mt19937 rng (3);
        BandDesign d;
        for (int i = 0; i < 3000; ++i)
        {
            // Frequencies run from 50 to 15049 Hz and gains from -9 to 9 dB. Every 50th round also
            // picks a type from 0 to 14, so fades can start in the middle of glides. The design
            // goes into a local of this thread.
            const int band = int (rng() % 4);
            set (*eq, 8 * band + 2, 50.0f + float (rng() % 15000));
            set (*eq, 8 * band + 3, float (int (rng() % 19)) - 9.0f);
            if (i % 50 == 0)
                set (*eq, 8 * band + 1, float (rng() % 15));
            eq->getData (band, &d);
        }
        done = true;
    });
    std::vector<double> buffer (2 * 512);
    int blocks = 0;
    // Runs at least 20 blocks even if the writer finishes first, and otherwise for as long as it
    // writes.
    while (! done || blocks < 20)
    {
        std::fill (buffer.begin(), buffer.end(), 0.25);
        eq->processDouble (buffer.data(), buffer.data(), 512);
        for (double v : buffer)
            ASSERT_TRUE (std::isfinite (v));
        ++blocks;
    }
    writer.join();
}

TEST (TavikEQ, SilenceAfterASoundComesToRestExactlyAndTheCoreStartsAgainAsNew)
{
    // As on the audio thread: denormals flushed, so a decaying tail reaches zero.
    const DenormalsFlushed flushed;
    // Three channels: a vector pair and a single.
    const int channels = 3, block = 256;
    // fresh gets the same settings and settling but no sound, so it is the reference for a core
    // that has only heard silence.
    auto eq = makeCore (channels, 48000);
    auto fresh = makeCore (channels, 48000);
    configure (*eq);
    configure (*fresh);
    settle (*eq);
    settle (*fresh);

    auto sound = noise (size_t (4800 * channels), 5);
    eq->processDouble (sound.data(), sound.data(), 4800);

    // Rest means exact zeros in both states and the last input of each section, in each channel
    // and band; a tiny remainder counts as still ringing.
    auto rests = [&]
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int b = 0; b < TavikEQ::numBands; ++b)
            {
                const auto& band = eq->getBandState (ch, b);
                for (int i = 0; i < TavikEQ::sectionsPerBand; ++i)
                    if (band.state[i][0] != 0.0 || band.state[i][1] != 0.0 || band.lastInput[i] != 0.0)
                        return false;
            }
        return true;
    };

    // The tail dies away within a minute of silence, and then the core gives exact zeros.
    std::vector<double> buffer (size_t (block * channels));
    int blocks = 0;
    // 48000 * 60 / 256 = 11250 blocks make up the minute.
    for (; blocks < 48000 * 60 / block && ! rests(); ++blocks)
    {
        std::fill (buffer.begin(), buffer.end(), 0.0);
        eq->processDouble (buffer.data(), buffer.data(), block);
    }
    ASSERT_TRUE (rests()) << "still ringing after " << blocks * block / 48000.0 << " s";
    for (int i = 0; i < 8; ++i)
    {
        std::fill (buffer.begin(), buffer.end(), 0.0);
        eq->processDouble (buffer.data(), buffer.data(), block);
        for (double x : buffer)
            ASSERT_EQ (x, 0.0);
    }

    // A sound after the rest comes out as from a core that never played: first in one
    // channel of the pair only (the pair must not be taken for silent), then in all.
    for (int part = 0; part < 2; ++part)
    {
        auto next = noise (size_t (3000 * channels), 6 + unsigned (part));
        // Only channel 1 keeps its sound; channels 0 and 2 are zeroed, so one channel of the pair
        // runs beside a silent partner.
        if (part == 0)
            for (int n = 0; n < 3000; ++n)
                next[size_t (n * channels)] = next[size_t (n * channels + 2)] = 0.0;
        auto expected = next;
        eq->processDouble (next.data(), next.data(), 3000);
        fresh->processDouble (expected.data(), expected.data(), 3000);
        for (size_t i = 0; i < next.size(); ++i)
            ASSERT_EQ (next[i], expected[i]) << "part " << part << ", sample " << i;
    }
}
