/*
 * Turns the two volume ids into a read, step and write-back of one parameter.
 */
#include "TransportCommands.h"

#include "GraphDocumentComponent.h"
#include "ModuleAccess.h"

namespace TransportCommands
{
void perform (GraphDocumentComponent* document, int commandId)
{
    if (document == nullptr || (commandId != volumeUp && commandId != volumeDown))
        return;

    if (auto* gain = ModuleAccess::outputGain (document->graph.graph))
    {
        // From -3.0, Volume Up writes -2.0 and Volume Down -4.0.
        const auto current = (float) (double) gain->getValue();
        *gain = (double) (current + (commandId == volumeUp ? 1.0f : -1.0f));
    }
}
}
