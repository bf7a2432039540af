/*
 * Drives a real processor to pin down the output stage: gain, mute, requantising with its clip,
 * level meters and channel handling. The tests mostly share a fixture of fake services, the
 * processor and three module Values it can watch. Value changes arrive through the message loop,
 * so a test writes, runs the loop, then processes a block or reads a getter. Audio tests prepare
 * first, since an unprepared processor hands blocks back unchanged. Requantising has two routes: a
 * watched module change applies the whole rule, while a dither type set at a gain only switches it
 * on.
 */
#include "TavikMeterAudioProcessor.h"

#include "FakeAppServices.h"
#include "MessageLoop.h"
#include "ParameterTables.h"
#include "SettingsKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{
    struct OutputStage : ::testing::Test
    {
        FakeAppServices services;
        TavikMeterAudioProcessor processor;
        // The other modules' on/off Values (1 = bypassed; the noise reduction's 1 = processing).
        juce::Value eqBypass { juce::var (1) };
        juce::Value zyrBypass { juce::var (1) };
        juce::Value nrBypass { juce::var (0) };
        juce::MidiBuffer midi;

        OutputStage()
        {
            // Stored as bypassed, in agreement with nrBypass = 0, not processing. The constructor
            // body runs after the processor member is built, so the processor's own constructor
            // runs without this setting.
            services.setSetting (SettingsKeys::nrbypass, 1);
        }

        // Runs the message loop after the write, so that queued notifications are delivered before
        // the test reads a result.
        void set (MeterPosition id, const juce::var& v)
        {
            processor.getParameterSet()->at (id)->setValue (v);
            MessageLoop::runFor (30);
        }

        // prepareToPlay takes no channel counts, so the layout must be set first. 512 is the
        // announced block size, not a ceiling: some tests pass 4800 samples at once.
        void prepare (int inputs, int outputs, double rate = 48000.0)
        {
            processor.setPlayConfigDetails (inputs, outputs, rate, 512);
            processor.prepareToPlay (rate, 512);
        }

        // Sets requantize through a watched change: the noise reduction reported on.
        void switchRequantizeOn()
        {
            // The watch must be in place before nrBypass changes, because registering applies no
            // rule. The step from 0 to 1 is what notifies, so this works only while nrBypass does
            // not already hold 1. A failed ASSERT leaves just this helper; the calling test
            // carries on.
            processor.watchBypassValues (&eqBypass, &zyrBypass, &nrBypass);
            services.setSetting (SettingsKeys::nrbypass, 0);
            nrBypass = 1;
            MessageLoop::runFor (30);
            ASSERT_TRUE (processor.isRequantizing());
        }

        juce::AudioBuffer<float> process (std::initializer_list<float> samples, int channels = 2)
        {
            juce::AudioBuffer<float> buffer (channels, (int) samples.size());
            for (int ch = 0; ch < channels; ++ch)
            {
                int i = 0;
                for (float s : samples)
                    buffer.setSample (ch, i++, s);
            }
            processor.processBlock (buffer, midi);
            return buffer;
        }
    };
}

