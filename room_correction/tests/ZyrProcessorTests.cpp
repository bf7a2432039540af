/*
 * Drives the room correction processor through its parameters, setFilter and processBlock, then
 * checks what a recording fake engine was told and what became of the audio. The fixture publishes
 * the fake in the globals zyrEngineHandle and zyrEngineContext, which is where a processor finds
 * its engine. Parameter writes reach the processor as notifications through the message loop, so a
 * test must run the loop before checking their effect, while setFilter acts at once. The tests
 * after the fixture's own use the real engine with a filter from disk, or check the numbering of
 * parameter positions without any engine.
 */
#include "FakeEngine.h"
#include "FilterFile.h"
#include "MessageLoop.h"
#include "ParameterTables.h"
#include "TavikZyrAudioProcessor.h"
#include "ZyrParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <functional>

// Marks a filter active without one having loaded, to show that processBlock still gives the
// engine nothing without a work buffer.
struct TavikZyrAudioProcessorTestAccess
{
    static void markFilterActive (TavikZyrAudioProcessor& processor) { processor.filterActive = true; }
};

namespace
{

// Amplitude ratio, hence the division by 20: 0 dB gives 1, -6 dB about 0.501 and -20 dB gives 0.1.
// The power is taken in double and narrowed once at the end.
float fromDecibels (double db) { return (float) std::pow (10.0, db / 20.0); }

// Members are destroyed in reverse order of declaration, so JUCE and the fake both outlive the
// processor that uses them.
struct ZyrProcessor : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    FakeEngine fake;
    std::unique_ptr<TavikZyrAudioProcessor> processor;

    ZyrProcessor()
    {
        // The handle has to be in place before makeProcessor, which takes it away for a while and
        // then puts back what it found.
        zyrEngineHandle = FakeEngine::handle();
        zyrEngineContext = fake.context;
        makeProcessor();
    }
    ~ZyrProcessor() override
    {
        // The processor goes while the fake and its handle still exist. The globals are cleared
        // after it, because the fake dies with the fixture and the next test would otherwise start
        // with its handle.
        processor.reset();
        zyrEngineHandle = nullptr;
        zyrEngineContext = nullptr;
    }

    // A processor switched on, as after the user turned the room correction on: a new one
    // reads "off". Switched on before it can reach the engine, so the engine hears nothing
    // of it.
    void makeProcessor()
    {
        // Whatever was there is put back at the end, null included. Tests that need a processor
        // without an engine set the handle to null first and rely on this.
        const dap_handle shared = zyrEngineHandle.exchange (nullptr);
        processor = std::make_unique<TavikZyrAudioProcessor> (FakeEngine::api());
        processor->initialise();
        processor->getParameterSet()->at (ZyrPosition::bypass)->setValue (0);
        // The write above is only heard when the loop runs. Without this wait the bypass change
        // would arrive after the handle is back, in the middle of a test.
        MessageLoop::runFor (30);
        zyrEngineHandle = shared;
    }

    // Writes the values only. A setFilter call that follows reads them directly, while the
    // processor's own reaction waits for the message loop.
    void setSlot (int slot, const juce::String& path, double gainDb)
    {
        processor->getParameterSet()->at (ZyrParam::path (slot))->setValue (path);
        processor->getParameterSet()->at (ZyrParam::gain (slot))->setValue (gainDb);
    }

    // Selects the slot and hands back what setFilter wrote to stderr. GoogleTest allows one stderr
    // capture at a time, so this must not be called between a test's own capture calls.
    std::string select (int slot)
    {
        ::testing::internal::CaptureStderr();
        processor->setFilter (slot);
        return ::testing::internal::GetCapturedStderr();
    }

