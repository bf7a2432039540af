/*
 * Looks up numeric parameters by index and announces changes, mixing bare positions with the
 * processor's enum names.
 */
#include "Bbdn3AudioProcessor.h"

#include <initializer_list>

struct NumericParameter
{
    float minimum;
};

namespace
{
const NumericParameter numericParameters[6] {};
const NumericParameter dkParameters[2] {};
}

const NumericParameter* numericParameter (int index)
{
    if (index >= 0 && index <= 5)   // bare
        return &numericParameters[index];

    // Index 12 gives the second entry, 12 - 11 = 1. Indices 6 to 10 belong to neither table and
    // end in null, so callers must check.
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

    // This index hides the member of the same name, which the range tests further down read.
    for (int index = 0; index < 8; ++index) applyParameter (index, 0.0f);   // bare

    for (int index : { 0, 1, 2, 7 }) setParameter (index, 1.0f);   // bare

    // Named, or no position.
    const int levelCount = 3;
    if (index >= 0 && index < levelCount)
        place (index, true);
    if (index >= thresholdIndex && index <= lfCutoffIndex && index != 0)
        reportParameterChange (estimateChangedIndex, 1.0f);

    // Splits sixteen slots into two halves of eight: slot 11 becomes place (3, false).
    for (int slot = 0; slot < 16; ++slot)
        place (slot % 8, slot < 8);

    const float one = 1.0f;
    for (int channel : { 0, 1 })
        cores[(unsigned) channel]->setParameter (TavikCore::bypassParameter, &one);
}
