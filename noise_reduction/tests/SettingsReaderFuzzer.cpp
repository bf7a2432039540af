#include "LegacyParamsText.h"
#include "NoiseFileText.h"
#include "NoiseSettingsXml.h"

#include <XmlText.h>

#include <cstddef>
#include <cstdint>

// Whatever a settings file or a saved processor state holds: the checked text, the XML,
// the settings reader and the other program's parameter lines.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String text;

    if (NoiseFileText::bytesToText (data, size, text).failed())
        return 0;

    if (LegacyParamsText::isLegacyParams (text))
    {
        LegacyParamsText::read (text);
        return 0;
    }

    juce::String error;

    if (const auto root = NoiseSettingsXml::parse (text, error))
    {
        NoiseSettingsState state;
        state.slots[1].spectrumSize = 4;
        NoiseSettingsXml::read (*root, state);
    }

    return 0;
}