    // Stereo ramps, different on each channel, plus any extra channels filled with 7.
    static juce::AudioBuffer<float> ramps (int channels, int frames)
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int i = 0; i < frames; ++i)
        {
            // Channel 0 is written unconditionally, so at least one channel is needed. Frame 1
            // holds 0.001 on the left and -0.002 on the right, so swapped channels or a shifted
            // frame show up in a comparison.
            buffer.setSample (0, i, 0.001f * float (i));
            if (channels > 1)
                buffer.setSample (1, i, -0.002f * float (i));
            // A constant far from silence, so that a test can tell an extra channel that was
            // cleared from one that was left alone.
            for (int ch = 2; ch < channels; ++ch)
                buffer.setSample (ch, i, 7.0f);
        }
        return buffer;
    }

    // The buffer is overwritten in place, which is why callers that compare against the input copy
    // it first.
    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    // What the engine was told for a block of audio: 1 filters, 0 passes through. The
    // processor tells it with each block, so a block is played to ask.
    int enableForABlock()
    {
        auto buffer = ramps (2, 16);
        process (buffer);
        // The list grows with the blocks played, so the last entry is the answer for this one; -1
        // means the engine has been told nothing at all.
        return fake.enables.empty() ? -1 : fake.enables.back();
    }
};

} // namespace

// Each row scripts the fake, selects slot 2 and compares the log, the status text and the
// resulting state. A load that fails still leaves the filter active and the engine told to filter;
// the rows with "-" or an empty path are the ones that end inactive.
TEST_F (ZyrProcessor, SetFilterReportsEveryOutcome)
{
    struct Case
    {
        const char* name;
        // Left empty where the fake's normal behaviour is wanted. Calling an empty std::function
        // throws, so the loop tests it first.
        std::function<void (FakeEngine&)> script;
        juce::String path;
        // Whether the engine is asked to load, not whether it succeeds: the rows with an error
        // result have true here as well.
        bool loads;
        juce::String status;
        std::string errorOutput;
        bool active;
        int lastEnable;
    };
    // The whole text is compared, so the order counts: the highest rate is logged before the
    // outcome. A failed load logs the rate too, and differs only in its second line.
    const std::string loaded = "Tavik ZyrProcessor: Max Filter Sample Rate: 48000\nTavik ZyrProcessor: Set Filter: /f/a.filter\n";
    const std::string failed = "Tavik ZyrProcessor: Max Filter Sample Rate: 48000\nTavik ZyrProcessor: Set Filter Error: /f/a.filter\n";
    // Result 2 has a wording of its own, while 3 and 7 are reported by number. The unsupported
    // rate reads 44100 although prepareToPlay is not called here. A filter with an unsupported
    // rate or with no rates sets a status text, yet its log still ends with the plain "Set Filter"
    // line.
    const Case cases[] = {
        { "loaded", {}, "/f/a.filter", true, "", loaded, true, 1 },
        { "error 2", [] (FakeEngine& f) { f.loadResult = 2; }, "/f/a.filter", true, "Could not load Filter: Error (Failed)", failed, true, 1 },
        { "error 3", [] (FakeEngine& f) { f.loadResult = 3; }, "/f/a.filter", true, "Could not load Filter: Error (3)", failed, true, 1 },
        { "error 7 is numbered too", [] (FakeEngine& f) { f.loadResult = 7; }, "/f/a.filter", true, "Could not load Filter: Error (7)", failed, true, 1 },
        { "rate not supported", [] (FakeEngine& f) { f.rateResult = DAP_ERR_RATE_UNSUPPORTED; }, "/f/a.filter", true,
          "Filter does not support sample rate",
          "Tavik ZyrProcessor: Zyr Filter does not support Sample Rate: 44100\nTavik ZyrProcessor: Set Filter: /f/a.filter\n", true, 1 },
        { "no rates", [] (FakeEngine& f) { f.rates = { 0 }; }, "/f/a.filter", true, "Invalid Filter. No Sample Rates supported.",
          "Tavik ZyrProcessor: Filter Error: No Sample Rates supported\nTavik ZyrProcessor: Set Filter: /f/a.filter\n", true, 1 },
        { "eight rates, the last is the highest", [] (FakeEngine& f) { f.rates = { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000 }; },
          "/f/a.filter", true, "", "Tavik ZyrProcessor: Max Filter Sample Rate: 96000\nTavik ZyrProcessor: Set Filter: /f/a.filter\n", true, 1 },
        { "no filter in the slot", {}, "-", false, "", "", false, 0 },
        { "empty path keeps the engine's filter", {}, "", false, "", "", false, 0 },
    };
    for (const Case& c : cases)
    {
        FakeEngine& f = fake;
        // Forgets the previous row's script and recorded loads before a new processor is built, so
        // that the count of loads below belongs to this row alone.
        f.reset();
        makeProcessor();
        if (c.script)
            c.script (f);
        setSlot (2, c.path, -6.0);

        // This check also makes the selection, so it has to come before the others, which read its
        // result.
        EXPECT_EQ (select (2), c.errorOutput) << c.name;
        EXPECT_EQ (f.loads.size(), c.loads ? 1u : 0u) << c.name;
        EXPECT_EQ (processor->getStatusText(), c.status) << c.name;
        EXPECT_EQ (processor->isFilterActive(), c.active) << c.name;
        EXPECT_EQ (enableForABlock(), c.lastEnable) << c.name;
        // The gain and the selected slot follow the choice in every row, even where nothing was
        // loaded.
        EXPECT_FLOAT_EQ ((float) processor->getGain(), fromDecibels (-6.0)) << c.name;
        EXPECT_EQ (processor->getSelectedSlot(), 2) << c.name;
    }
}

