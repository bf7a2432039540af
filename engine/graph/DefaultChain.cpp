#include "DefaultChain.h"

#include "InternalPluginFormat.h"
#include "TavikInternalPluginFormat.h"

namespace DefaultChain
{
bool build (FilterGraph& document, juce::AudioDeviceManager* deviceManager)
{
    const InternalPluginFormat io (deviceManager);
    const TavikInternalPluginFormat modules (deviceManager);

    // Positions are single-precision constants, as the chain has always stored them.
    const struct { NodeId id; const juce::PluginDescription& description; float x, y; } nodes[] = {
        { audioInputNode, io.audioInputDescription, 0.5f, 0.1f },
        { audioOutputNode, io.audioOutputDescription, 0.5f, 0.9f },
        { equaliserNode, modules.descriptionFor (TavikAudioGraphProcessor::equaliserType), 0.6666f, 0.5f },
        { noiseReductionNode, modules.descriptionFor (TavikAudioGraphProcessor::noiseReductionType), 0.6666f, 0.5f },
        { roomCorrectionNode, modules.descriptionFor (TavikAudioGraphProcessor::roomCorrectionType), -0.2f, 0.5f },
        { outputStageNode, modules.descriptionFor (TavikAudioGraphProcessor::meterType), -0.2f, 0.5f },
    };

    // Each node takes its fixed id, so a node that cannot be made leaves a gap instead of
    // moving the later modules onto ids that name other modules.
    bool allAdded = true;

    for (const auto& node : nodes)
        allAdded = document.addFilter (&node.description, (double) node.x, (double) node.y, node.id) != nullptr && allAdded;

    return rewire (document) && allAdded;
}

bool rewire (FilterGraph& document)
{
    auto& graph = document.graph;
    using UpdateKind = juce::AudioProcessorGraph::UpdateKind;

    // The changes are gathered and the render sequence rebuilt once at the end, so that a
    // running device never plays a half-wired chain.
    const auto rebuildNow = [&graph] { graph.removeIllegalConnections (UpdateKind::sync); };

    for (const auto& connection : graph.getConnections())
    {
        graph.removeConnection (connection, UpdateKind::async);
        document.changed();
    }

    const juce::uint32 chain[] = { audioInputNode, noiseReductionNode, equaliserNode, roomCorrectionNode, outputStageNode, audioOutputNode };

    for (size_t link = 0; link + 1 < std::size (chain); ++link)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            const juce::AudioProcessorGraph::Connection connection { { juce::AudioProcessorGraph::NodeID (chain[link]), channel },
                                                                     { juce::AudioProcessorGraph::NodeID (chain[link + 1]), channel } };

            if (! graph.addConnection (connection, UpdateKind::async))
            {
                rebuildNow();
                return false;
            }

            document.changed();
        }
    }

    rebuildNow();
    return true;
}
}
