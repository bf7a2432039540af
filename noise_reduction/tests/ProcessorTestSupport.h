/*
 * Drives a Bbdn3AudioProcessor the way a host does: construct, configure and prepare it, then push
 * samples through processBlock and collect one output channel. The message loop runs before and
 * after preparation, so queued messages are delivered before a test sends audio. The input can
 * come from a seeded noise generator, which gives the same samples for the same seed.
 */
#pragma once

#include "Bbdn3AudioProcessor.h"
#include "MessageLoop.h"
#include "NoiseTestSupport.h"

#include <random>

// A processor with cores, as the graph prepares it.
struct PreparedProcessor
{
    explicit PreparedProcessor (int inputs = 2, int outputs = 2, double rate = 44100.0)
    {
        MessageLoop::runFor (30);
        processor.setPlayConfigDetails (inputs, outputs, rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        MessageLoop::runFor (30);
    }

    // Runs `input` (one channel, copied to every input channel) through in blocks and
    // returns channel `channel` of the output.
    std::vector<float> run (const std::vector<float>& input, int channel = 0, int block = blockSize)
    {
        const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> output;

        for (size_t start = 0; start < input.size(); start += (size_t) block)
        {
            // The last block takes what is left: 1000 samples in blocks of 512 run as 512 and then
            // 488.
            const int count = (int) std::min<size_t> ((size_t) block, input.size() - start);
            buffer.setSize (channels, count, false, false, true);

            // Channels beyond the inputs start at 0.5 instead of silence, so an output the
            // processor leaves unwritten shows up in the result.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < count; ++i)
                    buffer.setSample (c, i, c < processor.getTotalNumInputChannels() ? input[start + (size_t) i] : 0.5f);

            processor.processBlock (buffer, midi);

            for (int i = 0; i < count; ++i)
                output.push_back (buffer.getSample (channel, i));
        }

        return output;
    }

    static std::vector<float> noise (size_t length, float amplitude, unsigned seed = 1)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
        std::vector<float> samples (length);

        for (auto& s : samples)
            s = distribution (generator);

        return samples;
    }

    static constexpr int blockSize = 512;
    Bbdn3AudioProcessor processor;
};