TEST_F (ZyrProcessor, ReselectingTheLoadedSlotDoesNotReloadButANewFileForItDoes)
{
    setSlot (0, "/f/a.filter", 0.0);
    setSlot (1, "/f/b.filter", -3.0);
    select (0);
    select (0);
    EXPECT_EQ (fake.loads, (std::vector<std::string> { "/f/a.filter" }));

    // A new file for the slot in use loads, whether the slot is selected again or not.
    setSlot (0, "/f/changed.filter", 0.0);
    // The message loop has not run since the path changed, so it is setFilter itself that notices
    // that the loaded file is no longer the slot's file.
    select (0);
    EXPECT_EQ (fake.loads, (std::vector<std::string> { "/f/a.filter", "/f/changed.filter" }));
    setSlot (0, "/f/room.wav", 0.0);
    // Here nobody selects the slot: the notification alone makes the processor load the new file.
    MessageLoop::runFor (30);
    EXPECT_EQ (fake.loads.back(), "/f/room.wav");
    // Another slot's new file waits until that slot is selected.
    setSlot (1, "/f/other.filter", -3.0);
    MessageLoop::runFor (30);
    // The three are a.filter, changed.filter and room.wav; the new path for slot 1 added none.
    EXPECT_EQ (fake.loads.size(), 3u);
    select (1);
    EXPECT_EQ (fake.loads.back(), "/f/other.filter");
}

TEST_F (ZyrProcessor, TheStoredSlotLoadsWhenTheEngineIsCreated)
{
    // As after a restart: the stored state is read before any panel exists.
    zyrEngineHandle = nullptr;
    makeProcessor();
    setSlot (2, "/f/stored.filter", -2.0);
    // The loop is not run yet, so this notification is still waiting when the engine is created.
    // The load checked below therefore comes from createZyrEngine and not from the Preset change.
    processor->getParameterSet()->at (ZyrPosition::preset)->setValue (2);
    EXPECT_EQ (processor->storedFilterSlot(), 2);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE (createZyrEngine (processor.get(), FakeEngine::api()));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ (fake.loads, (std::vector<std::string> { "/f/stored.filter" }));
    EXPECT_TRUE (processor->isFilterActive());
    EXPECT_EQ (enableForABlock(), 1);
    // The Preset notification that follows finds the slot loaded.
    MessageLoop::runFor (30);
    EXPECT_EQ (fake.loads.size(), 1u);

    // Preset still points to slot 2, but none of these is an absolute path, so there is no stored
    // filter to load and the answer is -1.
    for (const char* path : { "-", "not set", "relative.filter" })
    {
        setSlot (2, path, 0.0);
        EXPECT_EQ (processor->storedFilterSlot(), -1) << path;
    }
}