// One unit of gain is 1.44 dB, a factor of 10^(0.072 * gain): -100 gives 10^-7.2, which is -144
// dB, and 20 gives 10^1.44, which is +28.8 dB.
TEST_F (OutputStage, GainIsCountedInUnitsOf144Decibels)
{
    struct Case { double gain; double factor; };
    for (auto c : { Case { 0.0, 1.0 }, Case { -100.0, std::pow (10.0, -7.2) }, Case { 3.0, std::pow (10.0, 0.216) },
                    Case { -144.0, std::pow (10.0, -10.368) }, Case { 20.0, std::pow (10.0, 1.44) } })
    {
        set (MeterPosition::gain, c.gain);
        // The division makes the tolerance relative. At gain -144 the factor is about 4.3e-11, so
        // an absolute 1e-12 would let an error of over 2 % through.
        EXPECT_NEAR (processor.getGainFactor() / c.factor, 1.0, 1e-12) << c.gain;
    }

    set (MeterPosition::gain, 0.0);
    EXPECT_EQ (processor.getGainFactor(), 1.0);   // exactly: no stage touches the signal

    set (MeterPosition::gain, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (processor.getGainFactor(), 1.0);   // a gain that is not a number is ignored
}

TEST_F (OutputStage, GainScalesEveryChannelAndUnityPassesUntouched)
{
    prepare (2, 2);
    const float input = 0.123456789f;

    auto unity = process ({ input, -input });
    EXPECT_EQ (unity.getSample (0, 0), input);
    EXPECT_EQ (unity.getSample (1, 0), input);
    EXPECT_EQ (unity.getSample (1, 1), -input);

    // Type 0 goes in before the gain, because a non-zero type at a gain other than 0 switches
    // requantising on, and its clip and rounding would disturb the comparison. The result is then
    // 0.5 * 10^-0.72, about 0.0953.
    set (MeterPosition::ditherType, 0.0);
    set (MeterPosition::bitDepth, 32);
    set (MeterPosition::gain, -10.0);   // -14.4 dB
    auto quieter = process ({ 0.5f, -0.5f });
    const double expected = 0.5 * std::pow (10.0, -0.72);
    EXPECT_NEAR (quieter.getSample (0, 0), expected, 1e-7);
    EXPECT_NEAR (quieter.getSample (1, 1), -expected, 1e-7);
}

TEST_F (OutputStage, ClipsJustBelowFullScaleOnlyWhileRequantizing)
{
    prepare (2, 2);
    set (MeterPosition::ditherType, 0.0);
    set (MeterPosition::bitDepth, 32);   // no dither, and every float survives

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float c = TavikMeterAudioProcessor::clipSample;

    auto untouched = process ({ 1.5f, -1.5f });
    EXPECT_EQ (untouched.getSample (0, 0), 1.5f);
    EXPECT_EQ (untouched.getSample (0, 1), -1.5f);

    switchRequantizeOn();

    struct Case { float in; float out; };
    // 0.9440608 lies just under the threshold of -0.5 dBFS, about 0.9440609, and must pass
    // unchanged, while 0.95 is cut to c.
    const Case cases[] = { { 0.95f, c }, { -1.0f, -c }, { c, c }, { -c, -c }, { 0.9440608f, 0.9440608f },
                           { 0.5f, 0.5f }, { nan, -c }, { inf, c }, { -inf, -c } };
    for (auto k : cases)
    {
        auto out = process ({ k.in });
        EXPECT_EQ (out.getSample (0, 0), k.out) << k.in;
        EXPECT_EQ (out.getSample (1, 0), k.out) << k.in;
        // The reference: the comparison against -0.5 dBFS made in double precision.
        const double x = k.in;
        // NaN fails both comparisons and so ends at -c, as the table expects. Testing for x <
        // -clipThreshold instead would let NaN through.
        const float reference = x > TavikMeterAudioProcessor::clipThreshold ? c
                              : (x >= -TavikMeterAudioProcessor::clipThreshold ? k.in : -c);
        EXPECT_EQ (out.getSample (0, 0), reference) << k.in;
    }
}

// Requantising is expected when a module is processing, or when the dither type has a non-zero
// integer part and the gain is not 0. State carries over from row to row, so a false row after a
// true one shows that the rule also clears the flag.
TEST_F (OutputStage, RequantizeFollowsTheModulesAndDitherAtGain)
{
    // Flags: equaliser value, room-correction value, noise reduction (1 = bypassed; its
    // Value says the opposite, whatever "nrbypass" says).
    struct Case { int eq, zyr, nr; double ditherType, gain; bool requantize; };
    const Case cases[] = {
        { 1, 1, 1, 0.0,   0.0, false },
        { 0, 1, 1, 0.0,   0.0, true },
        { 1, 0, 1, 0.0,   0.0, true },
        { 1, 1, 0, 0.0,   0.0, true },
        { 1, 1, 1, 2.0,   0.0, false },   // dither at unity gain does not count
        { 1, 1, 1, 2.0, -10.0, true },
        { 1, 1, 1, 0.7, -10.0, false },   // the integer part of the type is what counts
        { 0, 0, 0, 4.0,   3.0, true },
    };

    processor.watchBypassValues (&eqBypass, &zyrBypass, &nrBypass);
    EXPECT_FALSE (processor.isRequantizing());   // registering applies no rule

    for (auto k : cases)
    {
        set (MeterPosition::gain, k.gain);
        set (MeterPosition::ditherType, k.ditherType);
        // Stores the opposite of what the Value reports, to show which one decides. With nr = 0
        // the setting becomes 1, bypassed, while the Value says processing, and requantising is
        // still expected.
        services.setSetting (SettingsKeys::nrbypass, 1 - k.nr);
        eqBypass = k.eq;
        zyrBypass = k.zyr;
        // A juce::Value notifies only when the new var differs in value or type, so the rows
        // alternate between int and double: from the initial int 0, the first writes 0.0, the
        // second 0. Otherwise a row repeating the last state would not trigger the rule.
        const bool switchedType = nrBypass.getValue().isInt();   // always a change
        nrBypass = k.nr != 0 ? (switchedType ? juce::var (0.0) : juce::var (0)) : (switchedType ? juce::var (1.5) : juce::var (1));
        MessageLoop::runFor (30);
        EXPECT_EQ (processor.isRequantizing(), k.requantize)
            << k.eq << k.zyr << k.nr << " type " << k.ditherType << " gain " << k.gain;
    }
}

TEST_F (OutputStage, DitherTypeAndGainReachRequantizeOnlyWhenActive)
{
    set (MeterPosition::gain, -10.0);
    EXPECT_FALSE (processor.isRequantizing());  // a gain change alone does not reach it
    set (MeterPosition::ditherType, 1.0);
    EXPECT_TRUE (processor.isRequantizing());   // a non-zero type at a gain sets it at once

    set (MeterPosition::ditherType, 0.0);
    EXPECT_TRUE (processor.isRequantizing());   // ... and never clears it

    processor.watchBypassValues (&eqBypass, &zyrBypass, &nrBypass);
    // The loop runs between the writes so that the processor sees each module go on and off again.
    // At the end all three are bypassed and the type is 0, so the rule gives false although the
    // gain is still -10.
    eqBypass = 0;
    MessageLoop::runFor (30);
    eqBypass = 1;
    zyrBypass = 0;
    MessageLoop::runFor (30);
    zyrBypass = 1;
    MessageLoop::runFor (30);
    EXPECT_FALSE (processor.isRequantizing());   // the next watched change applies the rule

    set (MeterPosition::ditherType, 3.0);
    set (MeterPosition::gain, 0.0);
    EXPECT_TRUE (processor.isRequantizing());    // a gain change alone does not clear it
}

TEST_F (OutputStage, WatchingStartsFromTheModulesCurrentState)
{
    // Every module bypassed already when the watch starts: the first change elsewhere
    // (here the noise reduction's own Value, bypassed still) must not take the others for active.
    processor.watchBypassValues (&eqBypass, &zyrBypass, &nrBypass);
    // Int 0 to double 0.0 is the same number but another type, which is enough to notify.
    nrBypass = 0.0;
    MessageLoop::runFor (30);
    EXPECT_FALSE (processor.isRequantizing());

    // The equaliser on from the start.
    TavikMeterAudioProcessor second;
    // This change is delivered before second starts watching, so second is never notified of it.
    // The final true must come from the state read at registration, since the later nrBypass
    // change, 0.0 to 0, still means bypassed.
    eqBypass = 0;
    MessageLoop::runFor (30);
    second.watchBypassValues (&eqBypass, &zyrBypass, &nrBypass);
    EXPECT_FALSE (second.isRequantizing());
    nrBypass = 0;
    MessageLoop::runFor (30);
    EXPECT_TRUE (second.isRequantizing());
}

TEST_F (OutputStage, OutlandishDitherSettingsAreBounded)
{
    // The gain goes first, since a non-zero type switches requantising on only where the gain is
    // not 0. 1e30 does not fit an int, so the type has to be limited before it becomes one.
    set (MeterPosition::gain, -3.0);
    set (MeterPosition::ditherType, 1.0e30);
    EXPECT_TRUE (processor.isRequantizing());
    EXPECT_EQ (processor.getDitherType(), 1000000000);
    set (MeterPosition::bitDepth, 1.0e12);
    set (MeterPosition::ditherFrequency, std::numeric_limits<double>::infinity());
    prepare (2, 2);   // the cores take the stored settings: nothing out of range reaches them
    auto out = process ({ 0.25f });
    EXPECT_TRUE (std::isfinite (out.getSample (0, 0)));
}

TEST_F (OutputStage, AbsentModulesAreNotWatched)
{
    processor.watchBypassValues (nullptr, nullptr, nullptr);
    eqBypass = 0;
    zyrBypass = 0;
    MessageLoop::runFor (30);
    EXPECT_FALSE (processor.isRequantizing());
}

TEST_F (OutputStage, MuteClearsTheBlockAndTheMetersReadSilence)
{
    prepare (2, 2);
    process ({ 0.5f, 0.5f, 0.5f, 0.5f });
    EXPECT_GT (processor.getLinearLevel (0), 0.0f);

    set (MeterPosition::gainBypass, 1);
    EXPECT_TRUE (processor.isMuted());
    juce::AudioBuffer<float> block (2, 4800);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 4800);
    // The first pass zeroes the block, so the second runs on silence and gives the meter another
    // 100 ms at 48 kHz to fall.
    for (int pass = 0; pass < 2; ++pass)
    {
        processor.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4800; ++i)
                ASSERT_EQ (block.getSample (ch, i), 0.0f);
    }
    // The first muted block still holds the meter's memory of the signal; the next reads silence.
    EXPECT_LT (processor.getLinearLevel (0), 1.0e-4f);
    EXPECT_LT (processor.getLinearLevel (1), 1.0e-4f);

    set (MeterPosition::gainBypass, 0);
    EXPECT_FALSE (processor.isMuted());
}

