#pragma once

#include "InternalFormatBase.h"

// Makes the graph's audio input and audio output nodes (JUCE's graph I/O processors) from
// their descriptions.
class InternalPluginFormat : public InternalFormatBase
{
public:
    explicit InternalPluginFormat (juce::AudioDeviceManager* deviceManager);

    juce::PluginDescription audioInputDescription;
    juce::PluginDescription audioOutputDescription;

protected:
    std::unique_ptr<juce::AudioPluginInstance> createNode (const juce::PluginDescription&) override;
};
