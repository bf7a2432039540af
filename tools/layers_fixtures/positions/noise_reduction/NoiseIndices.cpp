#include "Bbdn3AudioProcessor.h"

const NumericParameter* numericParameter (int index)
{
    if (index >= 0 && index <= 5)   // bare
        return &numericParameters[index];

    if (index == 11 || index == 12)   // bare
        return &dkParameters[index - 11];

    return nullptr;
}

void Bbdn3AudioProcessor::announce (int id)
{
    reportParameterChange (9, 1.0f);   // bare
    applyParameter (Bbdn3AudioProcessor::bypassIndex, 1.0f);

    switch (id)
    {
        case bypassIndex: break;
        case 7: break;   // bare
        default: break;
    }

    for (int index = 0; index < 8; ++index)   // bare
        applyParameter (index, 0.0f);

    for (int index : { 0, 1, 2, 7 })   // bare
        setParameter (index, 1.0f);

    // Named, or no position.
    if (index >= thresholdIndex && index <= lfCutoffIndex && index != 0)
        reportParameterChange (estimateChangedIndex, 1.0f);

    for (int slot = 0; slot < 16; ++slot)
        place (slot % 8, slot < 8);

    for (int channel : { 0, 1 })
        cores[(size_t) channel]->setParameter (QuenvarBBDN::bypassParameter, &one);
}
