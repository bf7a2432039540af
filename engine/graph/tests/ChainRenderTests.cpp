/*
 * Renders audio offline through the default chain and compares the result with levels and samples
 * worked out independently. The fixture builds and prepares one stereo chain per test; a test then
 * changes settings through the processors' parameter sets, runs the message loop so that the
 * changes reach the processors, and only then renders. Renders of one chain follow on from each
 * other, so levels are measured in the later part of a render, past the delay and the settling.
 * The last two tests do without the fixture, because they need DefaultChain::build to fail.
 */
#include "GraphTestSupport.h"

#include "Bbdn3AudioProcessor.h"
#include "EqParameterMapping.h"
#include "FakeAppServices.h"
#include "FilterFile.h"
#include "MessageLoop.h"
#include "TavikMeterAudioProcessor.h"
#include "TavikZyrAudioProcessor.h"
#include "WexaMEQAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace GraphTest;
using NodeID = juce::AudioProcessorGraph::NodeID;

// JUCE marks the index-based setParameter as deprecated, and the room correction test calls it on
// a graph node.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    struct DefaultChainTest : ::testing::Test
    {
        // Declared before the chain, so it exists while the modules are made and is destroyed
        // after them.
        FakeAppServices services;
        StereoGraph chain;

        void SetUp() override
        {
            ASSERT_TRUE (DefaultChain::build (chain.document, nullptr));
            chain.prepare();
        }

        // Samples by which the output trails the input. The value is read from the processor, not
        // written here as a number, so the tests follow a change of its delay.
        int latency() const { return chain.node (DefaultChain::noiseReductionNode)->getLatencySamples(); }
    };

    // White noise within a quarter of full scale. The same seed gives the same samples on each
    // run, and one generator fills the left channel and then the right, so the two differ and
    // swapped channels would show.
    juce::AudioBuffer<float> noise (int samples, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-0.25f, 0.25f);
        juce::AudioBuffer<float> buffer (2, samples);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (ch, i, uniform (random));

        return buffer;
    }
}

TEST_F (DefaultChainTest, HasTheSixModulesInOrderAndTenStereoConnections)
{
    ASSERT_EQ (chain.graph.getNumNodes(), 6);
    auto* input = dynamic_cast<juce::AudioProcessorGraph::AudioGraphIOProcessor*> (chain.graph.getNodeForId (NodeID (1))->getProcessor());
    auto* output = dynamic_cast<juce::AudioProcessorGraph::AudioGraphIOProcessor*> (chain.graph.getNodeForId (NodeID (2))->getProcessor());
    ASSERT_TRUE (input != nullptr && input->isInput());
    ASSERT_TRUE (output != nullptr && output->isOutput());
    EXPECT_NE (chain.node (3)->equaliser, nullptr);
    EXPECT_NE (chain.node (4)->noiseReduction, nullptr);
    EXPECT_NE (chain.node (5)->roomCorrection, nullptr);
    EXPECT_NE (chain.node (6)->meter, nullptr);

    // Both the graph's wrapper and the processor inside it must be stereo; a mismatch between them
    // would not show in the wrapper's count alone.
    for (int id = 3; id <= 6; ++id)
    {
        EXPECT_EQ (chain.node (id)->getTotalNumInputChannels(), 2);
        EXPECT_EQ (chain.node (id)->getInnerProcessor()->getTotalNumInputChannels(), 2);
    }

    // The positions are stored from floats: 0.1f widened to double is about 0.1000000015, which is
    // not equal to the double 0.1.
    EXPECT_EQ ((double) chain.graph.getNodeForId (NodeID (1))->properties["y"], (double) 0.1f);
    EXPECT_EQ ((double) chain.graph.getNodeForId (NodeID (5))->properties["x"], (double) -0.2f);

    // The signal order, which is not the id order: noise reduction (4) comes before the equaliser
    // (3). Five links of two channels each make the ten connections.
    const juce::uint32 order[] = { 1, 4, 3, 5, 6, 2 };
    std::vector<juce::AudioProcessorGraph::Connection> expected;
    for (int link = 0; link < 5; ++link)
        for (int channel = 0; channel < 2; ++channel)
            expected.push_back ({ { NodeID (order[link]), channel }, { NodeID (order[link + 1]), channel } });

    auto connections = chain.graph.getConnections();
    // Sorting both lists makes the comparison independent of the order in which the graph hands
    // out its connections.
    std::sort (expected.begin(), expected.end());
    std::sort (connections.begin(), connections.end());
    EXPECT_EQ (connections, expected);

    // The graph's delay is the noise reduction's, the only stage with one.
    EXPECT_EQ (chain.graph.getLatencySamples(), latency());
    EXPECT_GT (latency(), 0);
}

