/*
 * These tests create graph nodes through the registered formats and check how a
 * TavikAudioGraphProcessor stands in for the processor it wraps. A description chosen by type
 * number goes through FilterGraph::createPluginInstance and comes back as a node, whose processor
 * sits in the member that matches its type. The tests then follow names, parameters, state,
 * channel layout and preparation from the node to that processor, and cover the types that have
 * none. The last test looks processors up by node id in a complete default chain.
 */
#include "GraphTestSupport.h"

#include "Bbdn3AudioProcessor.h"
#include "FakeAppServices.h"
#include "TavikMeterAudioProcessor.h"
#include "TavikZyrAudioProcessor.h"
#include "WexaMEQAudioProcessor.h"

#include <gtest/gtest.h>

using namespace GraphTest;
using Type = TavikAudioGraphProcessor::ProcessorType;

// The nodes are queried through JUCE's older parameter calls, such as getNumParameters and
// getParameterName, which are marked deprecated; the warning stays off until the matching macro at
// the end.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    // The error text is dropped here, so a failure shows only as a null result. Tests that check
    // the message call FilterGraph::createPluginInstance themselves.
    std::unique_ptr<juce::AudioPluginInstance> create (const Formats& formats, const juce::PluginDescription& description)
    {
        juce::String error;
        return FilterGraph::createPluginInstance (formats.manager, description, sampleRate, blockSize, error);
    }

    // A failed creation stays null through the cast, so callers can compare the result with
    // nullptr.
    std::unique_ptr<TavikAudioGraphProcessor> createNode (const Formats& formats, int type)
    {
        auto instance = create (formats, formats.modules->descriptionFor (type));
        return std::unique_ptr<TavikAudioGraphProcessor> (dynamic_cast<TavikAudioGraphProcessor*> (instance.release()));
    }
}

TEST (GraphFormats, DescribeEveryTypeAsAStereoInternalDevice)
{
    Formats formats;
    const std::pair<int, const char*> types[] = { { Type::filePlayerType, "File Player" }, { Type::noiseReductionType, "Noise Reduction" },
                                                  { Type::compressorType, "Compressor" }, { Type::equaliserType, "Tavik EQ" },
                                                  { Type::meterType, "Meters" }, { Type::roomCorrectionType, "Zyr" } };

    for (const auto& [type, name] : types)
    {
        SCOPED_TRACE (name);
        const auto& d = formats.modules->descriptionFor (type);
        EXPECT_EQ (d.name, name);
        EXPECT_EQ (d.pluginFormatName, "Internal");
        EXPECT_EQ (d.category, "I/O devices");
        EXPECT_EQ (d.manufacturerName, "Tavik Studio");
        EXPECT_EQ (d.version, "0.9");
        EXPECT_FALSE (d.isInstrument);
        EXPECT_EQ (d.numInputChannels, 2);
        EXPECT_EQ (d.numOutputChannels, 2);

        // JUCE's string hash: h = 31 h + c over the code points, wrapping at 32 bits.
        juce::uint32 h = 0;
        // For Zyr the steps are 90, then 31 * 90 + 121 = 2911, then 31 * 2911 + 114 = 90355. The
        // names are plain ASCII, so each char is one code point. The unsigned type makes the wrap
        // well defined for the longer names.
        for (const char* c = name; *c != 0; ++c)
            h = 31 * h + (juce::uint32) *c;
        EXPECT_EQ (d.uniqueId, (int) h);
    }

    EXPECT_EQ (formats.io->audioInputDescription.name, "Audio Input");
    EXPECT_EQ (formats.io->audioOutputDescription.name, "Audio Output");
    EXPECT_EQ (formats.modules->descriptionFor (9).name, "");
}

