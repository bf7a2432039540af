// Reads arbitrary bytes as a ".filtergraph" file and, when that succeeds, builds the graph
// it describes with the real formats (so every module's state reader runs too) and renders
// a block through it. Slow per input; filtergraph_reader_fuzzer covers the reader alone.
#include "FakeAppServices.h"
#include "FilterGraph.h"
#include "FilterGraphFile.h"
#include "InternalPluginFormat.h"
#include "TavikInternalPluginFormat.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    struct Host
    {
        Host()
        {
            juce::MessageManager::getInstance();
            manager.addFormat (new InternalPluginFormat (nullptr));
            manager.addFormat (new TavikInternalPluginFormat (nullptr));
            document.graph.setPlayConfigDetails (2, 2, 48000.0, 64);
            document.graph.prepareToPlay (48000.0, 64);
        }

        FakeAppServices services;
        juce::AudioPluginFormatManager manager;
        FilterGraph document { manager };
    };
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    setenv ("VELMOR_RESOURCES_DIR", VELMOR_SOURCE_DIR "/resources", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Host host;

    FilterGraphFile::Contents contents;
    if (FilterGraphFile::readBytes (data, size, contents).failed())
        return 0;

    host.document.restore (contents);

    juce::AudioBuffer<float> buffer (2, 64);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (channel, i, (float) (i % 8) / 8.0f - 0.5f);
    juce::MidiBuffer midi;
    host.document.graph.processBlock (buffer, midi);

    host.document.graph.clear();
    return 0;
}