TEST_F (DefaultChainTest, EqualiserBoostRaisesAOneKilohertzSineBySixDecibels)
{
    auto& eq = *chain.node (DefaultChain::equaliserNode)->equaliser;
    eq.getParameterSet()->at (EqParam::freq (0))->setValue (1000.0);
    eq.getParameterSet()->at (EqParam::boost (0))->setValue (6.0);
    MessageLoop::runFor (40);

    const float amplitude = 0.25f;
    const auto output = chain.render (sine (1000.0, amplitude, 96000));

    // Nothing comes out before the noise reduction's delay; then the sine, 6 dB up.
    EXPECT_LT (peak (output, 0, 0, latency() - 64), 1e-4f);

    // Measured over the second half of the 96000 samples. A boost of 6 dB takes the amplitude from
    // 0.25 to about 0.499, and 20 * log10 (0.499 / 0.25) is 6.0.
    for (int channel = 0; channel < 2; ++channel)
    {
        const double gainDb = 20.0 * std::log10 (amplitudeAt (output, channel, 1000.0, 48000, 48000) / amplitude);
        EXPECT_NEAR (gainDb, 6.0, 0.1) << channel;
    }

    // Other frequencies stay where they were.
    const auto low = chain.render (sine (100.0, amplitude, 96000));
    // The tolerance is wider than at 1 kHz, since the skirt of a boost band still reaches a little
    // way into distant frequencies.
    EXPECT_NEAR (20.0 * std::log10 (amplitudeAt (low, 0, 100.0, 48000, 48000) / amplitude), 0.0, 0.3);
}

TEST_F (DefaultChainTest, OutputStageMuteGivesSilence)
{
    auto& meter = *chain.node (DefaultChain::outputStageNode)->meter;
    meter.getParameterSet()->at (MeterPosition::gainBypass)->setValue (1);
    MessageLoop::runFor (40);

    const auto output = chain.render (noise (48000, 1));

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_LT (peak (output, channel, 0, output.getNumSamples()), 1e-6f);

    // Taking the mute off shows that the silence came from the mute and not from a chain that
    // passes nothing. The first half is left out because it contains the noise reduction's delay.
    meter.getParameterSet()->at (MeterPosition::gainBypass)->setValue (0);
    MessageLoop::runFor (40);
    const auto unmuted = chain.render (noise (48000, 2));
    EXPECT_GT (peak (unmuted, 0, 24000, 24000), 0.1f);
}

