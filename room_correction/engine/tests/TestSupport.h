// Helpers shared by the engine's tests: filters built in memory, temporary files, an engine
// that frees itself.
#pragma once

#include "FilterFile.h"
#include "dap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace dap::test
{

inline ImpulseResponse makeResponse (int rate, int channels, std::vector<float> planar)
{
    ImpulseResponse ir;
    ir.sampleRate = rate;
    ir.channels = channels;
    ir.taps = int (planar.size()) / channels;
    ir.samples = std::move (planar);
    return ir;
}

// Decaying noise, different on each channel: a stand-in for a long measured filter.
inline ImpulseResponse noiseResponse (int rate, int channels, int taps, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    std::vector<float> planar (size_t (taps) * size_t (channels));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < taps; ++i)
            planar[size_t (c * taps + i)] = noise (random) * std::exp (-3.0f * float (i) / float (taps));
    return makeResponse (rate, channels, std::move (planar));
}

// One tap of 1.0 at a given delay on each channel.
inline ImpulseResponse delayResponse (int rate, int delay)
{
    std::vector<float> planar (size_t (2 * (delay + 1)), 0.0f);
    planar[size_t (delay)] = 1.0f;
    planar[size_t (2 * delay + 1)] = 1.0f;
    return makeResponse (rate, 2, std::move (planar));
}

inline std::vector<float> noise (size_t count, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> v (count);
    for (float& s : v)
        s = uniform (random);
    return v;
}

class TempDir
{
public:
    TempDir()
    {
        std::string pattern = std::string (std::getenv ("TMPDIR") ? std::getenv ("TMPDIR") : "/tmp") + "/dap-test-XXXXXX";
        path = ::mkdtemp (pattern.data()) ? pattern : std::string();
    }
    ~TempDir() { std::system (("rm -rf '" + path + "'").c_str()); }

    std::string write (const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string file = path + "/" + name;
        std::FILE* f = std::fopen (file.c_str(), "wb");
        if (f != nullptr)
        {
            std::fwrite (bytes.data(), 1, bytes.size(), f);
            std::fclose (f);
        }
        return file;
    }

    std::string path;
};

inline std::vector<uint8_t> encode (std::vector<ImpulseResponse> responses)
{
    FilterSet set;
    set.responses = std::move (responses);
    return encodeFilter (set);
}

class Engine
{
public:
    Engine()
    {
        const int result = dap_create (&handle, dap_getContext(), 8, 4096, DAP_INTERFACE_MAJOR, DAP_INTERFACE_MINOR);
        EXPECT_EQ (result & ~DAP_FLAG_NO_REALTIME, DAP_OK);
    }
    ~Engine() { dap_destroy (handle); }
    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    operator dap_handle() const { return handle; }

    // Runs interleaved stereo through the engine in blocks of the given size.
    std::vector<float> run (const std::vector<float>& input, int block) const
    {
        std::vector<float> output (input.size());
        const int frames = int (input.size() / 2);
        for (int at = 0; at < frames; at += block)
        {
            const int n = std::min (block, frames - at);
            EXPECT_EQ (dap_process (handle, input.data() + 2 * at, output.data() + 2 * at, n, 2), DAP_OK);
        }
        return output;
    }

    dap_handle handle = nullptr;
};

// Runs silence through the engine until any change of filter, rate or enabling has finished
// its transition (at most a second of warm-up and the crossfade), so that what follows meets
// a filter whose history is silent.
inline void settle (const Engine& engine)
{
    std::vector<float> silence (2 * 4096, 0.0f);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ (dap_process (engine, silence.data(), silence.data(), 4096, 2), DAP_OK);
}

} // namespace dap::test
