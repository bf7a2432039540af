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
    // What every input shares, made once JUCE (and its message manager) is up. Each input
    // builds its graph in a document of its own, which takes every module with it when it
    // goes, so nothing outlives its input and nothing is reported as leaked at exit.
    struct Host
    {
        Host()
        {
            manager.addFormat (new InternalPluginFormat (nullptr));
            manager.addFormat (new TavikInternalPluginFormat (nullptr));
        }

        juce::ScopedJuceInitialiser_GUI juce;   // first: made first, gone last
        FakeAppServices services;
        juce::AudioPluginFormatManager manager;
    };

    Host* host = nullptr;

    void endHost()
    {
        delete host;
        host = nullptr;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    setenv ("VELMOR_RESOURCES_DIR", VELMOR_SOURCE_DIR "/resources", 0);
    host = new Host();
    {
        // The singletons a graph starts (the timer thread among them) exist from here on, so
        // the handler registered next runs before their leak counters are destroyed.
        FilterGraph warmUp { host->manager };
    }
    std::atexit (endHost);
    return 0;
}

namespace
{
    void buildAndPlay (const FilterGraphFile::Contents& contents)
    {
        FilterGraph document { host->manager };
        document.graph.setPlayConfigDetails (2, 2, 48000.0, 64);
        document.graph.prepareToPlay (48000.0, 64);
        document.restore (contents);

        juce::AudioBuffer<float> buffer (2, 64);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (channel, i, (float) (i % 8) / 8.0f - 0.5f);
        juce::MidiBuffer midi;
        document.graph.processBlock (buffer, midi);
        document.graph.releaseResources();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FilterGraphFile::Contents contents;
    if (FilterGraphFile::readBytes (data, size, contents).failed())
        return 0;

    buildAndPlay (contents);

    // What the graph posted to the message thread is delivered (to nobody, its senders are
    // gone) and freed now, as a running program's message loop would: left queued, it
    // would pile up over the run and make every input look like a leak to libFuzzer, which
    // then runs it a second time to look for one.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
    return 0;
}
