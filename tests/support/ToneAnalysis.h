#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

// Helpers for tests that play a known tone through the sound server and check what
// comes back: interleaved float32 stereo files as pacat and parec read and write them.
namespace ToneAnalysis
{
    constexpr double pi = 3.14159265358979323846;

    struct Fit
    {
        double amplitude = 0.0;
        double residualDb = 0.0;   // what the fitted sine leaves, relative to it
    };

    // Least-squares fit of one sinusoid at a known frequency to every stride-th sample.
    // Over a whole number of periods the sine and cosine are orthogonal, so the fit is
    // two correlations.
    inline Fit fitTone (const float* samples, int stride, int count, double frequency, double sampleRate)
    {
        double s = 0, c = 0;
        for (int n = 0; n < count; ++n)
        {
            auto phase = 2.0 * pi * frequency * n / sampleRate;
            s += samples[(size_t) n * (size_t) stride] * std::sin (phase);
            c += samples[(size_t) n * (size_t) stride] * std::cos (phase);
        }
        s *= 2.0 / count;
        c *= 2.0 / count;

        double residual = 0;
        for (int n = 0; n < count; ++n)
        {
            auto phase = 2.0 * pi * frequency * n / sampleRate;
            auto e = samples[(size_t) n * (size_t) stride] - (s * std::sin (phase) + c * std::cos (phase));
            residual += e * e;
        }

        Fit fit;
        fit.amplitude = std::sqrt (s * s + c * c);
        auto rms = std::sqrt (residual / count);
        fit.residualDb = 20.0 * std::log10 (juce::jmax (rms, 1e-12) / juce::jmax (fit.amplitude / std::sqrt (2.0), 1e-12));
        return fit;
    }

    // Level of a frequency under a Hann window: far sidelobes vanish, so a strong tone
    // a few hundred hertz away, slightly off its nominal pitch, does not read as this one.
    inline double windowedLevel (const float* samples, int stride, int count, double frequency, double sampleRate)
    {
        double s = 0, c = 0, weight = 0;
        for (int n = 0; n < count; ++n)
        {
            auto w = 0.5 - 0.5 * std::cos (2.0 * pi * n / (count - 1));
            auto phase = 2.0 * pi * frequency * n / sampleRate;
            s += w * samples[(size_t) n * (size_t) stride] * std::sin (phase);
            c += w * samples[(size_t) n * (size_t) stride] * std::cos (phase);
            weight += w;
        }
        return 2.0 * std::sqrt (s * s + c * c) / weight;
    }

    // The best fit within +-tolerance (relative) of the nominal frequency: the PulseAudio
    // device takes latency back by moving its capture rate up to 1 % from nominal, which
    // moves the pitch as much. A coarse search over the whole range, then a fine one around
    // its best: steps of 0.0025 % leave at most a 0.01 rad phase error over a quarter second
    // at 1 kHz, far below the residuals the tests ask for.
    inline Fit fitToneNear (const float* samples, int stride, int count, double frequency, double sampleRate,
                            double tolerance = 0.011)
    {
        auto bestAround = [&] (double centre, double halfWidth, int steps)
        {
            std::pair<Fit, double> best;
            for (int step = -steps; step <= steps; ++step)
            {
                const auto candidate = centre * (1.0 + halfWidth * step / steps);
                auto fit = fitTone (samples, stride, count, candidate, sampleRate);
                if (fit.amplitude > best.first.amplitude)
                    best = { fit, candidate };
            }
            return best;
        };

        const auto coarse = bestAround (frequency, tolerance, (int) std::ceil (tolerance / 0.0005));
        return bestAround (coarse.second, 0.0005, 20).first;
    }

    // Left: amplitudeLeft at frequencyLeft; right: amplitudeRight at frequencyRight.
    inline std::vector<float> makeStereoTone (double sampleRate, double seconds,
                                              double frequencyLeft, double amplitudeLeft,
                                              double frequencyRight, double amplitudeRight)
    {
        auto frames = (size_t) (sampleRate * seconds);
        std::vector<float> data (frames * 2);
        for (size_t n = 0; n < frames; ++n)
        {
            data[2 * n] = (float) (amplitudeLeft * std::sin (2.0 * pi * frequencyLeft * (double) n / sampleRate));
            data[2 * n + 1] = (float) (amplitudeRight * std::sin (2.0 * pi * frequencyRight * (double) n / sampleRate));
        }
        return data;
    }

    inline bool writeRaw (const juce::File& file, const std::vector<float>& data)
    {
        file.deleteFile();
        return file.replaceWithData (data.data(), data.size() * sizeof (float));
    }

    inline std::vector<float> readRaw (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        std::vector<float> data (block.getSize() / sizeof (float));
        if (! data.empty())   // an empty block has no data pointer
            std::memcpy (data.data(), block.getData(), data.size() * sizeof (float));
        return data;
    }

    // First and last frame whose left sample exceeds threshold; -1 when none does.
    inline std::pair<long, long> findActive (const std::vector<float>& stereo, float threshold)
    {
        long first = -1, last = -1;
        for (size_t n = 0; n < stereo.size() / 2; ++n)
        {
            if (std::abs (stereo[2 * n]) > threshold)
            {
                if (first < 0)
                    first = (long) n;
                last = (long) n;
            }
        }
        return { first, last };
    }

    // The fit of one channel's cleanest quarter-second window (whole periods of 1 kHz and
    // 1.5 kHz at 48 kHz) among those between the first and last loud frame, a little
    // inside them: a dropout elsewhere does not hide whether the content is right.
    inline Fit cleanestFit (const std::vector<float>& stereo, int channel, double frequency, double sampleRate = 48000.0)
    {
        auto [first, last] = findActive (stereo, 0.05f);
        Fit best;
        best.residualDb = 1e9;

        for (auto start = first + 2400; first >= 0 && start + 12000 < last - 2400; start += 6000)
        {
            auto fit = fitToneNear (stereo.data() + 2 * start + channel, 2, 12000, frequency, sampleRate);
            if (fit.residualDb < best.residualDb)
                best = fit;
        }
        return best;
    }

    inline double toDb (double ratio) { return 20.0 * std::log10 (juce::jmax (ratio, 1e-12)); }
}
