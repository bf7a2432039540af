#include "CTavikProcessor.h"
#include "EqParameterMapping.h"

// Tests outside a module use the names too.
void parameterChangesOnTheMessageThread (CTavikProcessor& processor, int round, int slot, double path)
{
    auto& set = *processor.getParameterSet();
    set.at (22)->setValue (1);   // bare
    set.at (EqParam::bypass)->setValue (round % 5 == 4 ? 1 : 0);
    processor.getParameterSet()->at (1 + slot)->setValue (path);   // bare
}
