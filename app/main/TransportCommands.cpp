#include "TransportCommands.h"

#include "CParamSet.h"
#include "GraphDocumentComponent.h"
#include "TavikAudioGraphProcessor.h"
#include "TavikMeterAudioProcessor.h"

namespace TransportCommands
{
void perform (GraphDocumentComponent* document, int commandId)
{
    if (document == nullptr || (commandId != volumeUp && commandId != volumeDown))
        return;

    for (auto* node : document->graph.graph.getNodes())
    {
        auto* processor = node != nullptr ? node->getProcessor() : nullptr;

        if (processor == nullptr || processor->getName() != "Meters")
            continue;

        auto* holder = dynamic_cast<TavikAudioGraphProcessor*> (processor);

        if (holder == nullptr || holder->meter == nullptr || holder->meter->parameterSet == nullptr)
            return;

        auto& set = *holder->meter->parameterSet;

        if (auto* gain = set.size() > TavikMeterAudioProcessor::gainId ? set.at (TavikMeterAudioProcessor::gainId) : nullptr)
        {
            const auto current = (float) (double) gain->getValue();
            gain->setValue ((double) (current + (commandId == volumeUp ? 1.0f : -1.0f)));
        }

        return;
    }
}
}
