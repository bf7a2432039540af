#pragma once

#include "DefaultChain.h"
#include "FilterGraph.h"
#include "InternalPluginFormat.h"
#include "TavikAudioGraphProcessor.h"
#include "TavikInternalPluginFormat.h"

#include <functional>
#include <type_traits>

namespace GraphTest
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // The two internal formats, registered as the application registers them.
    struct Formats
    {
        explicit Formats (const ZyrEngineApi& engine = dapEngineApi());

        juce::AudioPluginFormatManager manager;
        InternalPluginFormat* io = nullptr;            // owned by manager
        TavikInternalPluginFormat* modules = nullptr;  // owned by manager
    };

    // A graph document whose graph plays 2 inputs and 2 outputs at 48 kHz in blocks of 512,
    // as it does once a stereo device is attached.
    struct StereoGraph
    {
        explicit StereoGraph (const ZyrEngineApi& engine = dapEngineApi());

        TavikAudioGraphProcessor* node (int nodeId) const;
        void prepare();

        // Renders a stereo signal through the graph in blocks of blockSize.
        juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input);

        Formats formats;
        FilterGraph document { formats.manager };
        juce::AudioProcessorGraph& graph = document.graph;
    };

    // A stereo sine of the given frequency and amplitude, both channels alike.
    juce::AudioBuffer<float> sine (double frequency, float amplitude, int samples);

    // The amplitude of the frequency component of one channel over [start, start + length);
    // length should hold whole periods.
    double amplitudeAt (const juce::AudioBuffer<float>& buffer, int channel, double frequency, int start, int length);

    // The largest absolute sample of a channel range.
    float peak (const juce::AudioBuffer<float>& buffer, int channel, int start, int length);
}
