// Feeds arbitrary bytes to the preset-file reader and to the processor's state restore:
// neither may crash, and a refused input must leave the live settings as they were.
#include "CParamSet.h"
#include "EqPresetFiles.h"
#include "WexaMEQAudioProcessor.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    // Made once and never destroyed: libFuzzer ends the process with exit(), and JUCE's own
    // shutdown must not run after its statics are gone.
    WexaMEQAudioProcessor& processor()
    {
        static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
        static auto* instance = new WexaMEQAudioProcessor();
        juce::ignoreUnused (juceRuntime);
        return *instance;
    }

    juce::String liveText()
    {
        juce::String text;
        processor().parameterSet->writeXml (text);
        return text;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String error;
    const auto text = EqPresetFiles::decodeText (data, size);
    const auto set = EqPresetFiles::parse (text, 24, error);
    if (set != nullptr && (set->size() != 24 || error.isNotEmpty()))
        std::abort();

    // The same bytes as a state block, with and without a valid header.
    auto& eq = processor();
    const auto before = liveText();
    juce::MemoryBlock block ("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) size);
    block.append (&length, 4);
    block.append (data, size);
    eq.setStateInformation (block.getData(), (int) block.getSize());
    eq.setStateInformation (data, (int) size);

    if (set == nullptr && liveText() != before)
    {
        // Only a block that parses may change the live set; the raw bytes could hold a
        // valid block of their own.
        const bool rawIsBlock = size > 8 && std::memcmp (data, "VC2!", 4) == 0;
        if (! rawIsBlock)
            std::abort();
    }
    return 0;
}
