// The default chain on the "PulseAudio" device type, end to end through a private sound
// server: a tone played into "TavikStream" with pacat, the chain between the device's
// input and output, the stand-in real output recorded with parec.
#include "GraphTestSupport.h"

#include "BandFilterDesign.h"
#include "Bbdn3AudioProcessor.h"
#include "EqParameterMapping.h"
#include "FakeAppServices.h"
#include "MessageLoop.h"
#include "PrivateSoundServer.h"
#include "TavikMeterAudioProcessor.h"
#include "TestSoundServer.h"
#include "ToneAnalysis.h"
#include "ToneThroughDevice.h"
#include "WexaMEQAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    PrivateSoundServer* const& server = TestSoundServer::forAllTests();

    // Listens to the chain's input and keeps the loudest sample it has seen.
    class InputProbe final : public juce::AudioProcessor
    {
    public:
        InputProbe()
            : juce::AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                                     .withOutput ("Output", juce::AudioChannelSet::stereo()))
        {
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            auto loudest = buffer.getMagnitude (0, buffer.getNumSamples());
            if (loudest > peak.load (std::memory_order_relaxed))
                peak.store (loudest, std::memory_order_relaxed);
            buffer.clear();
        }

        const juce::String getName() const override { return "Input probe"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        std::atomic<float> peak { 0.0f };
    };

    constexpr float toneAmplitude = 0.25f;

    struct ChainOnPulseTest : ::testing::Test
    {
        FakeAppServices services;
        GraphTest::StereoGraph chain;

        void SetUp() override
        {
            ASSERT_TRUE (server != nullptr && server->isRunning()) << (server != nullptr ? server->getLog() : "");
            ASSERT_TRUE (DefaultChain::build (chain.document, nullptr));

            // The noise reduction adapts to what it hears; bypassed, it only delays.
            chain.node (DefaultChain::noiseReductionNode)->noiseReduction->getParamSet()->bypassValue = false;
            MessageLoop::runFor (40);
        }

        // 1 kHz on both channels, 1.5 s.
        ToneThroughDevice::Result playTone()
        {
            return ToneThroughDevice::play (server->getDirectory(), chain.graph,
                                            ToneAnalysis::makeStereoTone (48000.0, 1.5, 1000.0, toneAmplitude, 1000.0, toneAmplitude));
        }
    };
}

// The same tone through a flat chain and through one with a +6 dB presence band at 1 kHz,
// both measured alike: whatever else the chain and the sound server do cancels.
TEST_F (ChainOnPulseTest, EqualiserBoostReachesTheRealOutput)
{
    auto flat = playTone();
    ASSERT_EQ (flat.error, "");

    auto& eq = *chain.node (DefaultChain::equaliserNode)->equaliser->getParameterSet();
    eq.at (EqParam::filter (0))->setValue ((int) bandPresence);
    eq.at (EqParam::order (0))->setValue (1);
    eq.at (EqParam::freq (0))->setValue (1000.0);
    eq.at (EqParam::boost (0))->setValue (6.0);
    MessageLoop::runFor (40);

    auto boosted = playTone();
    ASSERT_EQ (boosted.error, "");

    for (int channel = 0; channel < 2; ++channel)
    {
        auto before = ToneAnalysis::cleanestFit (flat.recording, channel, 1000.0);
        auto after = ToneAnalysis::cleanestFit (boosted.recording, channel, 1000.0);

        EXPECT_NEAR (ToneAnalysis::toDb (before.amplitude / toneAmplitude), 0.0, 0.1) << channel << ": a flat chain leaves the level alone";
        EXPECT_NEAR (ToneAnalysis::toDb (after.amplitude / before.amplitude), 6.0, 0.2) << channel;
        EXPECT_LT (before.residualDb, -40.0) << channel << ": nothing but the tone";
        EXPECT_LT (after.residualDb, -40.0) << channel;
    }
}

TEST_F (ChainOnPulseTest, OutputStageMuteGivesSilence)
{
    auto probe = chain.graph.addNode (std::make_unique<InputProbe>());
    ASSERT_NE (probe, nullptr);
    for (int channel = 0; channel < 2; ++channel)
        ASSERT_TRUE (chain.graph.addConnection ({ { juce::AudioProcessorGraph::NodeID (DefaultChain::audioInputNode), channel },
                                                  { probe->nodeID, channel } }));

    auto& outputStage = *chain.node (DefaultChain::outputStageNode)->meter;
    outputStage.getParameterSet()->at (MeterPosition::gainBypass)->setValue (1);
    // The setting reaches the processor through the message loop.
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return outputStage.isMuted(); })) << "the output stage took the mute";

    auto muted = playTone();
    ASSERT_EQ (muted.error, "");

    auto& input = dynamic_cast<InputProbe&> (*probe->getProcessor());
    EXPECT_GT (input.peak.load(), 0.2f) << "the tone reached the chain";
    ASSERT_GT (muted.recording.size(), (size_t) 2 * 48000) << "the output was recorded";

    float loudest = 0.0f;
    for (auto sample : muted.recording)
        loudest = std::max (loudest, std::abs (sample));
    EXPECT_LT (loudest, 1e-4f);
}
