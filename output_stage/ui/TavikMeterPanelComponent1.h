#pragma once

#include "TavikMeterPanelBase.h"

// The narrow volume strip the application shows: the "Main Volume" slider over -100..0
// (skewed so most of its travel covers the top of the range) and two segmented meters.
class TavikMeterPanelComponent1 : public TavikMeterPanelBase
{
public:
    TavikMeterPanelComponent1();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikMeterPanelComponent1)
};
