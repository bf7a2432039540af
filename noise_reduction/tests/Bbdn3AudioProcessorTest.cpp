/*
 * Exercises Bbdn3AudioProcessor through its public calls: parameters, latency, channel layout, the
 * audio itself, noise learning, saved state, programs and use from two threads. The audio tests
 * send noise through a prepared processor and compare the output with the input shifted by the
 * expected delay. Changes made in the model take effect through the message loop, so the loop is
 * run for a moment between a change and the check that depends on it. Learning is finished by
 * calling timerCallback directly, so no test has to wait for a timer.
 */
#include "ProcessorTestSupport.h"

#include "Bbdn3AudioProcessor.h"
#include "MessageLoop.h"

#include <cmath>
#include <limits>
#include <thread>

namespace
{
    // Root mean square over the samples from `from` up to but not including `to`, which must be
    // the larger. The samples 3 and 4 give the square root of 25 / 2, about 3.54.
    double rms (const std::vector<float>& samples, size_t from, size_t to)
    {
        double sum = 0.0;

        for (size_t i = from; i < to; ++i)
            sum += (double) samples[i] * samples[i];

        return std::sqrt (sum / (double) (to - from));
    }

    // The largest difference between the output and the input delayed by `delay`.
    float delayError (const std::vector<float>& in, const std::vector<float>& out, size_t delay)
    {
        float worst = 0.0f;

        // Starts at the delay because earlier output has no input to match: with a delay of 2,
        // out[2] is compared with in[0]. An output no longer than the delay gives 0, so callers
        // need clearly more samples than that.
        for (size_t i = delay; i < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - in[i - delay]));

        return worst;
    }

    // Keeps the callbacks in order with their values, since a test may need to know what was told
    // and not just how often.
    struct ParameterRecorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.push_back ({ index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        int count (int index) const
        {
            return (int) std::count_if (changes.begin(), changes.end(), [index] (auto& c) { return c.first == index; });
        }

        std::vector<std::pair<int, float>> changes;
    };
}

TEST (NoiseReductionProcessor, NewProcessorAnswersItsDefaults)
{
    // Never prepared, so it has no cores and answers from its own defaults.
    Bbdn3AudioProcessor processor;

    const float expected[] = { 0.0f, 0.0f, 1.0f, 1.85f, 22050.0f, 24.0f, 1.0f, 0.0f };

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (processor.getParameter (i), expected[i]) << i;

    EXPECT_EQ (processor.getParameter (11), 90.0f);
    EXPECT_EQ (processor.getParameter (12), 100.0f);
    EXPECT_EQ (processor.getParameter (13), 1.0f);
    // Index 9, the estimate, has no single number to give: it answers 0 and, as checked below, has
    // no name.
    EXPECT_EQ (processor.getParameter (9), 0.0f);
    EXPECT_EQ (processor.getNumParameters(), 15);
    EXPECT_EQ (processor.getParameterName (0), "Threshold");
    EXPECT_EQ (processor.getParameterName (5), "LF Cutoff");
    EXPECT_EQ (processor.getParameterName (14), "DKNoise");
    EXPECT_TRUE (processor.getParameterName (9).isEmpty());
    // With 15 parameters the last index is 14, so 15 is the first one past the end.
    EXPECT_TRUE (processor.getParameterName (15).isEmpty());
    EXPECT_EQ (processor.getName(), "Quenvar");
    EXPECT_EQ (processor.getInputChannelName (0), "1");
    EXPECT_EQ (processor.getNumPrograms(), 4);

    // Without cores nothing is taken.
    processor.setParameter (0, 12.0f);
    processor.setParameter (6, 0.0f);
    EXPECT_EQ (processor.getParameter (0), 0.0f);
    EXPECT_EQ (processor.getParameter (6), 1.0f);
}

