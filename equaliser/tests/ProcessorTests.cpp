/*
 * Exercises the equaliser processor from outside: a test assigns a live value, lets the message
 * loop turn, and then reads either the processor's state or the log of index and value pairs that
 * reached its cores. A recording factory gives the processor cores that write into a log shared
 * with the test. Where writes are checked, the log is cleared just before the step under test, so
 * that earlier traffic does not count. The last test needs no processor and checks the numbering
 * of positions against the parameter table.
 */
#include "EqTestSupport.h"

#include "EqParameterMapping.h"
#include "MessageLoop.h"
#include "ParameterTables.h"
#include "TavikEQ.h"

#include <cmath>
#include <limits>

using namespace EqTest;

namespace
{
// Members are built from top to bottom and destroyed the other way round, so home, services and
// log exist before the processor and outlive it. Anything the processor depends on belongs above
// it.
class ProcessorTest : public ::testing::Test
{
protected:
    ScopedHome home;
    FakeAppServices services;
    std::shared_ptr<CoreLog> log = std::make_shared<CoreLog>();
    std::unique_ptr<WexaMEQAudioProcessor> processor = std::make_unique<WexaMEQAudioProcessor> (recordingFactory (log));

    // Assigns a live value and waits until the processor has heard it.
    void assign (EqPosition position, const juce::var& v)
    {
        live (*processor, position) = v;
        // Changes reach the processor through the message loop; a check made without this turn
        // could still see the old state.
        MessageLoop::runFor (60);
    }
};

// One parameter change and the write it should cause in every core. The id is the parameter's
// number in the set, coreIndex its place in a core's own numbering, and coreValue is ignored when
// coreIndex is -1.
struct MappingCase
{
    int id;
    double value;
    int coreIndex;     // -1: nothing reaches the cores
    float coreValue;
};
}

TEST_F (ProcessorTest, MapsEachBandParameterOntoEveryCore)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows fit one layout: a core index is 8 for each earlier band plus 1 for filter, 2 for
    // frequency, 3 for boost, 4 for Q or 5 for order. Freq2 gives 8 + 2 = 10 and Filter4 gives 24
    // + 1 = 25. The rows share one processor, so the second row for id 13 starts from NaN and
    // shows that the band recovers.
    const MappingCase cases[] = {
        { 1, 3.0, 5, 3.0f },            // Order1
        { 7, 500.0, 10, 500.0f },       // Freq2
        { 8, 12.0, 11, 9.0f },          // Boost2 limited to +9
        { 8, -20.0, 11, -9.0f },        // ... and -9
        { 13, nan, 19, 9.0f },          // a NaN boost becomes +9
        { 13, 2.5, 19, 2.5f },
        { 19, 2.5, 28, 2.5f },          // Q4
        { 20, 7.0, 25, 7.0f },          // Filter4
        { 12, nan, -1, 0.0f },          // a NaN frequency is not passed on
        { 0, 1.0, -1, 0.0f },           // Mute
        { 23, 1.0, -1, 0.0f },          // PresetUpdate
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("id " + std::to_string (c.id) + " value " + std::to_string (c.value));
        log->clear();
        int changes = 0;
        // Lives for one row only, so it is removed at the end of the loop body; the processor
        // would otherwise keep a pointer to a dead listener.
        struct Counter : juce::ChangeListener
        {
            int& n;
            explicit Counter (int& c) : n (c) {}
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
        } counter (changes);
        processor->addChangeListener (&counter);

        const auto position = EqParam::positionOf (c.id);
        ASSERT_TRUE (position.has_value());
        assign (*position, c.value);

        const auto writes = log->take();
        if (c.coreIndex < 0)
        {
            EXPECT_TRUE (writes.empty());
        }
        else
        {
            // One write per core and no more: changing one parameter must not resend the rest of
            // its band.
            ASSERT_EQ (writes.size(), (size_t) processor->getNumCores());
            for (const auto& w : writes)
            {
                EXPECT_EQ (w.first, c.coreIndex);
                EXPECT_EQ (w.second, c.coreValue);
            }
        }
        // At least one rather than exactly one, because juce::ChangeBroadcaster merges messages
        // sent before the first is delivered. The rows with index -1 expect it too: listeners hear
        // of a change even when the cores do not.
        EXPECT_GE (changes, 1);
        processor->removeChangeListener (&counter);
    }
}