// Slot 5 has no path or gain of its own. It keeps the path of slot 3 and loads it again although
// the file is the same, but does not keep its gain: the factor is 1, not the 0.251 of -12 dB.
TEST_F (ZyrProcessor, SlotAboveThreeReloadsTheLastPathAtZeroDecibels)
{
    setSlot (3, "/f/d.filter", -12.0);
    select (3);
    select (5);
    EXPECT_EQ (fake.loads, (std::vector<std::string> { "/f/d.filter", "/f/d.filter" }));
    EXPECT_EQ (processor->getSelectedSlot(), 5);
    EXPECT_FLOAT_EQ ((float) processor->getGain(), 1.0f);
}

TEST_F (ZyrProcessor, SlotChosenBeforeTheEngineExistsLoadsOnceItDoes)
{
    zyrEngineHandle = nullptr;
    makeProcessor();
    setSlot (1, "/f/b.filter", -6.0);
    // Without an engine the choice still sets the slot's gain, but nothing is loaded.
    select (1);
    EXPECT_TRUE (fake.loads.empty());
    EXPECT_FLOAT_EQ ((float) processor->getGain(), fromDecibels (-6.0));

    zyrEngineHandle = FakeEngine::handle();
    // The same slot again, yet it must load now: the earlier choice may not count as loaded, or
    // this call would be skipped as a reselection.
    select (1);
    EXPECT_EQ (fake.loads, (std::vector<std::string> { "/f/b.filter" }));
    EXPECT_TRUE (processor->isFilterActive());
}

TEST_F (ZyrProcessor, ParameterChangesReachTheEngineAndTheGain)
{
    setSlot (0, "/f/a.filter", 0.0);
    setSlot (1, "/f/b.filter", 0.0);
    // Nothing calls setFilter here; the slot changes through the notification alone.
    processor->getParameterSet()->at (ZyrPosition::preset)->setValue (1);   // Preset
    MessageLoop::runFor (30);
    EXPECT_EQ (fake.loads, (std::vector<std::string> { "/f/b.filter" }));

    processor->getParameterSet()->at (ZyrParam::gain (1))->setValue (-10.0);   // the selected slot's gain: at once
    processor->getParameterSet()->at (ZyrParam::gain (0))->setValue (-20.0);   // another slot's: only when selected
    MessageLoop::runFor (30);
    // -10 dB is a factor of about 0.316. If the other slot's -20 dB had been taken, it would be
    // 0.1.
    EXPECT_FLOAT_EQ ((float) processor->getGain(), fromDecibels (-10.0));

    // Written as a bool here and as 0 or 1 elsewhere; a juce::var converts either to the same
    // truth value.
    processor->getParameterSet()->at (ZyrPosition::bypass)->setValue (true);
    MessageLoop::runFor (30);
    EXPECT_TRUE (processor->isBypassed());
    EXPECT_EQ (enableForABlock(), 0);
    processor->getParameterSet()->at (ZyrPosition::bypass)->setValue (0);
    MessageLoop::runFor (30);
    EXPECT_FALSE (processor->isBypassed());
    EXPECT_EQ (enableForABlock(), 1);
}

TEST_F (ZyrProcessor, PrepareToPlayTellsTheEngineTheRealRate)
{
    // The processor is built without an engine and the handle appears only afterwards, so it has
    // to be picked up later, by the selection.
    zyrEngineHandle = nullptr;
    makeProcessor();
    zyrEngineHandle = FakeEngine::handle();
    processor->prepareToPlay (48000.0, 512);
    // Although a handle is available by now, prepareToPlay does not take it; the rate is kept
    // until the selection does.
    EXPECT_TRUE (fake.sampleRates.empty());   // no engine taken yet
    setSlot (0, "/f/a.filter", 0.0);
    select (0);
    ASSERT_GE (fake.sampleRates.size(), 2u);
    EXPECT_EQ (fake.sampleRates.front(), 48000);   // told on taking the engine, before loading
    // With the engine taken, a new rate is passed on directly, without another selection.
    processor->prepareToPlay (96000.0, 512);
    EXPECT_EQ (fake.sampleRates.back(), 96000);
}

