#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The parameter text of a sibling audio editor: lines of `KEY value` pairs, recognised by
// the key "KEY_FILETYPE" anywhere in the text.
namespace LegacyParamsText
{
    struct Params
    {
        std::optional<double> attenuation;
        std::optional<double> threshold;
        std::optional<double> sharpness;
        std::optional<double> bandwidth;
        std::optional<double> lfCutoff;
        std::optional<double> hfCutoff;
        std::optional<juce::String> estimateFile;   // a path, as the other program wrote it
    };

    bool isLegacyParams (const juce::String& text);

    // Token 0 of a line is the key, token 2 (quotes removed) its value. A key matches when
    // token 0 contains its name; names are tried in a fixed order and the first match
    // counts. Later lines override earlier ones. `log` gets one line per value taken.
    Params read (const juce::String& text, juce::StringArray* log = nullptr);
}
