// The level meter and the word-length core per second of stereo 48 kHz audio, one core
// per channel and 512-frame blocks, as the output stage runs them.
#include "TavikMeter.h"
#include "TavikPCM.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr int channels = 2;
constexpr int blockSize = 512;

// One second of a 997 Hz sine with a little noise. The fixed seed gives each run the same samples,
// and the peak stays within 0.75, below full scale.
std::vector<float> testSignal (unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    std::vector<float> x (sampleRate);
    for (int n = 0; n < sampleRate; ++n)
        x[(size_t) n] = 0.7f * std::sin (2.0f * 3.14159265f * 997.0f * n / sampleRate) + noise (rng);
    return x;
}

void BM_Meter (benchmark::State& state)
{
    std::vector<std::unique_ptr<TavikMeter>> meters;
    std::vector<std::vector<float>> source;
    for (int c = 0; c < channels; ++c)
    {
        meters.push_back (std::make_unique<TavikMeter> (1));
        meters.back()->reset();
        meters.back()->setSampleRate ((float) sampleRate);
        source.push_back (testSignal (1u + (unsigned) c));
    }

    TavikMeter::Reading reading {};
    for (auto _ : state)
    {
        for (int done = 0; done < sampleRate; done += blockSize)
        {
            // A second is no whole number of blocks: 93 blocks of 512 leave a last one of 384
            // frames.
            const int n = std::min (blockSize, sampleRate - done);
            for (int c = 0; c < channels; ++c)
            {
                float* p = source[(size_t) c].data() + done;
                // The meter runs on the source itself, without the copy BM_Dither makes, so
                // anything it writes to p is the input of the next iteration.
                meters[(size_t) c]->processFloat (p, p, n);
                // Fetching the reading after each block is part of the measured time.
                meters[(size_t) c]->getData (TavikMeter::readingsData, &reading);
            }
        }
        benchmark::DoNotOptimize (reading);
    }
    // Each iteration handles one second of audio, so the rate reads as seconds of audio per second
    // of measured time: 200 means 200 times faster than real time.
    state.counters["audio_seconds"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

// Dither type as argument: 2 triangular, 4 rectangular with noise shaping.
void BM_Dither (benchmark::State& state)
{
    std::vector<std::unique_ptr<TavikPCM>> cores;
    std::vector<std::vector<float>> source, work;
    for (int c = 0; c < channels; ++c)
    {
        auto core = std::make_unique<TavikPCM> (1);
        core->reset();
        core->setSampleRate ((float) sampleRate);
        // The parameter numbers share a float table with their values and are cast back to int
        // below; small whole numbers survive this exactly.
        const float settings[][2] = { { TavikPCM::gainParameter, 0.0f }, { TavikPCM::requantiseParameter, 1.0f },
                                      { TavikPCM::ditherTypeParameter, (float) state.range (0) },
                                      { TavikPCM::shapingFrequencyParameter, 9000.0f },
                                      { TavikPCM::releaseParameter, 2.0f }, { TavikPCM::bitsParameter, 16.0f } };
        for (const auto& s : settings)
            core->setParameter ((int) s[0], &s[1]);
        cores.push_back (std::move (core));
        source.push_back (testSignal (1u + (unsigned) c));
        work.push_back (source.back());
    }

    for (auto _ : state)
    {
        for (int done = 0; done < sampleRate; done += blockSize)
        {
            const int n = std::min (blockSize, sampleRate - done);
            for (int c = 0; c < channels; ++c)
            {
                float* p = work[(size_t) c].data() + done;
                // The core works in place, so each block starts from a fresh copy; otherwise the
                // second iteration would process the first one's output. The copy is included in
                // the time.
                std::copy_n (source[(size_t) c].data() + done, n, p);
                cores[(size_t) c]->processFloat (p, p, n);
            }
        }
        benchmark::DoNotOptimize (work[0].data());
        // Makes the compiler treat the samples written to work as read, so that it can't drop the
        // processing.
        benchmark::ClobberMemory();
    }
    state.counters["audio_seconds"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
}

BENCHMARK (BM_Meter)->Unit (benchmark::kMicrosecond);
// The arguments reach BM_Dither as state.range (0), which gives one result for each dither type.
BENCHMARK (BM_Dither)->Arg (2)->Arg (4)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