TEST_F (ZyrProcessor, EngineGetsInterleavedStereoAndTheGainFollowsIt)
{
    setSlot (0, "/f/a.filter", -6.0);
    select (0);
    auto warmUp = ramps (2, 16);
    process (warmUp);   // the first block after a gain change ramps to it

    auto buffer = ramps (2, 100);
    const auto input = buffer;
    // Drops the 16 frames of the warm-up block, so that the 100 below stand alone.
    fake.processedFrames.clear();
    process (buffer);

    ASSERT_EQ (fake.processedFrames, std::vector<int> { 100 });
    // Interleaved order is left 0, right 0, left 1, right 1, so indexes 2 and 3 are frame 1 of the
    // two channels.
    EXPECT_EQ (fake.firstInterleaved[2], input.getSample (0, 1));
    EXPECT_EQ (fake.firstInterleaved[3], input.getSample (1, 1));
    const float g = fromDecibels (-6.0);
    for (int i = 0; i < 100; ++i)
    {
        // The fake doubles the left channel and adds 1 to the right, so swapped channels would
        // show. The addition also proves that the gain comes after the engine: at frame 10 the
        // right input is -0.02, giving 0.98 * 0.501 = 0.491, where gain applied first would give
        // about 0.99.
        EXPECT_FLOAT_EQ (buffer.getSample (0, i), input.getSample (0, i) * 2.0f * g);
        EXPECT_FLOAT_EQ (buffer.getSample (1, i), (input.getSample (1, i) + 1.0f) * g);
    }
}

TEST_F (ZyrProcessor, LongBlocksAreFilteredInChunks)
{
    setSlot (0, "/f/a.filter", 0.0);
    select (0);
    auto buffer = ramps (2, 20000);
    const auto input = buffer;
    process (buffer);
    // The engine gets at most 8192 frames in a call: 20000 is two full chunks and a rest of 3616.
    EXPECT_EQ (fake.processedFrames, (std::vector<int> { 8192, 8192, 3616 }));
    // The first and last frames of the block and the two on either side of the first seam, where a
    // wrong offset into a chunk would show. At 0 dB only the fake's doubling remains, so frame
    // 8192 goes from 8.192 to 16.384.
    for (int i : { 0, 8191, 8192, 19999 })
        EXPECT_FLOAT_EQ (buffer.getSample (0, i), 2.0f * input.getSample (0, i)) << i;
}

TEST_F (ZyrProcessor, BuffersTheEngineCannotTakeAreNotGivenToIt)
{
    setSlot (0, "/f/a.filter", -6.0);
    select (0);
    // The engine works on stereo pairs, so a single channel is kept from it even though a filter
    // is loaded and active.
    auto mono = ramps (1, 64);
    process (mono);
    process (mono);
    EXPECT_TRUE (fake.processedFrames.empty());

    // No work buffer to be had: nothing reaches the engine, and the slot says why.
    fake.failAllocation = true;
    makeProcessor();
    setSlot (0, "/f/a.filter", 0.0);
    select (0);
    EXPECT_EQ (processor->getStatusText(), "Could not load Filter: Error (11)");
    EXPECT_TRUE (fake.loads.size() == 1);   // only the first processor's load
    // The failed load alone might explain an engine that gets no audio. With the flag forced on,
    // the missing work buffer is what has to keep the block away from it.
    TavikZyrAudioProcessorTestAccess::markFilterActive (*processor);
    auto stereo = ramps (2, 64);
    process (stereo);
    EXPECT_TRUE (fake.processedFrames.empty());
}

