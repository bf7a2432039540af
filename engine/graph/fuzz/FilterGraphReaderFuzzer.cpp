// Reads arbitrary bytes as a ".filtergraph" file and checks what the reader hands on.
#include "FilterGraphFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

// Bytes become text as a file's do (FilterGraphFile::readFile): UTF-8 when valid, else
// Windows-1252.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FilterGraphFile::Contents contents;

    if (FilterGraphFile::read (juce::String::createStringFromData (data, (int) size), contents).failed())
        return 0;

    if (contents.filters.size() > (size_t) FilterGraphFile::maxFilters)
        std::abort();

    for (const auto& filter : contents.filters)
        if (filter.uid > FilterGraphFile::maxNodeId || ! std::isfinite (filter.x) || ! std::isfinite (filter.y)
            || filter.state.getSize() > size)
            std::abort();

    for (const auto& connection : contents.connections)
        if (connection.sourceNode > FilterGraphFile::maxNodeId || connection.destinationNode > FilterGraphFile::maxNodeId
            || connection.sourceChannel < 0 || connection.destinationChannel < 0)
            std::abort();

    juce::MemoryBlock decoded;
    juce::ignoreUnused (FilterGraphFile::decodeState (juce::String::createStringFromData (data, (int) size), decoded));
    if (decoded.getSize() > size)
        std::abort();

    return 0;
}
