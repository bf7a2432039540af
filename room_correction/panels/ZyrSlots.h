#pragma once

#include "ZyrParameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class CParamSet;

// What both room-correction panels share about the four filter slots. The panels count slots
// n from 1 to 4; slot n is ZyrParam's slot n - 1 (its index in "Preset" and in setFilter).
namespace ZyrSlots
{

    // The panels' own Values referring to the set's. Destroying them ends every listener
    // registration a panel made, whether or not the set still exists.
    struct Values
    {
        juce::Value bypass, preset, sliderMoved;
        std::array<juce::Value, ZyrParam::numSlots> paths, gains;   // index slot - 1

        // False (and nothing referred to) when the set is missing or incomplete.
        bool referTo (CParamSet* set);
        int presetIndex() const;   // "Preset" as an integer
    };

    // The file name without directory and extension, worked out on the text alone.
    juce::String displayName (const juce::String& path);

    // A name button shows a stored path only when it ends with "filter" or ".wav" (any case):
    // the engine takes WAV impulse responses too.
    bool looksLikeFilter (const juce::String& path);

    // The file an absolute stored path names when it exists. A relative path, "-" and the
    // initial "not set" name no file.
    bool namesExistingFile (const juce::String& path);

    // Where the chooser opens for a slot's stored path: the path itself when it is absolute,
    // otherwise the "Zyr Measure/Filters" folder in the user's documents.
    juce::File chooserStart (const juce::String& path);

    // Asks the user for a filter file for a slot through the application's dialogs (one
    // asynchronous chooser). A choice is stored as the slot's path and the settings are
    // saved at once; then onStored runs with the file, unless the panel has gone. A cancel
    // changes nothing.
    void chooseFilterFile (juce::Component& panel, juce::Value slotPath, std::function<void (const juce::File&)> onStored);

    // The warning box's title.
    juce::String applicationName();
}