TEST_F (ZyrProcessor, BypassLeavesEveryChannelUntouched)
{
    setSlot (0, "/f/a.filter", 0.0);
    select (0);
    processor->getParameterSet()->at (ZyrPosition::bypass)->setValue (true);
    MessageLoop::runFor (30);
    // Two inputs and four outputs: with the filter on, channels 2 and 3 would come out silent.
    // Bypassed, they must keep their 7.
    processor->setPlayConfigDetails (2, 4, 48000.0, 256);
    auto buffer = ramps (4, 256);
    const auto input = buffer;
    process (buffer);
    // Compared exactly, since the dry path may not even round a sample. ASSERT stops at the first
    // difference instead of reporting up to 1024 of them.
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
    // The disabled engine still hears the audio, so that it fades out and later in again
    // rather than being cut off and resumed with stale history.
    EXPECT_EQ (fake.processedFrames, std::vector<int> { 256 });
}

TEST_F (ZyrProcessor, ANewProcessorReadsOffAndIsOff)
{
    // The Bypass value starts at 1, so every view shows the module off; so is the audio,
    // whatever filter is loaded before it is switched on.
    processor = std::make_unique<TavikZyrAudioProcessor> (FakeEngine::api());
    processor->initialise();
    EXPECT_TRUE ((bool) processor->getParameterSet()->at (ZyrPosition::bypass)->getValue());
    EXPECT_TRUE (processor->isBypassed());
    setSlot (0, "/f/a.filter", -6.0);
    select (0);
    // Being off does not hold back the load; only the engine's enable and the audio are affected.
    EXPECT_EQ (fake.loads, (std::vector<std::string> { "/f/a.filter" }));
    auto buffer = ramps (2, 64);
    const auto input = buffer;
    process (buffer);
    EXPECT_EQ (fake.enables.back(), 0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
}

TEST_F (ZyrProcessor, SwitchedOffNothingLoadedOrSelectedIsHeard)
{
    setSlot (0, "/f/a.filter", 0.0);
    setSlot (1, "/f/b.filter", -6.0);
    setSlot (2, "-", 0.0);
    select (0);
    // Shows that the filter is heard before the switch, so that the zeros which follow are due to
    // the bypass.
    EXPECT_EQ (enableForABlock(), 1);
    processor->getParameterSet()->at (ZyrPosition::bypass)->setValue (1);
    MessageLoop::runFor (30);
    EXPECT_EQ (enableForABlock(), 0);

    // Whatever the user does while it is off, the engine stays disabled and the audio dry.
    const std::function<void()> actions[] = {
        [&] { processor->getParameterSet()->at (ZyrPosition::preset)->setValue (1); },               // Preset, from a panel or the remote
        [&] { select (0); processor->getParameterSet()->at (ZyrPosition::preset)->setValue (0); },  // a slot's button, as a panel presses it
        [&] { processor->getParameterSet()->at (ZyrParam::path (0))->setValue ("/f/new.filter"); }, // a file for the selected slot
        [&] { processor->getParameterSet()->at (ZyrParam::gain (0))->setValue (-12.0); },           // the selected slot's gain
        [&] { processor->getParameterSet()->at (ZyrPosition::preset)->setValue (2); },               // a slot without a filter
    };
    // The actions run in order on the same processor, and each starts from the slot and files the
    // one before it left.
    for (const auto& act : actions)
    {
        act();
        MessageLoop::runFor (30);
        EXPECT_TRUE (processor->isBypassed());
        auto buffer = ramps (2, 64);
        const auto input = buffer;
        process (buffer);
        EXPECT_EQ (fake.enables.back(), 0);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
    }
    // Loading goes on while it is off: Preset 1 brings b, selecting slot 0 brings a again, and the
    // Preset 0 after it adds nothing because that slot is loaded. The new file loads at once,
    // while the gain change and the filterless slot load nothing.
    EXPECT_EQ (fake.loads, (std::vector<std::string> { "/f/a.filter", "/f/b.filter", "/f/a.filter", "/f/new.filter" }));

    // Switched on with the filterless slot selected, the engine's last filter stays unheard;
    // a slot with a filter is heard again.
    processor->getParameterSet()->at (ZyrPosition::bypass)->setValue (0);
    MessageLoop::runFor (30);
    EXPECT_EQ (enableForABlock(), 0);
    select (0);
    EXPECT_EQ (enableForABlock(), 1);
}

TEST_F (ZyrProcessor, OutputsBeyondTheInputsComeOutSilent)
{
    setSlot (0, "/f/a.filter", 0.0);
    select (0);
    // Channels 2 and 3 have no input behind them, so the 7 they hold stands for leftovers in the
    // host's buffer.
    processor->setPlayConfigDetails (2, 4, 48000.0, 256);
    auto buffer = ramps (4, 256);
    process (buffer);
    for (int ch : { 2, 3 })
        EXPECT_EQ (buffer.getMagnitude (ch, 0, 256), 0.0f);
    // Guards against passing by clearing the whole buffer.
    EXPECT_GT (buffer.getMagnitude (0, 0, 256), 0.0f);
}

TEST_F (ZyrProcessor, StateRoundTripsThroughTheParameterSet)
{
    setSlot (2, "/home/user/Zyr Measure/Filters/living room.filter", -4.5);
    processor->getParameterSet()->at (ZyrPosition::preset)->setValue (2);
    juce::MemoryBlock state;
    processor->getStateInformation (state);

    TavikZyrAudioProcessor other (FakeEngine::api());
    // The second processor is neither initialised nor given a message loop run; the restored
    // values must be readable straight away.
    other.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (other.getParameterSet()->at (ZyrParam::path (2))->toString(), "/home/user/Zyr Measure/Filters/living room.filter");
    EXPECT_EQ ((double) other.getParameterSet()->at (ZyrParam::gain (2))->getValue(), -4.5);
    EXPECT_EQ ((int) other.getParameterSet()->at (ZyrPosition::preset)->getValue(), 2);

    // Wraps a text in a valid header, so that it is judged as XML and not turned away earlier:
    // four characters, a little-endian length that counts the closing zero, then the text with
    // that zero. The 19 characters of the third junk entry give a length of 20 and a block of 28
    // bytes.
    const auto block = [] (const std::string& text)
    {
        juce::MemoryBlock b ("VC2!", 4);
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size() + 1);
        b.append (&length, 4);
        b.append (text.c_str(), text.size() + 1);
        return b;
    };
    // In turn: no header at all, a processing instruction inside text, a character reference that
    // breaks off, 100000 nested tags that are never closed, and a byte that is not valid UTF-8.
    const juce::MemoryBlock junk[] = {
        juce::MemoryBlock ("not a state", 12),
        block ("<ParamSet>x<?p?>y</ParamSet>"),
        block ("<ParamSet><Name>&#x"),
        block (juce::String::repeatedString ("<a>", 100000).toStdString()),
        block ("\xff<ParamSet/>"),
    };
    for (const auto& b : junk)
        other.setStateInformation (b.getData(), (int) b.getSize());
    // Junk must be ignored as a whole: the values restored before it are still in place after all
    // five blocks.
    EXPECT_EQ ((int) other.getParameterSet()->at (ZyrPosition::preset)->getValue(), 2);
    EXPECT_EQ (other.getParameterSet()->at (ZyrParam::path (2))->toString(), "/home/user/Zyr Measure/Filters/living room.filter");
}

