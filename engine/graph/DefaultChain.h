#pragma once

#include "FilterGraph.h"

#include <juce_audio_devices/juce_audio_devices.h>

// The processing chain every start builds: audio input -> noise reduction -> equaliser ->
// room correction -> output stage -> audio output, stereo. Other parts of the program find
// the modules by these node ids.
namespace DefaultChain
{
    enum NodeId : juce::uint32
    {
        audioInputNode = 1,
        audioOutputNode = 2,
        equaliserNode = 3,
        noiseReductionNode = 4,
        roomCorrectionNode = 5,
        outputStageNode = 6
    };

    // Adds the six nodes to an empty graph document, each with its id, at their positions,
    // and wires them (rewire). The graph's channel counts must already be those of the
    // device (two each way for the chain to be wired). True when all six nodes and ten
    // connections were made.
    bool build (FilterGraph& document, juce::AudioDeviceManager* deviceManager);

    // Replaces every connection of the graph by the ten of the chain, in chain order. Stops
    // at the first connection the graph refuses (a missing node, a missing channel) and
    // returns false; the connections made before it stay.
    bool rewire (FilterGraph& document);
}
