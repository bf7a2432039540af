#pragma once

#include <juce_core/juce_core.h>

// One row of a processor's parameter table. The three values keep their own var types:
// the default's type is the type the parameter starts with (and the Type its ParamSet text
// records); the limits are information only and nothing clamps to them.
struct ParameterDescriptor
{
    int index;            // the parameter's Id, equal to the row's position
    juce::String name;    // becomes CParamValue::nameLong ("Freq1")
    juce::String label;   // becomes CParamValue::nameShort ("Frequency Band 1")
    juce::var defaultValue;
    juce::var minimum;
    juce::var maximum;
};