TEST (GraphFormats, OurLookupFindsTheFormatThatMakesTheNode)
{
    Formats formats;
    juce::String error;

    // JUCE's own manager stops at formats that claim the description's file, which ours never do.
    EXPECT_EQ (formats.manager.createPluginInstance (formats.modules->descriptionFor (Type::equaliserType), sampleRate, blockSize, error), nullptr);

    auto input = create (formats, formats.io->audioInputDescription);
    auto output = create (formats, formats.io->audioOutputDescription);
    // These assertions end the test on a null or differently typed instance, which the
    // static_casts below rely on.
    ASSERT_NE (dynamic_cast<juce::AudioProcessorGraph::AudioGraphIOProcessor*> (input.get()), nullptr);
    ASSERT_NE (dynamic_cast<juce::AudioProcessorGraph::AudioGraphIOProcessor*> (output.get()), nullptr);
    EXPECT_TRUE (static_cast<juce::AudioProcessorGraph::AudioGraphIOProcessor*> (input.get())->isInput());
    EXPECT_TRUE (static_cast<juce::AudioProcessorGraph::AudioGraphIOProcessor*> (output.get())->isOutput());

    // The six types are numbered 0 to 5 without a gap. The number is added to the failure message
    // because the loop would otherwise hide which type failed.
    for (int type = 0; type <= 5; ++type)
    {
        auto node = createNode (formats, type);
        ASSERT_NE (node, nullptr) << type;
        EXPECT_EQ (node->processorType, type);
    }

    auto eq = createNode (formats, Type::equaliserType);
    // A node fills only the member that belongs to its type, so the equaliser node has no noise
    // reduction.
    EXPECT_NE (eq->equaliser, nullptr);
    EXPECT_EQ (eq->noiseReduction, nullptr);
    EXPECT_NE (createNode (formats, Type::noiseReductionType)->noiseReduction, nullptr);
    EXPECT_NE (createNode (formats, Type::meterType)->meter, nullptr);
    EXPECT_NE (createNode (formats, Type::roomCorrectionType)->roomCorrection, nullptr);

    // Here a matching format exists but does not make anything called Reverb, so the load itself
    // fails. The later case with a changed format name finds no format at all and gets a different
    // message.
    juce::PluginDescription unknown = formats.io->audioInputDescription;
    unknown.name = "Reverb";
    EXPECT_EQ (FilterGraph::createPluginInstance (formats.manager, unknown, sampleRate, blockSize, error), nullptr);
    EXPECT_EQ (error, "This plug-in failed to load correctly");

    unknown = formats.modules->descriptionFor (Type::equaliserType);
    unknown.pluginFormatName = "VST3";
    EXPECT_EQ (FilterGraph::createPluginInstance (formats.manager, unknown, sampleRate, blockSize, error), nullptr);
    EXPECT_EQ (error, "No compatible plug-in format exists for this plug-in");
}

TEST (GraphNode, TypesWithoutAProcessorPassAudioAndAnswerNeutrally)
{
    Formats formats;

    for (int type : { (int) Type::filePlayerType, (int) Type::compressorType })
    {
        auto node = createNode (formats, type);
        ASSERT_NE (node, nullptr);
        EXPECT_EQ (node->getInnerProcessor(), nullptr);
        EXPECT_EQ (node->getNumParameters(), 0);
        EXPECT_EQ (node->getNumPrograms(), 0);
        EXPECT_EQ (node->getParameterName (0), "");
        EXPECT_FALSE (node->isInputChannelStereoPair (0));
        EXPECT_FALSE (node->silenceInProducesSilenceOut());
        EXPECT_EQ (node->getTailLengthSeconds(), 0.0);
        // The node claims to have an editor even when it cannot make one, so a caller has to check
        // the pointer from createEditor and not rely on hasEditor.
        EXPECT_TRUE (node->hasEditor());
        EXPECT_EQ (node->createEditor(), nullptr);

        // The block starts with content so that a node which cleared or replaced it would be
        // noticed.
        juce::MemoryBlock state ("abc", 3);
        node->getStateInformation (state);
        EXPECT_EQ (state.toString(), "abc");

        auto buffer = sine (1000.0, 0.5f, 256);
        // processBlock works in place, so the comparison needs its own copy of the signal.
        const juce::AudioBuffer<float> before (buffer);
        juce::MidiBuffer midi;
        node->prepareToPlay (sampleRate, 256);
        node->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), before.getSample (ch, i));
    }
}