TEST (ZyrProcessorWithRealEngine, FiltersWithTheFixtureFilter)
{
    juce::ScopedJuceInitialiser_GUI juce;
    zyrEngineHandle = nullptr;
    TavikZyrAudioProcessor processor;
    processor.initialise();
    // Called before there is an engine, so the rate has to be passed on when the engine is taken.
    // It selects the 48 kHz response that the end of the test compares with.
    processor.prepareToPlay (48000.0, 512);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE (createZyrEngine (&processor));
    const juce::String path = juce::String (VELMOR_SOURCE_DIR) + "/room_correction/engine/fixtures/room.filter";
    processor.getParameterSet()->at (ZyrParam::path (0))->setValue (path);
    processor.getParameterSet()->at (ZyrPosition::bypass)->setValue (0);   // switched on
    // Lets the bypass change arrive; until then the processor is off and the impulse would pass
    // through unfiltered.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    processor.setFilter (0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ (processor.getStatusText(), "");

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    // One sample of 1 followed by zeros, so the filtered output is the impulse response itself.
    // The later comparison holds only while slot 0's gain is 0 dB.
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // The impulse comes back as the 48 kHz response's first taps, at once: no latency.
    dap::FilterSet filter;
    ASSERT_EQ (dap::readFilterFile (path.toRawUTF8(), filter), DAP_OK);
    // The fixture must hold a 48 kHz response with at least 512 taps on both channels, since the
    // pointer is used and the taps are read without further checks.
    const dap::ImpulseResponse& ir = *filter.find (48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), ir.channel (ch)[i], 2e-6f) << ch << " " << i;

    // The test owns the real engine. The exchange empties the global, so a later test finds no
    // handle there, and the processor, which lives until the end of the scope, is then given null
    // in its place.
    dap_destroy (zyrEngineHandle.exchange (nullptr));
    zyrEngineContext = nullptr;
    processor.adoptEngine (nullptr);
}

