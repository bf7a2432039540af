#pragma once

#include "CParamValue.h"

#include <optional>

// One ParamValue element, read and checked before anything is assigned, so that a reader
// either takes a whole element or leaves its target alone.
struct ParamValueElement
{
    std::optional<int> id;
    std::optional<juce::String> nameLong, nameShort;
    std::optional<juce::var> value;
    juce::var zeroOfType;   // 0, false or "" in the element's Type

    // Reads the element's children (tags without regard to case). Null when the element
    // has no child element, no Type or an unknown Type, or a number that does not fit.
    static std::optional<ParamValueElement> read (const juce::XmlElement& element);

    // Gives the value what the element holds; the value's listeners hear a changed var.
    void applyTo (CParamValue& target) const;
};