TEST (GraphNode, ForwardsToItsProcessorAsItsTypeSays)
{
    Formats formats;
    auto eq = createNode (formats, Type::equaliserType);
    auto nr = createNode (formats, Type::noiseReductionType);
    auto zyr = createNode (formats, Type::roomCorrectionType);
    auto meter = createNode (formats, Type::meterType);

    EXPECT_EQ (eq->getName(), "Tavik EQ");
    EXPECT_EQ (eq->getInputChannelName (0), "Output 1");
    EXPECT_EQ (eq->getInputChannelName (1), "Output 2");
    // The output name depends on the node's type and not on the channel: index 7, far beyond
    // stereo, gives the same name as index 0. Input names do count channels, starting from 1.
    EXPECT_EQ (eq->getOutputChannelName (0), "EQ");
    EXPECT_EQ (eq->getOutputChannelName (7), "EQ");
    EXPECT_EQ (meter->getOutputChannelName (0), "Meter");
    EXPECT_EQ (nr->getOutputChannelName (1), "Noise Reduction");
    EXPECT_EQ (zyr->getInputChannelName (0), "");
    EXPECT_EQ (zyr->getOutputChannelName (0), "");

    EXPECT_EQ (eq->getNumParameters(), eq->equaliser->getNumParameters());
    EXPECT_EQ (nr->getNumParameters(), 15);
    EXPECT_EQ (zyr->getNumParameters(), zyr->roomCorrection->getNumParameters());
    EXPECT_EQ (nr->getNumPrograms(), 4);
    EXPECT_TRUE (eq->isInputChannelStereoPair (0));
    EXPECT_FALSE (zyr->isInputChannelStereoPair (0));   // the room correction is not asked
    EXPECT_EQ (nr->getTailLengthSeconds(), 0.0);

    // State goes through unchanged: the node's block is the processor's.
    juce::MemoryBlock fromNode, fromProcessor;
    eq->getStateInformation (fromNode);
    eq->equaliser->getStateInformation (fromProcessor);
    // Two empty blocks would compare equal, so the state must hold something before the comparison
    // means anything.
    EXPECT_GT (fromNode.getSize(), 0u);
    EXPECT_EQ (fromNode.toBase64Encoding(), fromProcessor.toBase64Encoding());
}

