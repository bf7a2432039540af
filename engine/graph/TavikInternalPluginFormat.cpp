/*
 * Creates the program's own processing nodes from plug-in descriptions. The constructor fills one
 * description for each entry of typeOrder, at the same index, and createNode finds the type by
 * name in that table. It then builds the node, adds the inner processor for the type and sets it
 * up before handing the node over. A null result reaches the caller through the base class as a
 * load error.
 */
#include "TavikInternalPluginFormat.h"

#include "Bbdn3AudioProcessor.h"
#include "TavikMeterAudioProcessor.h"
#include "TavikZyrAudioProcessor.h"
#include "WexaMEQAudioProcessor.h"

TavikInternalPluginFormat::TavikInternalPluginFormat (juce::AudioDeviceManager* deviceManagerToUse,
                                                      const ZyrEngineApi& engineToUse)
    : InternalFormatBase (deviceManagerToUse), engine (engineToUse)
{
    // A description depends only on the type's name (a node outside a graph reports two
    // channels each way), so the inner processors are not made for it.
    for (size_t i = 0; i < typeOrder.size(); ++i)
        TavikAudioGraphProcessor (typeOrder[i]).fillInPluginDescription (descriptions[i]);
}

const juce::PluginDescription& TavikInternalPluginFormat::descriptionFor (int processorType) const
{
    for (size_t i = 0; i < typeOrder.size(); ++i)
        if (typeOrder[i] == processorType)
            return descriptions[i];

    // The method returns a reference, so an unknown type needs an object that outlives the call;
    // this shared one stays empty.
    static const juce::PluginDescription none;
    return none;
}

std::unique_ptr<juce::AudioPluginInstance> TavikInternalPluginFormat::createNode (const juce::PluginDescription& description)
{
    // -1 stands for no match because 0 is itself a valid type, filePlayerType. The loop stops at
    // the first matching name.
    int type = -1;

    for (size_t i = 0; i < typeOrder.size() && type < 0; ++i)
        if (description.name == descriptions[i].name)
            type = typeOrder[i];

    if (type < 0)
        return nullptr;

    auto node = std::make_unique<TavikAudioGraphProcessor> (type);

    switch (type)
    {
        case TavikAudioGraphProcessor::noiseReductionType:
            node->noiseReduction = std::make_unique<Bbdn3AudioProcessor>();
            node->noiseReduction->setDefaultParameters();
            break;

        case TavikAudioGraphProcessor::equaliserType:
            node->equaliser = std::make_unique<WexaMEQAudioProcessor>();
            node->equaliser->loadFactoryPresets();
            break;

        case TavikAudioGraphProcessor::meterType:
            node->meter = std::make_unique<TavikMeterAudioProcessor>();
            node->meter->initialise();
            break;

        case TavikAudioGraphProcessor::roomCorrectionType:
            node->roomCorrection = std::make_unique<TavikZyrAudioProcessor> (engine);
            node->roomCorrection->initialise();

            // Without its work buffer the room correction could not run its engine: no node.
            if (! node->roomCorrection->hasWorkBuffer())
                return nullptr;
            break;

        // Types without a case here keep a node with no inner processor, which passes audio
        // through unchanged.
        default:
            break;
    }

    return node;
}
