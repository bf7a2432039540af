/*
 * Builds the graph's audio input and output nodes by matching a description's name against two
 * descriptions that the constructor fills in.
 */
#include "InternalPluginFormat.h"

using IOProcessor = juce::AudioProcessorGraph::AudioGraphIOProcessor;

InternalPluginFormat::InternalPluginFormat (juce::AudioDeviceManager* deviceManagerToUse)
    : InternalFormatBase (deviceManagerToUse)
{
    // Temporary processors supply the descriptions, so createNode compares against the names JUCE
    // itself gives these nodes.
    IOProcessor (IOProcessor::audioOutputNode).fillInPluginDescription (audioOutputDescription);
    IOProcessor (IOProcessor::audioInputNode).fillInPluginDescription (audioInputDescription);
}

std::unique_ptr<juce::AudioPluginInstance> InternalPluginFormat::createNode (const juce::PluginDescription& description)
{
    if (description.name == audioOutputDescription.name)
        return std::make_unique<IOProcessor> (IOProcessor::audioOutputNode);

    if (description.name == audioInputDescription.name)
        return std::make_unique<IOProcessor> (IOProcessor::audioInputNode);

    return nullptr;
}