TEST (GraphNode, ParentGraphConfigGivesNodeAndProcessorTheGraphsChannels)
{
    Formats formats;
    auto node = createNode (formats, Type::equaliserType);
    // A new node has no channels of its own; it gets them when it is given a parent graph.
    EXPECT_EQ (node->getTotalNumInputChannels(), 0);

    // Counts change notifications only. Channels and rate are set on both the node and its
    // processor below, but listeners are to hear of it once.
    struct Listener : juce::AudioProcessorListener
    {
        int changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++changes; }
    } listener;
    node->addListener (&listener);

    juce::AudioProcessorGraph graph;
    graph.setPlayConfigDetails (2, 2, 44100.0, 256);
    // Rate and block size differ on purpose from the graph's 44100 and 256. The checks below can
    // then tell that only the channel counts come from the graph, while the processor receives the
    // node's own 96000 and 128.
    node->setRateAndBufferSizeDetails (96000.0, 128);
    node->setParentGraphConfig (&graph);

    EXPECT_EQ (node->parentGraph, &graph);
    EXPECT_EQ (node->getTotalNumInputChannels(), 2);
    EXPECT_EQ (node->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (node->equaliser->getTotalNumInputChannels(), 2);
    EXPECT_EQ (node->equaliser->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (node->equaliser->getSampleRate(), 96000.0);
    EXPECT_EQ (node->equaliser->getBlockSize(), 128);
    EXPECT_EQ (node->getSampleRate(), 96000.0);
    EXPECT_EQ (listener.changes, 1);

    // Taking the parent away clears the pointer but leaves the channel layout as it was.
    node->setParentGraphConfig (nullptr);
    EXPECT_EQ (node->parentGraph, nullptr);
    EXPECT_EQ (node->getTotalNumInputChannels(), 2);
    // The listener is declared after the node and so is destroyed before it; removing it keeps the
    // node from holding a dangling pointer.
    node->removeListener (&listener);
}

TEST (GraphNode, PreparingReachesEveryProcessorAndTheRoomCorrectionTakesTheRate)
{
    Formats formats;
    juce::AudioProcessorGraph graph;
    graph.setPlayConfigDetails (2, 2, sampleRate, blockSize);

    auto zyr = createNode (formats, Type::roomCorrectionType);
    // The parent comes before prepareToPlay, so that the node and its processor already have the
    // graph's two channels when they prepare.
    zyr->setParentGraphConfig (&graph);
    zyr->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (zyr->roomCorrection->getPreparedSampleRate(), sampleRate);

    auto nr = createNode (formats, Type::noiseReductionType);
    nr->setParentGraphConfig (&graph);
    nr->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (nr->noiseReduction->getNumCores(), 2);
    // The node reports its processor's delay, so the graph's latency is the chain's.
    EXPECT_EQ (nr->getLatencySamples(), nr->noiseReduction->getLatencySamples());
    // Rules out the case where both latencies are zero and the equality above holds without
    // anything being reported.
    EXPECT_GT (nr->getLatencySamples(), 0);
}

TEST (GraphNode, RoomCorrectionWithoutWorkBufferMakesNoNode)
{
    // An engine table whose allocation always fails.
    static ZyrEngineApi failing = dapEngineApi();
    failing.allocate = [] (size_t, size_t) -> void* { return nullptr; };

    Formats formats (failing);
    // Creation reports the failed allocation as a null node and does not hand out a half-built
    // one. The failure stays with the room correction, as the equaliser from the same format is
    // still made.
    EXPECT_EQ (createNode (formats, Type::roomCorrectionType), nullptr);
    EXPECT_NE (createNode (formats, Type::equaliserType), nullptr);
}

TEST (GraphNode, ModulesAreFoundByTheirFixedNodeIds)
{
    StereoGraph chain;
    ASSERT_TRUE (DefaultChain::build (chain.document, nullptr));

    // The lookup returns the wrapped processor and not the graph node around it.
    EXPECT_EQ (findModuleProcessor (chain.graph, 3), chain.node (3)->equaliser.get());
    EXPECT_EQ (findModuleProcessor (chain.graph, 4), chain.node (4)->noiseReduction.get());
    EXPECT_EQ (findModuleProcessor (chain.graph, 5), chain.node (5)->roomCorrection.get());
    EXPECT_EQ (findModuleProcessor (chain.graph, 6), chain.node (6)->meter.get());
    // The comparisons above would also pass with null on both sides, so one result is checked to
    // be a real processor.
    EXPECT_NE (findModuleProcessor (chain.graph, 3), nullptr);
    EXPECT_EQ (findModuleProcessor (chain.graph, 1), nullptr);   // an I/O node
    EXPECT_EQ (findModuleProcessor (chain.graph, 7), nullptr);
    EXPECT_EQ (findModuleProcessor (chain.graph, -3), nullptr);

    // Another type at a module's id is no module, nor is a missing node.
    chain.graph.removeNode (juce::AudioProcessorGraph::NodeID (3));
    EXPECT_EQ (findModuleProcessor (chain.graph, 3), nullptr);
    chain.graph.addNode (createNode (chain.formats, Type::meterType), juce::AudioProcessorGraph::NodeID (3));
    // Makes sure the meter node really took id 3. The null below then comes from the type not
    // matching the id, unlike the null before it, which came from the missing node.
    ASSERT_NE (chain.node (3), nullptr);
    EXPECT_EQ (findModuleProcessor (chain.graph, 3), nullptr);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
