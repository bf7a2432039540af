#pragma once

#include "CParamSet.h"

#include <juce_audio_processors/juce_audio_processors.h>

class BBDNParamSet;
class Bbdn3AudioProcessor;
class TavikMeterAudioProcessor;
class TavikZyrAudioProcessor;
class WexaMEQAudioProcessor;

// The one way the application reaches the modules of the default chain (the main content,
// the command list, the window, the commands, the settings page, the remote bridge and the
// status icon): by role, each null when the node, its processor or the parameter set is
// missing (a graph file without that module was loaded, or a node could not be made). The
// node numbers behind the roles are DefaultChain's; no other file looks a module up by node
// number or by processor name (tools/layers.py check keeps it so).
namespace ModuleAccess
{
    // The module processors by role.
    WexaMEQAudioProcessor* equaliser (const juce::AudioProcessorGraph&);
    Bbdn3AudioProcessor* noiseReduction (const juce::AudioProcessorGraph&);
    TavikZyrAudioProcessor* roomCorrection (const juce::AudioProcessorGraph&);
    TavikMeterAudioProcessor* outputStage (const juce::AudioProcessorGraph&);

    // The parameter set of the equaliser (node 3), room correction (node 5) or output stage
    // (node 6); null when absent or empty.
    CParamSet* equaliserSet (const juce::AudioProcessorGraph&);
    CParamSet* roomCorrectionSet (const juce::AudioProcessorGraph&);
    CParamSet* outputStageSet (const juce::AudioProcessorGraph&);

    // The noise reduction's settings model (node 4), or null.
    BBDNParamSet* noiseReductionModel (const juce::AudioProcessorGraph&);

    // The Value at a position of a set, or null when the set is absent or too short. The
    // position is the module's own type (EqPosition, ZyrPosition, MeterPosition).
    template <typename Position>
    juce::Value* valueAt (CParamSet* set, Position position)
    {
        auto* value = set != nullptr ? set->at (position) : nullptr;
        return value != nullptr ? &value->getValueObject() : nullptr;
    }

    // The on/off Values: the equaliser's and the room correction's "Bypass" (1 = bypassed)
    // and the noise reduction's Bypass (1 = processing).
    juce::Value* equaliserBypass (const juce::AudioProcessorGraph&);
    juce::Value* roomCorrectionBypass (const juce::AudioProcessorGraph&);
    juce::Value* noiseReductionBypass (const juce::AudioProcessorGraph&);
    juce::Value* headphoneBypass (const juce::AudioProcessorGraph&);

    // The output stage's "Gain" in dB, or null.
    juce::Value* outputGain (const juce::AudioProcessorGraph&);
}

// Switching a module on or off by its on/off command (CommandIds: equaliser, audio
// conditioner, room correction, headphone bypass): the module's Value changes, and its
// settings key follows it (ModuleStateKeys). Message thread only.
namespace ModuleSwitches
{
    // Turns the module to the other state. False when the command is not an on/off command
    // or the module is absent; then nothing changes.
    bool toggle (const juce::AudioProcessorGraph& graph, int onOffCommand);
}