TEST (ZyrPositions, NumbersBecomePositionsOnlyInsideTheSetAndNameTheirTableRows)
{
    // 11 is the first number past the end, and the two limits cover the extremes of int.
    for (int number : { std::numeric_limits<int>::min(), -1, 11, std::numeric_limits<int>::max() })
        EXPECT_FALSE (ZyrParam::positionOf (number).has_value()) << number;
    for (int number = 0; number < ZyrParam::numValues; ++number)
        EXPECT_EQ (positionNumber (ZyrParam::positionOf (number).value()), number);

    // Slots count from 0 but the row names from 1, so slot 3 belongs to "Filter4Name". A position
    // can also have a row without a name, as sliderMoved does.
    const struct { ZyrPosition position; const char* row; } named[] = {
        { ZyrPosition::bypass, "Bypass" },         { ZyrParam::path (0), "Filter1Name" }, { ZyrParam::path (3), "Filter4Name" },
        { ZyrParam::gain (0), "Filter1Gain" },     { ZyrParam::gain (3), "Filter4Gain" }, { ZyrPosition::preset, "Preset" },
        { ZyrPosition::sliderMoved, "" },
    };
    for (const auto& n : named)
        EXPECT_EQ (rowAt (zyrParameterTable, n.position).name, n.row);

    // A position is a path or a gain but not both, and slotOf finds the slot from either kind.
    for (int slot = 0; slot < ZyrParam::numSlots; ++slot)
    {
        EXPECT_TRUE (ZyrParam::isPath (ZyrParam::path (slot)) && ! ZyrParam::isGain (ZyrParam::path (slot)));
        EXPECT_TRUE (ZyrParam::isGain (ZyrParam::gain (slot)) && ! ZyrParam::isPath (ZyrParam::gain (slot)));
        EXPECT_EQ (ZyrParam::slotOf (ZyrParam::path (slot)), slot);
        EXPECT_EQ (ZyrParam::slotOf (ZyrParam::gain (slot)), slot);
    }

    // The gain factor's Id is no position: it shares its number with slot 4's path.
    EXPECT_EQ (ZyrParam::parameterIdOf (ZyrParam::idNumber (ZyrParameterId::gainFactor)), ZyrParameterId::gainFactor);
    EXPECT_FALSE (ZyrParam::parameterIdOf (positionNumber (ZyrPosition::preset)).has_value());
}