TEST (NoiseReductionProcessor, ParameterRangesAndFlags)
{
    PreparedProcessor p;
    auto& processor = p.processor;

    struct Case { int index; float value; float expected; };
    // The entries that call getParameter are evaluated before the loop sets anything, so they hold
    // the value a refused number must leave in place. The flags do not round alike: index 6 takes
    // 0.3 as on, while 7 takes 0.99 and 13 takes 0.5 as off.
    const Case cases[] = {
        { 0, 61.0f, processor.getParameter (0) },
        { 1, 0.5f, processor.getParameter (1) },
        { 2, 0.5f, 0.5f },
        { 4, 30000.0f, 30000.0f },
        { 5, 10.9f, processor.getParameter (5) },
        { 3, std::nanf (""), processor.getParameter (3) },
        { 11, 0.5f, processor.getParameter (11) },
        { 12, 500.0f, 500.0f },
        { 6, 0.0f, 0.0f },
        { 6, 0.3f, 1.0f },
        { 7, 0.99f, 0.0f },
        { 7, 1.0f, 1.0f },
        { 13, 0.5f, 0.0f },
        { 14, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        processor.setParameter (c.index, c.value);
        EXPECT_EQ (processor.getParameter (c.index), c.expected) << c.index << " " << c.value;
    }

    // Every change is told, even an ignored one; the bypass reports what the cores get.
    ParameterRecorder recorder;
    // Added only after the loop, so that just the two changes below are recorded.
    processor.addListener (&recorder);
    processor.setParameter (0, 99.0f);
    processor.setParameter (6, 0.0f);
    processor.removeListener (&recorder);
    ASSERT_EQ (recorder.changes.size(), 2u);
    EXPECT_EQ (recorder.changes[0], std::make_pair (0, 99.0f));
    // The sense is reversed on the way: parameter 6 is 1 when the module processes, the cores'
    // bypass is 1 when it does not, so setting 0 is told as 1.
    EXPECT_EQ (recorder.changes[1], std::make_pair (6, 1.0f));
}

TEST (NoiseReductionProcessor, CoresFollowTheInputChannels)
{
    PreparedProcessor p (2, 2);
    auto& processor = p.processor;
    EXPECT_EQ (processor.getNumCores(), 2);
    EXPECT_EQ (processor.getLatencySamples(), 1536);

    // The layout has to be set first, because prepareToPlay makes the cores to suit the input
    // channels it finds.
    processor.setPlayConfigDetails (1, 1, 44100.0, 512);
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getNumCores(), 1);

    // Preparing again with nothing changed must not add cores.
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getNumCores(), 1);

    processor.setPlayConfigDetails (1, 1, 192000.0, 512);
    processor.prepareToPlay (192000.0, 512);
    // The latency is no fixed time: 1536 samples at 44.1 kHz are about 35 ms, 3072 at 192 kHz are
    // 16 ms.
    EXPECT_EQ (processor.getLatencySamples(), 3072);
}

TEST (NoiseReductionProcessor, OutputsBeyondTheInputsAreSilent)
{
    PreparedProcessor p (2, 4);
    const auto input = PreparedProcessor::noise (2048, 0.3f);

    // With two inputs and four outputs these two have no input of their own. JUCE does not promise
    // that such channels arrive empty, so the processor has to clear them, and the check asks for
    // exact zeros.
    for (int channel : { 2, 3 })
    {
        const auto out = p.run (input, channel);
        EXPECT_EQ (rms (out, 0, out.size()), 0.0) << channel;
    }
}

TEST (NoiseReductionProcessor, SwitchedOffTheAudioGoesAroundTheCoresWithoutDelay)
{
    PreparedProcessor p;
    p.processor.getParamSet()->bypassValue = false;
    MessageLoop::runFor (30);

    // The latency must fall to 0 together with the delay, or a host would go on compensating for
    // one that is gone.
    EXPECT_EQ (p.processor.getLatencySamples(), 0);
    const auto input = PreparedProcessor::noise (8192, 0.3f);
    // Compared exactly: audio that goes around the cores is passed on unaltered.
    EXPECT_EQ (delayError (input, p.run (input), 0), 0.0f);
}

