#include "CParamSet.h"
#include "TavikCore.h"

// The cores and the generic sets of foundation's own tests are made of numbers.
void TavikCore::reset()
{
    const float zero = 0.0f;
    CParamSet set;
    setParameter (0, &zero);
    set.at (3)->setValue (1);
}
