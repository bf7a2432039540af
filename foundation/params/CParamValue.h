#pragma once

#include "CTavikError.h"

#include <juce_data_structures/juce_data_structures.h>

// One parameter: a juce::Value with its own value source, plus the parameter's Id, two
// names and an informational range. Nothing clamps the value to the range, and any var
// type may be assigned; the var keeps the type it was last assigned with, and that type
// is what the ParamSet text records.
//
// juce::Value cannot be derived from in JUCE 7, so the parameter holds its Value and
// offers the Value's operations; it converts to juce::Value& wherever one is expected
// (Value::referTo, assignOnMessageThread, a listener's callback argument).
//
// Values notify their listeners asynchronously on the message thread; assigning an equal
// var of the same type notifies nobody. Assign them on the message thread; from any other
// thread use assignOnMessageThread (MessageThread.h).
class CParamValue
{
public:
    // The value starts out holding a void var; its creator assigns the first real value.
    CParamValue (int id, double minimum, double maximum, double defaultValue,
                 const juce::String& nameLong, const juce::String& nameShort);
    virtual ~CParamValue();

    juce::var getValue() const                              { return value.getValue(); }
    void setValue (const juce::var& newValue)               { value.setValue (newValue); }
    CParamValue& operator= (const juce::var& newValue)      { value.setValue (newValue); return *this; }
    operator juce::var() const                              { return value.getValue(); }
    juce::String toString() const                           { return value.toString(); }

    void addListener (juce::Value::Listener* listener)      { value.addListener (listener); }
    void removeListener (juce::Value::Listener* listener)   { value.removeListener (listener); }
    bool refersToSameSourceAs (const juce::Value& other) const { return value.refersToSameSourceAs (other); }
    void referTo (const juce::Value& other)                 { value.referTo (other); }

    juce::Value& getValueObject() noexcept                  { return value; }
    const juce::Value& getValueObject() const noexcept      { return value; }
    operator juce::Value&() noexcept                        { return value; }
    operator const juce::Value&() const noexcept            { return value; }

    // Takes the other's Id and names, then its current var (listeners hear the change),
    // then its range and default.
    void copyFrom (const CParamValue& other);

    // Reads one ParamValue element, given as an XML text of its own, into this value.
    // Either the whole element is taken or, with a failure code, nothing changes.
    CTavikError readXml (const juce::String& elementText);

    // Writes this value as one ParamValue element.
    void writeXml (juce::OutputStream& out) const;

    int id = 0;
    juce::String nameLong;    // the identifier-like word ("Freq1")
    juce::String nameShort;   // the display label ("Frequency Band 1")
    double minimum = 0.0;
    double maximum = 0.0;
    double defaultValue = 0.0;

private:
    juce::Value value;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CParamValue)
};
