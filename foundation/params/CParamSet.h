#pragma once

#include "CParamValue.h"
#include "ParamPosition.h"

class CTavikProcessor;

// A named, ordered set of parameter values. Values are addressed by position, in the type
// the owning module gives its positions (ParamPosition.h); once listenToValues has run, the
// set hears every change of its values (asynchronously, on the message thread) and tells its
// owner through CTavikProcessor::parameterChanged.
//
// A set is made empty and filled by its creator. Its text form is the one-line ParamSet
// XML of writeXml and readXml.
class CParamSet : public juce::Value::Listener
{
public:
    CParamSet() = default;
    ~CParamSet() override;

    // Registers the set as listener of every value it holds now; always succeeds.
    virtual CTavikError listenToValues();

    void valueChanged (juce::Value& changed) override;

    // Copies the source's values by position (only when the source holds no more values
    // than this set), then its three names. Owner and listener registrations stay.
    void copyFrom (const CParamSet* source);

    // Appends the set's ParamSet text to text.
    CTavikError writeXml (juce::String& text) const;

    // Reads ParamSet text into the set. A set holding values takes a text with the same
    // number of values, by position; an empty set takes all the text's values (and does
    // not listen to them). Anything else - not XML, a value element that cannot be read,
    // a different number of values, the one processor name refused - returns code 3 and
    // leaves the set exactly as it was.
    CTavikError readXml (const juce::String& text);

    // The value at a position, or null when the position is out of range.
    template <typename Position>
    CParamValue* at (Position position) const noexcept { return values[positionNumber (position)]; }
    int size() const noexcept { return values.size(); }

    juce::String name;
    juce::String processorName;
    juce::String category;
    juce::OwnedArray<CParamValue> values;
    CTavikProcessor* owner = nullptr;   // not owned; may be null

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CParamSet)
};