TEST_F (DefaultChainTest, RoomCorrectionAppliesTheFixtureFilter)
{
    // The noise reduction only delays, the equaliser is flat: what is left is the filter.
    auto* nr = chain.node (DefaultChain::noiseReductionNode);
    // Zero switches this bypass on, while the zero given to the room correction's bypass below
    // switches that one off and lets the filter work.
    nr->setParameter (positionNumber (BbdnPosition::bypass), 0.0f);   // the graph node forwards by index

    auto& zyr = *chain.node (DefaultChain::roomCorrectionNode)->roomCorrection;
    const juce::String path = juce::String (VELMOR_SOURCE_DIR) + "/room_correction/engine/fixtures/room.filter";
    ASSERT_TRUE (createZyrEngine (&zyr));
    zyr.getParameterSet()->at (ZyrParam::path (0))->setValue (path);
    zyr.getParameterSet()->at (ZyrPosition::bypass)->setValue (0);
    // The path and the bypass setting travel through the message loop, so it runs before setFilter
    // selects slot 0, the slot whose path was just set.
    MessageLoop::runFor (40);
    zyr.setFilter (0);
    ASSERT_EQ (zyr.getStatusText(), "");

    dap::FilterSet filter;
    // The test reads the file itself, so the expected output does not depend on what the processor
    // made of it.
    ASSERT_EQ (dap::readFilterFile (path.toRawUTF8(), filter), DAP_OK);
    const auto* ir = filter.find (48000);
    ASSERT_NE (ir, nullptr);

    const int length = 12000;
    const auto input = noise (length, 7);
    const auto output = chain.render (input);
    const int delay = latency();

    for (int channel = 0; channel < 2; ++channel)
    {
        const float* x = input.getReadPointer (channel);
        const float* h = ir->channel (channel);
        double worst = 0.0;

        // Every seventh sample is enough and keeps the direct convolution cheap: 1715 positions
        // instead of 12000.
        for (int n = 0; n < length; n += 7)
        {
            double expected = 0.0;
            // Sums h[k] * x[n - delay - k] over the input that has arrived. With a delay of 100, n
            // = 105 takes k from 0 to 5; for n below the delay the loop does not run, so silence
            // is expected there.
            for (int k = 0; k < ir->taps && k <= n - delay; ++k)
                expected += (double) h[k] * x[n - delay - k];

            worst = std::max (worst, std::abs (expected - output.getSample (channel, n)));
        }

        EXPECT_LT (worst, 2e-5) << channel;
    }

    // The engine is held in globals that outlive the fixture, so the test takes it down itself.
    // The exchange empties the handle before dap_destroy runs, so the global never points at a
    // destroyed engine.
    dap_destroy (zyrEngineHandle.exchange (nullptr));
    zyrEngineContext = nullptr;
    zyr.adoptEngine (nullptr);
}

TEST (DefaultChain, GraphWithoutChannelsGetsNodesButNoConnections)
{
    FakeAppServices services;
    Formats formats;
    FilterGraph document (formats.manager);

    // This graph was given no channel layout. The build then returns false for want of
    // connections, but keeps its nodes and raises no alert.
    EXPECT_FALSE (DefaultChain::build (document, nullptr));
    EXPECT_EQ (document.graph.getNumNodes(), 6);
    EXPECT_TRUE (document.graph.getConnections().empty());
    EXPECT_TRUE (services.fakeDialogs.alerts.empty());
}

TEST (DefaultChain, NodeThatCannotBeMadeIsReportedAndTheRestIsBuilt)
{
    FakeAppServices services;
    // The plug-in format keeps a reference to this table, not a copy, so the table has to outlive
    // the chain; being static, it does.
    static ZyrEngineApi failing = dapEngineApi();
    failing.allocate = [] (size_t, size_t) -> void* { return nullptr; };
    StereoGraph chain (failing);

    EXPECT_FALSE (DefaultChain::build (chain.document, nullptr));
    EXPECT_EQ (chain.graph.getNumNodes(), 5);
    EXPECT_EQ (chain.graph.getNodeForId (NodeID (5)), nullptr);
    EXPECT_NE (chain.node (6)->meter, nullptr);   // the output stage keeps its id
    ASSERT_EQ (services.fakeDialogs.alerts.size(), 1u);
    EXPECT_EQ (services.fakeDialogs.alerts[0].title, "Couldn't create filter");
    EXPECT_EQ (services.fakeDialogs.alerts[0].message, "This plug-in failed to load correctly");
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
