// Reads arbitrary bytes as a ".filtergraph" file and as a state text, and checks what the
// readers hand on.
#include "FilterGraphFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

// Each input goes to decodeState as text and then to readBytes as a whole file. A refused file
// ends the run quietly, since failing is a valid answer; accepted contents that break a bound call
// abort, which libFuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryOutputStream text (size + 64);
    text.write (data, size);
    juce::MemoryBlock decoded;

    // Four characters carry at most three bytes, so a result longer than its text would mean the
    // size prefix was believed without characters behind it.
    if (FilterGraphFile::decodeState (text.toString(), decoded) && decoded.getSize() > size)
        std::abort();

    FilterGraphFile::Contents contents;

    if (FilterGraphFile::readBytes (data, size, contents).failed())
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

    return 0;
}
