#include "EstimateFileFormats.h"
#include "NoiseFileText.h"

#include <cstddef>
#include <cstdint>

// Whatever an estimate file holds, read as the XML form and as the older text form.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String text;

    if (NoiseFileText::bytesToText (data, size, text).failed())
        return 0;

    NoiseEstimateFile file;
    NoiseEstimateXml::read (text, file);

    LegacyEstimateText::Sections sections;
    LegacyEstimateText::read (text, file, sections);
    return 0;
}