TEST_F (OutputStage, LevelsFollowTheFinalSignalPerChannel)
{
    prepare (2, 2);
    EXPECT_EQ (processor.getNumLevels(), 2);

    juce::AudioBuffer<float> buffer (2, 4800);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // 1 kHz at 48 kHz is 48 samples a cycle, so sample 12 lands on the peak. The level is
        // compared with that peak, 0.5, not with the RMS value of about 0.354.
        const float s = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0);
        buffer.setSample (0, i, 0.5f * s);
        buffer.setSample (1, i, 0.125f * s);
    }
    processor.processBlock (buffer, midi);
    EXPECT_NEAR (processor.getLinearLevel (0), 0.5f, 0.01f);
    EXPECT_NEAR (processor.getLinearLevel (1), 0.125f, 0.003f);
    // Indices outside the prepared channels read as 0. The concurrent reader further down depends
    // on this.
    EXPECT_EQ (processor.getLinearLevel (2), 0.0f);
    EXPECT_EQ (processor.getLinearLevel (-1), 0.0f);

    prepare (3, 3);
    EXPECT_EQ (processor.getNumLevels(), 3);
    EXPECT_EQ (processor.getLinearLevel (0), 0.0f);   // a new preparation starts from silence
    prepare (1, 1);
    EXPECT_EQ (processor.getNumLevels(), 1);
}

