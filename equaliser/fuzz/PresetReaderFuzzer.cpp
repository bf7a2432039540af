// Feeds arbitrary bytes to the preset-file reader and to the reader of processor state
// blocks: no crash, no sanitizer report, and whatever is accepted holds all 24 values.
#include "CParamSet.h"
#include "EqPresetFiles.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
    void check (const juce::String& text)
    {
        juce::String error;
        const auto set = EqPresetFiles::parse (text, 24, error);
        if (set == nullptr ? error.isEmpty() : set->size() != 24)
            std::abort();
        if (set != nullptr)
            for (auto* value : set->values)
                if (value->getValue().isVoid())
                    std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    check (EqPresetFiles::decodeText (data, size));

    // The same bytes inside a state block with a valid header, and as a block of their own.
    juce::MemoryBlock block ("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) size);
    block.append (&length, 4);
    block.append (data, size);
    check (EqPresetFiles::stateBlockText (block.getData(), (int) block.getSize()));
    check (EqPresetFiles::stateBlockText (data, (int) size));
    return 0;
}