TEST_F (ProcessorTest, NewCoresAlwaysTakeTheLiveBands)
{
    // No preset is current (as after a settings restore): the cores must still run what the
    // live set says, not their starting settings.
    assign (EqParam::freq (1), 500.0);
    // Six channels in and out should give six cores. The log is cleared after this call, so it
    // holds only what prepareToPlay writes, and the 500 assigned earlier can get there only
    // through the live set.
    processor->setPlayConfigDetails (6, 6, 48000.0, 512);
    log->clear();
    processor->prepareToPlay (48000.0, 512);

    EXPECT_EQ (processor->getNumCores(), 6);
    const auto writes = log->take();
    // Returns the last value written to one core index and checks that there were six writes, one
    // for each core. With no write it returns NaN, which equals nothing, so the caller's
    // comparison fails as well.
    auto lastFor = [&writes] (int index)
    {
        float last = std::numeric_limits<float>::quiet_NaN();
        int count = 0;
        for (const auto& w : writes)
            if (w.first == index) { last = w.second; ++count; }
        EXPECT_EQ (count, 6) << "core index " << index;
        return last;
    };
    EXPECT_EQ (lastFor (10), 500.0f);     // Freq2 as assigned
    EXPECT_EQ (lastFor (2), 20.0f);       // Freq1 from the table
    EXPECT_EQ (lastFor (25), 5.0f);       // Filter4 is a Hi Shelf in the table
    EXPECT_EQ (lastFor (1), 1.0f);
    EXPECT_EQ (processor->getCurrentPreset(), -1);

    // Without inputs the count must still come out as 2, and going down from six cores has to work
    // as well as going up.
    processor->setPlayConfigDetails (0, 2, 48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor->getNumCores(), 2);
}

TEST_F (ProcessorTest, TheRealCoresFollowTheLiveSet)
{
    // Built without the recording factory, so the processor makes its own cores and the band is
    // read back from them.
    WexaMEQAudioProcessor real;
    real.prepareToPlay (48000.0, 256);
    live (real, EqParam::freq (1)) = 700.0;
    live (real, EqParam::boost (1)) = 15.0;
    MessageLoop::runFor (60);
    // One turn of the loop covers both assignments. The boost of 15 comes back limited to 9, and
    // the type was never assigned here, so it shows what the processor started with.
    const auto band = real.getBandParams (1);
    EXPECT_EQ (band.frequency, 700.0f);
    EXPECT_EQ (band.gainDb, 9.0f);
    EXPECT_EQ (band.sampleRate, 48000.0f);
    EXPECT_EQ (band.type, 1);
}

TEST_F (ProcessorTest, PresetValueSelectsOnlyValidPresets)
{
    home.useResources (juce::File (VELMOR_SOURCE_DIR).getChildFile ("resources"));
    processor->loadFactoryPresets();
    ASSERT_EQ (processor->getPresets().size(), 16);
    // The maximum is the number of presets, one more than the last valid index: 16 lies inside the
    // live range but selects nothing, which is why it is among the invalid values below.
    EXPECT_EQ (live (*processor, EqPosition::preset).maximum, 16.0);

    assign (EqPosition::preset, 3);
    EXPECT_EQ (processor->getCurrentPreset(), 3);
    for (int invalid : { -1, 16, 1000 })
    {
        assign (EqPosition::preset, invalid);
        EXPECT_EQ (processor->getCurrentPreset(), 3);
    }
    // Selecting loads nothing by itself.
    EXPECT_EQ ((double) live (*processor, EqParam::freq (0)).getValue(), 20.0);
}