TEST_F (OutputStage, OutputChannelsBeyondTheInputsComeOutSilent)
{
    // All four channels go in carrying 0.25 and 0.5, so zeros in channels 2 and 3 show that they
    // were cleared, not just skipped.
    prepare (2, 4);
    auto out = process ({ 0.25f, 0.5f }, 4);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (out.getSample (ch, 1), 0.5f);
    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ (out.getSample (ch, i), 0.0f) << ch;
}

TEST_F (OutputStage, UnpreparedOrTooWideBlocksPassUnchanged)
{
    set (MeterPosition::gainBypass, 1);   // would clear anything processed

    // Channels 2 and 3 keep their samples too, so neither the mute nor the clearing of surplus
    // outputs may act before preparation.
    processor.setPlayConfigDetails (2, 4, 48000.0, 512);   // not prepared yet
    auto unprepared = process ({ 0.25f, 2.0f }, 4);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ (unprepared.getSample (ch, 1), 2.0f) << ch;

    prepare (2, 2);
    processor.setPlayConfigDetails (3, 3, 48000.0, 512);   // wider than prepared
    auto wider = process ({ 0.25f }, 3);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ (wider.getSample (ch, 0), 0.25f);

    // Beyond maxChannels even a full preparation sets up no levels, and blocks pass despite the
    // mute.
    prepare (TavikMeterAudioProcessor::maxChannels + 1, TavikMeterAudioProcessor::maxChannels + 1);
    EXPECT_EQ (processor.getNumLevels(), 0);
    auto tooWide = process ({ 0.25f }, TavikMeterAudioProcessor::maxChannels + 1);
    for (int ch = 0; ch < tooWide.getNumChannels(); ++ch)
        EXPECT_EQ (tooWide.getSample (ch, 0), 0.25f);
}

