/*
 * Finds known keys in line-based parameter text and collects their values, leaving the fields of
 * absent keys empty. A table ties each key to the field it fills, so another numeric key needs
 * only a field and a row.
 */
#include "LegacyParamsText.h"

#include "NoiseFileText.h"

namespace LegacyParamsText
{
bool isLegacyParams (const juce::String& text)
{
    return text.contains ("KEY_FILETYPE");
}

Params read (const juce::String& text, juce::StringArray* log)
{
    struct Key
    {
        const char* name;
        const char* caption;
        // Null marks the key whose value is kept as text.
        std::optional<double> Params::* number;
    };

    static const Key keys[] = {
        { "KEY_MAX_REDUCE",    "Atten",          &Params::attenuation },
        { "KEY_THRESHOLD",     "Thresh",         &Params::threshold },
        { "KEY_SHARPNESS",     "Sharpness",      &Params::sharpness },
        { "KEY_BANDWIDTH",     "Bandwidth",      &Params::bandwidth },
        { "KEY_CUTOFF_LOW",    "LowCutoff",      &Params::lfCutoff },
        { "KEY_CUTOFF_HIGH",   "HighCutoff",     &Params::hfCutoff },
        { "KEY_FILE_ESTIMATE", "Estimate File",  nullptr },
    };

    Params params;
    juce::StringArray lines;
    lines.addLines (text);

    for (const auto& line : lines)
    {
        juce::StringArray tokens;
        tokens.addTokens (line, " \t\r\n", "\"");

        if (tokens.isEmpty())
            continue;

        // Repeated blanks make empty tokens, so "KEY_THRESHOLD = -40" and the same line with two
        // blanks in place of " = " both have -40 as token 2. A matching line with fewer tokens has
        // an empty value, which still sets its field, a number to 0.
        const auto value = tokens.size() >= 3 ? tokens[2].removeCharacters ("\"") : juce::String();

        for (const auto& key : keys)
        {
            if (! tokens[0].contains (key.name))
                continue;

            if (key.number != nullptr)
                params.*key.number = NoiseFileText::parseCDouble (value);
            else
                params.estimateFile = value;

            if (log != nullptr)
                log->add (juce::String (key.caption) + " = " + value);

            break;
        }
    }

    return params;
}
}
