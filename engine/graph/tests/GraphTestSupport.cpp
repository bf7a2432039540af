/*
 * Builds the graph that the tests play through and supplies the signals and measurements they use
 * to judge it. A test constructs a StereoGraph, fills its document, calls prepare and then render,
 * which runs the input through the graph block by block.
 */
#include "GraphTestSupport.h"

#include <cmath>

namespace GraphTest
{
Formats::Formats (const ZyrEngineApi& engine)
{
    auto ioFormat = std::make_unique<InternalPluginFormat> (nullptr);
    auto moduleFormat = std::make_unique<TavikInternalPluginFormat> (nullptr, engine);
    // The plain pointers are taken before release hands each format to the manager, which then
    // owns and deletes it.
    io = ioFormat.get();
    modules = moduleFormat.get();
    manager.addFormat (ioFormat.release());
    manager.addFormat (moduleFormat.release());
}

StereoGraph::StereoGraph (const ZyrEngineApi& engine)
    : formats (engine)
{
    graph.setPlayConfigDetails (2, 2, sampleRate, blockSize);
}

TavikAudioGraphProcessor* StereoGraph::node (int nodeId) const
{
    return TavikAudioGraphProcessor::find (graph, nodeId);
}

void StereoGraph::prepare()
{
    graph.prepareToPlay (sampleRate, blockSize);
}

juce::AudioBuffer<float> StereoGraph::render (const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter: 1200 samples are played as 512, 512 and 176.
        const int n = juce::jmin (blockSize, output.getNumSamples() - start);
        // This buffer only refers to the samples of output, so the graph writes its result
        // straight into what is returned.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        graph.processBlock (block, midi);
    }

    return output;
}

juce::AudioBuffer<float> sine (double frequency, float amplitude, int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);

    for (int i = 0; i < samples; ++i)
    {
        const auto v = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }

    return buffer;
}

double amplitudeAt (const juce::AudioBuffer<float>& buffer, int channel, double frequency, int start, int length)
{
    double re = 0.0, im = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * (start + i) / sampleRate;
        const double x = buffer.getSample (channel, start + i);
        re += x * std::cos (phase);
        im += x * std::sin (phase);
    }

    // Over whole periods a sine of amplitude 0.5 sums to 0.25 * length against its own phase, and
    // 2 / length turns that back into 0.5. Combining both sums makes the result independent of the
    // signal's phase.
    return 2.0 * std::sqrt (re * re + im * im) / length;
}

float peak (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    return buffer.getMagnitude (channel, start, length);
}
}
