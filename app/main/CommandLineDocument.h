#pragma once

#include <juce_core/juce_core.h>

// The graph file a start names on its command line: the first argument, when it is not an
// option (it does not begin with "-"), taken relative to the working folder. None otherwise.
namespace CommandLineDocument
{
    inline juce::File graphFile (const juce::StringArray& arguments, const juce::File& workingFolder)
    {
        const auto first = arguments[0].trim();

        if (first.isEmpty() || first.startsWithChar ('-'))
            return {};

        return workingFolder.getChildFile (first);
    }
}
