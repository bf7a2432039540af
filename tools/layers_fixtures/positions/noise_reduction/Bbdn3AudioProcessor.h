/*
 * A processor that names some of its parameter positions in an enum; its report, apply and place
 * methods accept their arguments and do nothing with them.
 */
#pragma once

#include "CTavikProcessor.h"
#include "TavikCore.h"

class Bbdn3AudioProcessor : public CTavikProcessor
{
public:
    enum Bbdn3ParameterIndex { thresholdIndex = 0, lfCutoffIndex = 5, bypassIndex = 6, estimateChangedIndex = 9 };

    void announce (int id);
    void reportParameterChange (int index, float value) { (void) index; (void) value; }
    void applyParameter (int index, float value) { (void) index; (void) value; }
    void place (int slot, bool low) { (void) slot; (void) low; }

    TavikCore* cores[2] {};
    int index = 0;
};