// Level 0 passes everything at unity, so the cores' output is the input delayed by their
// latency; a switch crossfades between the input and that over 10 ms, one step a sample,
// and switching on waits until the cores have heard enough of the new input (three times
// their latency) that nothing they held from before is left in what they give.
TEST (NoiseReductionProcessor, SwitchingCrossfadesSampleBySample)
{
    struct Case { const char* name; bool onBefore; int block; };
    // Neither block size divides the fade of 441 samples, so the fade ends inside a block and a
    // gain that moved once a block would show.
    const Case cases[] = { { "on to off", true, 160 }, { "off to on", false, 160 }, { "off to on, odd blocks", false, 97 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedProcessor p;
        auto& model = *p.processor.getParamSet();
        ASSERT_EQ ((double) model.attenuationValue.getValue(), 0.0);

        model.bypassValue = true;
        MessageLoop::runFor (30);
        // Read while processing is on, because the latency is reported as 0 when it is off.
        const int latency = p.processor.getLatencySamples();
        ASSERT_GT (latency, 0);

        model.bypassValue = c.onBefore;
        MessageLoop::runFor (30);
        const auto signal = PreparedProcessor::noise (40000, 0.3f, 3);
        // Must exceed the latency, since the expected signal below looks back that far before the
        // switch.
        const size_t split = 12345;
        const std::vector<float> before (signal.begin(), signal.begin() + (long) split);
        const std::vector<float> after (signal.begin() + (long) split, signal.end());
        p.run (before, 0, c.block);

        model.bypassValue = ! c.onBefore;
        MessageLoop::runFor (30);
        // The reported latency changes with the switch itself, before the fade has run its course.
        EXPECT_EQ (p.processor.getLatencySamples(), c.onBefore ? 0 : latency);
        const auto out = p.run (after, 0, c.block);

        const int fade = (int) std::lround (44100.0 * 0.01);
        const int warmUp = 3 * latency;
        float worst = 0.0f;

        for (size_t j = 0; j < out.size(); ++j)
        {
            // Switching off, the cores ran all along; switching on, they start at the switch.
            const bool wetKnown = c.onBefore || (int) j >= latency;
            const float dry = after[j];
            const float wet = c.onBefore ? signal[split + j - (size_t) latency] : (wetKnown ? after[j - (size_t) latency] : 0.0f);
            // The number of fade steps out of 441 that belong to the cores' output. Switching off,
            // it falls from 440 at the first sample to 0 at sample 440. Switching on with a
            // latency of 1536, it stays 0 up to sample 4607, is 1 at 4608 and reaches 441 at 5048.
            const int position = c.onBefore ? std::max (fade - (int) j - 1, 0)
                                            : ((int) j < warmUp ? 0 : std::min ((int) j - warmUp + 1, fade));
            const float expected = dry + (float) position / (float) fade * (wet - dry);
            worst = std::max (worst, std::abs (out[j] - expected));
        }

        // Unlike the bypassed path, the way through the cores involves rounding, so a small error
        // is allowed.
        EXPECT_LT (worst, 2.0e-5f);
    }
}

TEST (NoiseReductionProcessor, StoredValuesReachFreshCoresEvenWhenTheyEqualOldDefaults)
{
    // Level 0 stores attenuation 0 dB: the cores must pass everything at unity, not at
    // the -40 dB a fresh core starts with.
    PreparedProcessor p;
    ASSERT_EQ ((double) p.processor.getParamSet()->attenuationValue.getValue(), 0.0);

    const auto input = PreparedProcessor::noise (16384, 0.01f);
    const auto out = p.run (input);
    // A core left at -40 dB, a factor of 0.01, would turn a sample of 0.01 into 0.0001, an error
    // about a thousand times this limit.
    EXPECT_LT (delayError (input, out, (size_t) p.processor.getLatencySamples()), 1.0e-5f);

    // A strong setting does reduce the same noise.
    p.processor.getParamSet()->setPresetMode (7, false);
    MessageLoop::runFor (30);
    const auto reduced = p.run (input);
    // The first 8192 samples are left out, since they include audio the cores still held from the
    // run before.
    EXPECT_LT (rms (reduced, 8192, reduced.size()), 0.5 * rms (input, 8192, input.size()));
}

TEST (NoiseReductionProcessor, LearningNoiseStoresAnEstimateAndRestoresProcessing)
{
    PreparedProcessor p;
    auto& processor = p.processor;
    auto& model = *processor.getParamSet();
    const int counter = model.estimateValue.getValue();

    processor.startEstimate();
    EXPECT_TRUE (processor.isEstimating());
    // A quarter of a second at 44.1 kHz, which is enough to learn from; a later test shows that
    // 1024 samples are not.
    const auto input = PreparedProcessor::noise (11025, 0.1f);
    const auto out = p.run (input);
    // Stands for the timer tick that ends the learning. Until it comes the processor still counts
    // as estimating, even though the audio has passed.
    processor.timerCallback();
    EXPECT_FALSE (processor.isEstimating());

    // The audio went around the cores while they learnt, without their delay.
    EXPECT_EQ (delayError (input, out, 0), 0.0f);

    // Success is told by raising the counter by one; a failure would have set it to -100.
    EXPECT_EQ ((int) model.estimateValue.getValue(), counter + 1);
    EXPECT_EQ (model.estimateDocument->spectrum.size(), 1025u);

    for (size_t i = 0; i < (size_t) estimatePointCount; ++i)
    {
        const float level = model.currentEntry().estimate[i];
        EXPECT_GE (level, -150.0f);
        EXPECT_LE (level, 0.0f);
        // The learnt levels must be in the table entry and in the shown document alike. The
        // document holds doubles, and widening a float is exact, so the two can be compared for
        // equality.
        EXPECT_EQ (model.estimateDocument->points[i].level, (double) level);
    }

    // White noise of this level sits around -46 dB in every band below Nyquist.
    EXPECT_NEAR (model.currentEntry().estimate[10], -46.0f, 6.0f);
    EXPECT_EQ (processor.getParameter (6), 1.0f);

    // Processing is back: at a strong level the cores change the audio again.
    model.setPresetMode (7, false);
    // The learnt curve moves to level 7 with the selection, as setPresetMode carries the shown
    // estimate along.
    MessageLoop::runFor (30);
    const auto more = PreparedProcessor::noise (16384, 0.1f, 2);
    // A lower bound this time: the output has to differ from the delayed input, which it would not
    // if the cores were still bypassed.
    EXPECT_GT (delayError (more, p.run (more), (size_t) processor.getLatencySamples()), 1.0e-3f);
}

TEST (NoiseReductionProcessor, LearningWithoutAudioReportsNoAudio)
{
    // `processing` is the switch before learning, `processingAfter` what parameter 6 must say once
    // it is over. With `noisy` false the samples are zeros.
    struct Case { const char* name; bool processing; size_t samples; bool noisy; bool bypassDuringLearning; bool processingAfter; };
    const Case cases[] = {
        { "silence, processing on", true, 11025, false, false, true },
        { "silence, processing off", false, 11025, false, false, false },
        { "no audio processed at all", true, 0, false, false, true },
        { "too little audio", true, 1024, true, false, true },
        { "switched off while learning", true, 11025, false, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedProcessor p;
        auto& processor = p.processor;
        auto& model = *processor.getParamSet();

        model.bypassValue = c.processing;
        MessageLoop::runFor (30);
        // Kept to show that a failed attempt leaves the curve on screen as it was.
        const auto levelsBefore = model.estimateDocument->getPointLevelsAsFloats();

        processor.startEstimate();

        // A switch made during learning has to last: at the end the processor must follow the
        // latest wish, not the state it found when learning began.
        if (c.bypassDuringLearning)
        {
            model.bypassValue = false;
            MessageLoop::runFor (30);
        }

        p.run (c.noisy ? PreparedProcessor::noise (c.samples, 0.1f) : std::vector<float> (c.samples, 0.0f));
        processor.timerCallback();

        // The failure value replaces the counter instead of raising it.
        EXPECT_EQ ((int) model.estimateValue.getValue(), -100);
        EXPECT_EQ (model.estimateDocument->getPointLevelsAsFloats(), levelsBefore);
        EXPECT_EQ (processor.getParameter (6), c.processingAfter ? 1.0f : 0.0f);
    }
}

TEST (NoiseReductionProcessor, StateRoundTripAndHostileBlocks)
{
    // Declared outside the block below, so that the first processor is gone before the second one
    // reads the state and nothing but these bytes can carry the values over.
    juce::MemoryBlock state;
    {
        PreparedProcessor p;
        auto& model = *p.processor.getParamSet();
        model.selectMode (2);
        model.setPresetMode (3, false);
        // Mode 0, level 1 is slot B of the settings document, so the edit is saved with it. The
        // factory value is 12, so 33.5 can only have come from the saved state.
        model.presets[0][1].threshold = 33.5;
        model.bypassValue = false;
        MessageLoop::runFor (30);
        p.processor.getStateInformation (state);
    }

    PreparedProcessor restored;
    auto& model = *restored.processor.getParamSet();
    restored.processor.setStateInformation (state.getData(), (int) state.getSize());
    MessageLoop::runFor (30);

    EXPECT_EQ (model.currentMode, 2);
    EXPECT_EQ (model.currentLevel, 3);
    EXPECT_EQ (model.presets[0][1].threshold, 33.5);
    EXPECT_FALSE ((bool) model.bypassValue.getValue());
    // The attenuation of mode 2, level 3. That entry is not among the four saved slots, so it
    // comes from the factory table, picked by the restored mode and level.
    EXPECT_EQ (restored.processor.getParameter (1), -29.0f);

    // Wraps any text as a saved state. The 8 header bytes of a genuine block are kept, the text is
    // added with its closing NUL, and its length is written over bytes 4 to 7. For "not xml" that
    // is a length of 8 in a block of 16 bytes.
    auto block = [] (const juce::String& text)
    {
        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<x/>"), b);
        b.setSize (8);
        b.append (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
        const auto length = (juce::uint32) text.getNumBytesAsUTF8() + 1;
        b.copyFrom (&length, 4, 4);
        return b;
    };

    // None of these may be taken, not even in part. They range from a bare header and endless
    // nesting to a level or size out of range. The two that name level 12 also ask for bypass 1,
    // so reading them halfway would show in the switch checked below.
    const juce::MemoryBlock hostile[] = {
        juce::MemoryBlock (state.getData(), 8),
        block (juce::String::repeatedString ("<a>", 50000)),
        block ("<BBDN3><Settings name=\"state\" bypass=\"1\" currentpreset=\"12\"/></BBDN3>"),
        block ("<BBDN3><SettingsA name=\"a\" fftSize=\"99999999\"/></BBDN3>"),
        block ("not xml"),
        block ("<BBDN3>x<?p?>y<Settings name=\"state\" bypass=\"1\" currentpreset=\"12\"/></BBDN3>"),
        block ("<BBDN3>&#x"),
    };

    // The same processor takes them one after another, so each must leave the restored values in
    // place for the next.
    for (const auto& b : hostile)
    {
        restored.processor.setStateInformation (b.getData(), (int) b.getSize());
        MessageLoop::runFor (30);
        EXPECT_EQ (model.currentMode, 2);
        EXPECT_EQ (model.currentLevel, 3);
        EXPECT_FALSE ((bool) model.bypassValue.getValue());
    }
}

TEST (NoiseReductionProcessor, ProgramsSelectLevels)
{
    PreparedProcessor p;
    p.processor.setCurrentProgram (3);
    EXPECT_EQ (p.processor.getCurrentProgram(), 3);
    // Programs outside the table are ignored rather than clamped, which would have given 7 and
    // then 0.
    p.processor.setCurrentProgram (8);
    p.processor.setCurrentProgram (-1);
    EXPECT_EQ (p.processor.getCurrentProgram(), 3);
}

TEST (NoiseReductionProcessor, MessageThreadWorkNeverPullsCoresFromUnderTheAudioThread)
{
    PreparedProcessor p;
    auto& processor = p.processor;
    // Shared by both threads, hence atomic; it tells the audio thread when to stop.
    std::atomic<bool> running { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        auto input = PreparedProcessor::noise (256, 0.1f);

        while (running.load())
        {
            // Filled anew for every block, because processBlock writes its output over the input.
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input.data(), 256);

            processor.processBlock (buffer, midi);
        }
    });

    EstimateLevels curve = defaultEstimateCurves[2];

    for (int round = 0; round < 40; ++round)
    {
        // The rate alternates so that no call finds the processor already prepared as asked, and
        // this happens while the other thread is inside processBlock.
        processor.prepareToPlay (round % 2 == 0 ? 48000.0 : 44100.0, 512);
        processor.setParameter (0, (float) (round % 20));
        processor.setParameter (6, (float) (round % 2));
        // Goes from 0 down to -39 dB, so each round hands over a curve that differs from the last.
        curve[0] = (float) -round;
        processor.setEstimateCurve (curve);
        processor.startEstimate();
        MessageLoop::runFor (5);
        // Ends the learning begun in this round, so the next one starts afresh.
        processor.timerCallback();
    }

    // The thread uses the processor and this flag by reference, so it has to be stopped and joined
    // before either goes out of scope.
    running = false;
    audio.join();
    // Delivers what the rounds have posted while the processor still exists.
    MessageLoop::runFor (150);
    // There is no value to compare; the test fails by crashing or hanging.
    SUCCEED();
}

TEST (NoiseReductionProcessor, LearningBeforeThereAreCoresEndsAtOnceWithNoAudio)
{
    MessageLoop::runFor (30);
    Bbdn3AudioProcessor processor;
    auto& model = *processor.getParamSet();
    model.bypassValue = true;   // processing on
    MessageLoop::runFor (30);
    ASSERT_EQ (processor.getNumCores(), 0);

    // With no cores nothing can listen, so learning ends within this call and reports failure
    // instead of waiting for a tick.
    processor.startEstimate();
    EXPECT_FALSE (processor.isEstimating());
    EXPECT_EQ ((int) model.estimateValue.getValue(), -100);

    // The cores made afterwards process: a strong setting changes the audio.
    processor.setPlayConfigDetails (2, 2, 44100.0, PreparedProcessor::blockSize);
    processor.prepareToPlay (44100.0, PreparedProcessor::blockSize);
    MessageLoop::runFor (30);
    ASSERT_GT (processor.getNumCores(), 0);
    // Needed because level 0 passes everything at unity, and working cores could not be told from
    // bypassed ones.
    model.setPresetMode (7, false);
    MessageLoop::runFor (30);
    const auto input = PreparedProcessor::noise (16384, 0.1f, 3);
    juce::AudioBuffer<float> buffer (2, PreparedProcessor::blockSize);
    juce::MidiBuffer midi;
    std::vector<float> output;
    // Only whole blocks are processed; the output is padded to the input's length afterwards, as
    // delayError reads both by the same index.
    for (size_t start = 0; start + PreparedProcessor::blockSize <= input.size(); start += PreparedProcessor::blockSize)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < PreparedProcessor::blockSize; ++i)
                buffer.setSample (c, i, input[start + (size_t) i]);
        processor.processBlock (buffer, midi);
        for (int i = 0; i < PreparedProcessor::blockSize; ++i)
            output.push_back (buffer.getSample (0, i));
    }
    output.resize (input.size(), 0.0f);
    EXPECT_GT (delayError (input, output, (size_t) processor.getLatencySamples()), 1.0e-3f);
    EXPECT_EQ (processor.getParameter (6), 1.0f);
    const int counter = model.estimateValue.getValue();
    processor.timerCallback();   // a stray tick changes nothing
    EXPECT_EQ ((int) model.estimateValue.getValue(), counter);
    EXPECT_EQ (processor.getParameter (6), 1.0f);
}

TEST (BbdnPositions, IndicesBecomePositionsOnlyWhereTheProcessorAnswers)
{
    // The extreme values check that no arithmetic on the index overflows into the valid range; 17
    // is the first index past the last position.
    for (int index : { std::numeric_limits<int>::min(), -1, 17, std::numeric_limits<int>::max() })
        EXPECT_FALSE (BbdnParam::positionOf (index).has_value()) << index;
    EXPECT_EQ (BbdnParam::positionOf (0), BbdnPosition::threshold);
    EXPECT_EQ (BbdnParam::positionOf (6), BbdnPosition::bypass);
    EXPECT_EQ (BbdnParam::positionOf (14), BbdnPosition::dkNoise);
    // A position need not be a parameter: 16 lies beyond the 15 that getNumParameters reports and
    // is still valid here.
    EXPECT_EQ (BbdnParam::positionOf (16), BbdnPosition::resizeEditor);
}