TEST_F (ProcessorTest, LoadPresetKeepsOnOffStateAndLiveRanges)
{
    processor->loadFactoryPresets();
    ASSERT_GE (processor->getPresets().size(), 3);
    assign (EqPosition::bypass, 1);

    processor->loadPreset (2);
    MessageLoop::runFor (60);

    const auto& preset = *processor->getPresets()[2];
    for (auto position : EqParam::bandPositions)
        EXPECT_EQ (live (*processor, position).getValue(), preset.at (position)->getValue()) << positionNumber (position);
    EXPECT_EQ (processor->getParameterSet()->name, preset.name);
    EXPECT_TRUE ((bool) live (*processor, EqPosition::bypass).getValue());
    EXPECT_TRUE (processor->isBypassed());
    // Besides the band values, loading writes its own index into Preset and sets PresetUpdate to
    // 1. Bypass, set before the load, has to survive it.
    EXPECT_EQ ((int) live (*processor, EqPosition::preset).getValue(), 2);
    EXPECT_EQ ((int) live (*processor, EqPosition::presetUpdate).getValue(), 1);
    EXPECT_EQ (processor->getCurrentPreset(), 2);

    // Presets read from files carry no ranges; the live values keep the table's.
    EXPECT_EQ (live (*processor, EqParam::freq (0)).minimum, 15.0);
    EXPECT_EQ (live (*processor, EqParam::freq (0)).maximum, 22000.0);
    EXPECT_EQ (live (*processor, EqParam::boost (0)).defaultValue, 0.0);
    EXPECT_EQ (live (*processor, EqParam::q (0)).maximum, 100.0);
    EXPECT_EQ (live (*processor, EqPosition::preset).maximum, (double) processor->getPresets().size());
    EXPECT_EQ (processor->getParameterSet()->processorName, "Tavik EQ");

    // One below the first index and one past the last; both must leave the earlier choice of 2 in
    // place.
    for (int invalid : { -1, processor->getPresets().size() })
    {
        processor->loadPreset (invalid);
        EXPECT_EQ ((int) live (*processor, EqPosition::preset).getValue(), 2);
    }
}

TEST_F (ProcessorTest, StateTravelsIntoASecondProcessor)
{
    assign (EqParam::freq (1), 333.0);
    assign (EqParam::filter (3), 8);
    assign (EqPosition::bypass, 1);
    // The ampersand has to be escaped in the XML text and come back unchanged on the other side.
    processor->getParameterSet()->name = "Mine & Yours";

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    // The block opens with a four-byte tag and a four-byte count, so a size above 9 means that
    // text follows them.
    ASSERT_GT (state.getSize(), 9u);
    EXPECT_EQ (std::memcmp (state.getData(), "VC2!", 4), 0);

    // It has a log of its own, so the state block is the only link between the two processors.
    WexaMEQAudioProcessor second (recordingFactory (std::make_shared<CoreLog>()));
    second.setStateInformation (state.getData(), (int) state.getSize());
    MessageLoop::runFor (60);
    EXPECT_EQ (varsOf (*second.getParameterSet()), varsOf (*processor->getParameterSet()));
    EXPECT_EQ (second.getParameterSet()->name, "Mine & Yours");
    EXPECT_TRUE (second.isBypassed());
}

