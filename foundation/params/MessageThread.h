#pragma once

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

// Assigns a juce::Value where Values may be assigned: at once when called on the message
// thread (or by a thread holding the message manager's lock, or before any message manager
// exists), otherwise by posting the assignment to the message thread. The posted message
// holds its own reference to the value's source, so it stays safe when the Value itself is
// gone by then (the assignment then reaches nobody). Listeners hear the change
// asynchronously on the message thread, as for any Value assignment.
void assignOnMessageThread (juce::Value& value, const juce::var& newValue);