TEST_F (OutputStage, BitDepthReachesCoresMadeBeforeAndAfterTheChange)
{
    set (MeterPosition::ditherType, 0.0);
    set (MeterPosition::bitDepth, 16);
    prepare (1, 1);
    switchRequantizeOn();

    // A sample is on the grid when x * 2^(bits - 1) is whole. 0.1 at 16 bits gives 3276.8, so an
    // unquantised sample fails.
    auto onGrid = [] (float x, int bits) {
        const double steps = std::ldexp ((double) x, bits - 1);
        return steps == std::round (steps);
    };

    auto out = process ({ 0.1f, -0.3f, 0.123456f }, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (onGrid (out.getSample (0, i), 16)) << out.getSample (0, i);

    set (MeterPosition::bitDepth, 20);   // existing cores take the change
    out = process ({ 0.123456f }, 1);
    EXPECT_TRUE (onGrid (out.getSample (0, 0), 20));
    // 0.123456 is about 64726.5 steps at 20 bits. Neither neighbouring whole step is a multiple of
    // 16, as a 16-bit value would be, so the finer grid is really in use.
    EXPECT_FALSE (onGrid (out.getSample (0, 0), 16));
}

TEST_F (OutputStage, ParameterChangesAreBroadcast)
{
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;

    processor.addChangeListener (&counter);
    set (MeterPosition::maxGain, 3);
    MessageLoop::runFor (30);
    EXPECT_GE (counter.count, 1);
    // counter is destroyed when this body ends, before the fixture's processor, so it must be
    // taken off the list first.
    processor.removeChangeListener (&counter);
}

TEST_F (OutputStage, JuceParameterInterfaceStaysEmpty)
{
    EXPECT_EQ (processor.getName(), "Tavik Meter");
    EXPECT_EQ (processor.getNumParameters(), 0);
    EXPECT_EQ (processor.getParameterName (0), "");
    processor.setParameter (0, -50.0f);
    MessageLoop::runFor (30);
    EXPECT_EQ ((double) processor.getParameterSet()->at (MeterPosition::gain)->getValue(), 0.0);
    EXPECT_EQ (processor.getParameterSet()->size(), 13);
    EXPECT_EQ (processor.getInputChannelName (1), "2");

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    EXPECT_EQ (block.getSize(), 0u);
}

TEST (OutputStageLifetime, WatchedValuesOutliveTheProcessor)
{
    FakeAppServices services;
    juce::Value eqBypass { juce::var (1) };
    juce::Value nrBypass { juce::var (0) };
    {
        // No loop runs in this scope, so the processor is destroyed with both changes still
        // queued. The writes after the scope then check that the surviving Values no longer notify
        // it.
        TavikMeterAudioProcessor processor;
        processor.watchBypassValues (&eqBypass, nullptr, &nrBypass);
        eqBypass = 0;   // notification pending while the processor goes
        nrBypass = 1;
    }
    MessageLoop::runFor (30);   // must reach no destroyed listener (the sanitizer build checks)
    eqBypass = 1;
    nrBypass = 0;
    MessageLoop::runFor (30);
    SUCCEED();
}

TEST_F (OutputStage, LevelsStayReadableWhilePreparationChangesTheChannelCount)
{
    std::atomic<bool> stop { false };
    std::thread reader ([&] {
        float sum = 0.0f;
        // The count and the level come from separate calls, so a preparation in between can shrink
        // the count and leave i out of range.
        while (! stop.load())
            for (int i = 0; i < processor.getNumLevels(); ++i)
                sum += processor.getLinearLevel (i);
        EXPECT_GE (sum, 0.0f);
    });

    for (int round = 0; round < 200; ++round)
    {
        // Cycles through 1, 2, 3 and 4 channels, so the count both grows and drops, from 4 back to
        // 1.
        prepare (1 + round % 4, 1 + round % 4);
        process ({ 0.5f, 0.25f }, 1 + round % 4);
    }

    stop = true;
    reader.join();
}

TEST (MeterPositions, NumbersBecomePositionsOnlyInsideTheSetAndNameTheirTableRows)
{
    // Valid numbers run from 0 to 12, so -1 and 13 are the nearest ones outside.
    for (int number : { std::numeric_limits<int>::min(), -1, 13, std::numeric_limits<int>::max() })
        EXPECT_FALSE (MeterParam::positionOf (number).has_value()) << number;
    for (int number = 0; number < MeterParam::numValues; ++number)
        EXPECT_EQ (positionNumber (MeterParam::positionOf (number).value()), number);

    const struct { MeterPosition position; const char* row; } named[] = {
        { MeterPosition::gain, "Gain" },                       { MeterPosition::gainBypass, "Gain Bypass" },
        { MeterPosition::ditherType, "Dither Type" },          { MeterPosition::ditherFrequency, "Dither Frequency" },
        { MeterPosition::ditherRelease, "Dither Release" },    { MeterPosition::bitDepth, "Bit Depth" },
        { MeterPosition::hpBypass, "HP Bypass" },
    };
    for (const auto& n : named)
        EXPECT_EQ (rowAt (outputStageParameterTable, n.position).name, n.row);
}