TEST_F (ProcessorTest, BadStateBlocksChangeNothing)
{
    // Builds a state block by hand: tag, little-endian 32-bit count, then the text. The count is a
    // separate argument so that it can disagree with the text.
    auto block = [] (const char* magic, juce::uint32 count, const std::string& text)
    {
        juce::MemoryBlock b;
        b.append (magic, 4);
        const auto le = juce::ByteOrder::swapIfBigEndian (count);
        b.append (&le, 4);
        b.append (text.data(), text.size());
        return b;
    };
    const auto good = presetText ("Restored", 250.0).toStdString();
    const std::string noValues = "<ParamSet><Name>Empty</Name><Category>X</Category></ParamSet>";
    // The literal must match what presetText writes, character for character. If it did not,
    // replace would change nothing, the block would be a good one and the loop below would fail.
    const auto fewer = juce::String (good).replace ("<ParamValue><Id>23</Id><NameLong>PresetUpdate</NameLong><NameShort>PresetUpdate</NameShort><Value>0</Value><Type>int</Type></ParamValue>", "").toStdString();
    const auto size = [] (const std::string& s) { return (juce::uint32) s.size(); };
    // Each block breaks one thing: the tag, the count, the set of values or the XML itself. The
    // count 0xFFFFFFF0 turns into -16 if it is read as a signed int. The counts 12, 28 and 200 are
    // the exact text lengths (194 + 6 = 200), so those blocks fail on content alone. The last one
    // nests 100000 elements, which would exhaust the stack of a parser that recurses without a
    // limit.
    const juce::MemoryBlock blocks[] = {
        juce::MemoryBlock ("VC2!\x05\0\0\0", 8),     // nothing after the header
        block ("VC3!", size (good), good),
        block ("VC2!", 0, good),
        block ("VC2!", size (noValues), noValues),
        block ("VC2!", size (fewer), fewer),
        block ("VC2!", 0xFFFFFFF0u, good),
        block ("VC2!", 12, "\xff\xfe<ParamSet>"),
        block ("VC2!", 28, "<ParamSet>x<?p?>y</ParamSet>"),
        block ("VC2!", 200, good.substr (0, 194) + "<a>&#x"),
        block ("VC2!", 300000, juce::String::repeatedString ("<a>", 100000).toStdString()),
    };

    const auto before = varsOf (*processor->getParameterSet());
    for (const auto& b : blocks)
    {
        processor->setStateInformation (b.getData(), (int) b.getSize());
        MessageLoop::runFor (10);
        EXPECT_EQ (varsOf (*processor->getParameterSet()), before);
        // Name and category start out empty, so a block applied halfway, such as the one named
        // "Empty", would show here.
        EXPECT_TRUE (processor->getParameterSet()->name.isEmpty());
        EXPECT_TRUE (processor->getParameterSet()->category.isEmpty());
    }

    // The same text with a sound header is taken.
    const auto ok = block ("VC2!", size (good), good);
    // The loop does not turn before the checks: the live values must be in place when
    // setStateInformation returns.
    processor->setStateInformation (ok.getData(), (int) ok.getSize());
    EXPECT_EQ ((double) live (*processor, EqParam::freq (0)).getValue(), 250.0);
    EXPECT_EQ (processor->getParameterSet()->name, "Restored");
}

TEST_F (ProcessorTest, NonFiniteOutputSilencesBypassesAndReloadsThePreset)
{
    processor->loadFactoryPresets();
    ASSERT_GE (processor->getPresets().size(), 5);
    processor->prepareToPlay (48000.0, 64);
    processor->loadPreset (4);
    MessageLoop::runFor (60);
    assign (EqParam::freq (1), 9999.0);   // an edit on top of the preset, lost by the reload

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (c, i, 0.25f);

    log->emitNaN = true;
    const int resetsBefore = log->resets;
    processor->processBlock (buffer, midi);
    log->emitNaN = false;

    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    // NaN compares unequal to zero, so this loop catches any that is left in the buffer.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (c, i), 0.0f);
    EXPECT_EQ (log->resets - resetsBefore, 2);
    // processBlock takes up the bypass at once, while the live Bypass value follows later from the
    // message loop. That is why this check stands before the loop turns and the one on the live
    // value after it.
    EXPECT_TRUE (processor->isBypassed());

    // The next block passes untouched.
    buffer.applyGain (0.0f);
    buffer.setSample (0, 0, 0.5f);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 0), 0.5f);

    // The message thread finishes the recovery: Bypass on, the preset loaded again.
    log->clear();
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return (bool) live (*processor, EqPosition::bypass).getValue(); }));
    MessageLoop::runFor (60);
    const auto& preset = *processor->getPresets()[4];
    EXPECT_EQ (live (*processor, EqParam::freq (1)).getValue(), preset.at (EqParam::freq (1))->getValue());
    EXPECT_EQ ((int) live (*processor, EqPosition::preset).getValue(), 4);
    EXPECT_EQ ((int) live (*processor, EqPosition::presetUpdate).getValue(), 1);

    // ... and the cores run the live bands again.
    const auto writes = log->take();
    // Looks for a write to index 10, Freq2, with the preset's value. The value goes from var to
    // double to float, so that it is rounded to the same float the cores receive.
    bool freq2 = false;
    for (const auto& w : writes)
        freq2 = freq2 || (w.first == 10 && w.second == (float) (double) preset.at (EqParam::freq (1))->getValue());
    EXPECT_TRUE (freq2);
}

