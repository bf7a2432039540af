/*
 * Each function here narrows a graph to one thing: a node's processor by its role, then its
 * parameter set or model, then a single Value in it. A null at one step is handed on by the next,
 * so a caller tests only the last result. Nothing is kept between calls, and each call looks its
 * node up again. The toggle at the end uses the same path, reads the Value it reaches and writes
 * back the opposite.
 */
#include "ModuleAccess.h"

#include "BBDNParamSet.h"
#include "Bbdn3AudioProcessor.h"
#include "CTavikProcessor.h"
#include "CommandIds.h"
#include "DefaultChain.h"
#include "EqParameterMapping.h"
#include "TavikAudioGraphProcessor.h"
#include "TavikMeterAudioProcessor.h"
#include "TavikZyrAudioProcessor.h"
#include "WexaMEQAudioProcessor.h"
#include "ZyrParameters.h"

namespace ModuleAccess
{
namespace
{
    // The cast gives null for a missing processor and also for one of another type, so a graph
    // with a different module under this node number reads as one without the module.
    template <typename Processor>
    Processor* processorOfNode (const juce::AudioProcessorGraph& graph, int nodeId)
    {
        return dynamic_cast<Processor*> (findModuleProcessor (graph, nodeId));
    }

    // An absent module arrives here as null, since converting a null derived pointer to the base
    // keeps it null. A set with no parameters counts as absent too, so callers never get an empty
    // one.
    CParamSet* setOf (CTavikProcessor* processor)
    {
        if (processor == nullptr || processor->getParameterSet() == nullptr || processor->getParameterSet()->size() == 0)
            return nullptr;

        return processor->getParameterSet();
    }
}

WexaMEQAudioProcessor* equaliser (const juce::AudioProcessorGraph& graph)
{
    return processorOfNode<WexaMEQAudioProcessor> (graph, DefaultChain::equaliserNode);
}

Bbdn3AudioProcessor* noiseReduction (const juce::AudioProcessorGraph& graph)
{
    return processorOfNode<Bbdn3AudioProcessor> (graph, DefaultChain::noiseReductionNode);
}

TavikZyrAudioProcessor* roomCorrection (const juce::AudioProcessorGraph& graph)
{
    return processorOfNode<TavikZyrAudioProcessor> (graph, DefaultChain::roomCorrectionNode);
}

TavikMeterAudioProcessor* outputStage (const juce::AudioProcessorGraph& graph)
{
    return processorOfNode<TavikMeterAudioProcessor> (graph, DefaultChain::outputStageNode);
}

CParamSet* equaliserSet (const juce::AudioProcessorGraph& graph)      { return setOf (equaliser (graph)); }
CParamSet* roomCorrectionSet (const juce::AudioProcessorGraph& graph) { return setOf (roomCorrection (graph)); }
CParamSet* outputStageSet (const juce::AudioProcessorGraph& graph)    { return setOf (outputStage (graph)); }

// This model is a type of its own and does not pass through setOf, so it gets no test for
// emptiness.
BBDNParamSet* noiseReductionModel (const juce::AudioProcessorGraph& graph)
{
    if (auto* processor = noiseReduction (graph))
        return processor->getParamSet();

    return nullptr;
}

// The positions are checked in valueAt: a set too short for the one asked gives null, just as a
// missing module does.
juce::Value* equaliserBypass (const juce::AudioProcessorGraph& graph)      { return valueAt (equaliserSet (graph), EqPosition::bypass); }
juce::Value* roomCorrectionBypass (const juce::AudioProcessorGraph& graph) { return valueAt (roomCorrectionSet (graph), ZyrPosition::bypass); }
juce::Value* headphoneBypass (const juce::AudioProcessorGraph& graph)      { return valueAt (outputStageSet (graph), MeterPosition::hpBypass); }
juce::Value* outputGain (const juce::AudioProcessorGraph& graph)           { return valueAt (outputStageSet (graph), MeterPosition::gain); }

juce::Value* noiseReductionBypass (const juce::AudioProcessorGraph& graph)
{
    if (auto* model = noiseReductionModel (graph))
        return &model->getBypassValue();

    return nullptr;
}
}

namespace ModuleSwitches
{
// True means that a Value was found and written. The result does not tell which state the module
// is in now.
bool toggle (const juce::AudioProcessorGraph& graph, int onOffCommand)
{
    // The Value is all that changes: its settings key follows it (ModuleStateKeys).
    switch (onOffCommand)
    {
        // Any non-zero value reads as bypassed and becomes 0, and 0 becomes 1, so the Value holds
        // a plain 0 or 1 afterwards.
        case CommandIds::equaliserOnOff:
            if (auto* bypass = ModuleAccess::equaliserBypass (graph))
            {
                *bypass = (bool) bypass->getValue() ? 0 : 1;
                return true;
            }
            return false;

        // Here true means processing, the reverse of the other three. Flipping works the same
        // either way, but code that sets a definite state must mind the difference.
        case CommandIds::conditionerOnOff:
            if (auto* processing = ModuleAccess::noiseReductionBypass (graph))
            {
                *processing = ! (bool) processing->getValue();
                return true;
            }
            return false;

        case CommandIds::roomCorrectionOnOff:
            if (auto* bypass = ModuleAccess::roomCorrectionBypass (graph))
            {
                *bypass = (bool) bypass->getValue() ? 0 : 1;
                return true;
            }
            return false;

        case CommandIds::headphoneBypassOnOff:
            if (auto* bypass = ModuleAccess::headphoneBypass (graph))
            {
                *bypass = (bool) bypass->getValue() ? 0 : 1;
                return true;
            }
            return false;

        default:
            return false;
    }
}
}