TEST_F (ProcessorTest, FixedAnswers)
{
    EXPECT_EQ (processor->getName(), "Tavik EQ");
    EXPECT_EQ (processor->getInputChannelName (0), "1");
    // Mute, five parameters for each of four bands, and Preset, Bypass and PresetUpdate: 1 + 20 +
    // 3 = 24.
    EXPECT_EQ (processor->getNumParameters(), 24);
    EXPECT_EQ (processor->getParameterText (2), "");
    EXPECT_EQ (processor->getParameterName (2), "Freq1");
    EXPECT_EQ (WexaMEQAudioProcessor::getFilterTypeName (0), "None");
    EXPECT_EQ (WexaMEQAudioProcessor::getFilterTypeName (12), "No DC Deemph");
    EXPECT_EQ (WexaMEQAudioProcessor::getFilterTypeName (14), "DE RIAA");
    EXPECT_EQ (WexaMEQAudioProcessor::getFilterTypeName (15), "");
    EXPECT_EQ (WexaMEQAudioProcessor::getFilterTypeName (-1), "");
}

TEST (EqPositions, NumbersBecomePositionsOnlyInsideTheSetAndNameTheirTableRows)
{
    // Both sides of each end, 0 and 23, plus the extreme ints, which would show a range check that
    // wraps or narrows the number.
    const struct { int number; bool inSet; } numbers[] = {
        { std::numeric_limits<int>::min(), false }, { -1, false }, { 0, true }, { 20, true },
        { 23, true }, { 24, false }, { std::numeric_limits<int>::max(), false },
    };
    for (const auto& n : numbers)
    {
        const auto position = EqParam::positionOf (n.number);
        ASSERT_EQ (position.has_value(), n.inSet) << n.number;
        if (position)
            EXPECT_EQ (positionNumber (*position), n.number);
    }

    const struct { EqPosition position; const char* row; } named[] = {
        { EqPosition::mute, "Mute" },       { EqParam::order (0), "Order1" }, { EqParam::freq (1), "Freq2" },
        { EqParam::boost (2), "Boost3" },   { EqParam::q (3), "Q4" },         { EqParam::filter (3), "Filter4" },
        { EqPosition::preset, "Preset" },   { EqPosition::bypass, "Bypass" }, { EqPosition::presetUpdate, "PresetUpdate" },
    };
    for (const auto& n : named)
        EXPECT_EQ (rowAt (eqParameterTable, n.position).name, n.row);

    // Numbers and positions must convert both ways without loss, and each table row must carry the
    // index of the place it stands in, since rows are looked up by position.
    for (auto position : EqParam::everyPosition)
    {
        EXPECT_EQ (EqParam::positionOf (positionNumber (position)), position);
        EXPECT_EQ (rowAt (eqParameterTable, position).index, positionNumber (position));
    }
    EXPECT_EQ (EqParam::bandPositions.front(), EqParam::order (0));
    EXPECT_EQ (EqParam::bandPositions.back(), EqParam::filter (EqParam::numBands - 1));
}
