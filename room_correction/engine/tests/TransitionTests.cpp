// What a listener hears when the filter changes under a steady signal, and what a new process
// hears at all: the same samples, soon.
#include "TestSupport.h"

#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace dap;
using namespace dap::test;

namespace
{

std::string fixture (const char* name)
{
    return std::string (VELMOR_SOURCE_DIR) + "/room_correction/engine/fixtures/" + name;
}

// A 1 kHz sine at -20 dBFS on both channels, the right one a quarter period behind.
std::vector<float> steadySine (int frames, int rate)
{
    std::vector<float> v (2 * size_t (frames));
    for (int i = 0; i < frames; ++i)
    {
        const double phase = 2.0 * M_PI * 1000.0 * i / rate;
        v[2 * size_t (i)] = float (0.1 * std::sin (phase));
        v[2 * size_t (i) + 1] = float (0.1 * std::cos (phase));
    }
    return v;
}

double directOutput (const std::vector<float>& input, const ImpulseResponse& ir, int channel, int frame)
{
    const float* h = ir.channel (std::min (channel, ir.channels - 1));
    double sum = 0.0;
    for (int k = 0; k < ir.taps && k <= frame; ++k)
        sum += double (h[k]) * double (input[size_t (2 * (frame - k) + channel)]);
    return sum;
}

struct Swap
{
    const char* name;
    const char* filter;                           // loaded first
    int rate;                                     // the rate it plays at first
    std::function<void (dap_handle, const TempDir&)> change;
    int finalRate;
    std::function<const ImpulseResponse& (const TempDir&)> finalResponse;
};

// A correction filter as room-correction programs design them: the main tap late (here 20 ms,
// the same number of samples at every rate), a slight low-pass around it, and a long quiet tail.
ImpulseResponse correction (int rate, float gain)
{
    const int delay = 960;
    const int taps = delay + int (0.6 * rate);
    std::vector<float> planar (size_t (2 * taps), 0.0f);
    const std::vector<float> tail = noise (size_t (2 * taps), unsigned (rate));
    for (int c = 0; c < 2; ++c)
    {
        float* h = planar.data() + size_t (c * taps);
        h[delay - 1] = h[delay + 1] = 0.05f * gain;
        h[delay] = 0.9f * gain;
        for (int i = delay + 2; i < taps; ++i)
            h[i] = gain * 0.003f * tail[size_t (c * taps + i)] * std::exp (-float (i - delay) / (0.1f * float (rate)));
    }
    return makeResponse (rate, 2, std::move (planar));
}

} // namespace

// A crossfade cannot help two filters that cancel each other at the test frequency, so the
// filters here agree in phase at 1 kHz; what is tested is that no change leaves a gap or a
// step, and that the new filter is exactly in place afterwards.
TEST (EngineTransitions, EverySwapIsAGaplessStepFreeCrossfade)
{
    TempDir dir;
    const ImpulseResponse correction48 = correction (48000, 1.0f);
    const ImpulseResponse quieter48 = correction (48000, 0.85f);
    const std::string slot1 = dir.write ("slot1.filter", encode ({ correction48 }));
    const std::string slot2 = dir.write ("slot2.filter", encode ({ quieter48 }));
    const std::string twoRates = dir.write ("rates.filter", encode ({ correction (44100, 1.0f), correction48 }));

    const std::vector<Swap> swaps {
        { "reloading the same filter", slot1.c_str(), 48000,
          [&] (dap_handle e, const TempDir&) { EXPECT_EQ (dap_loadFilterFromFile (e, slot1.c_str()), DAP_OK); },
          48000, [&] (const TempDir&) -> const ImpulseResponse& { return correction48; } },
        { "loading another slot's filter", slot1.c_str(), 48000,
          [&] (dap_handle e, const TempDir&) { EXPECT_EQ (dap_loadFilterFromFile (e, slot2.c_str()), DAP_OK); },
          48000, [&] (const TempDir&) -> const ImpulseResponse& { return quieter48; } },
        { "bypassing, then enabling again", slot1.c_str(), 48000,
          [] (dap_handle e, const TempDir&) { EXPECT_EQ (dap_enable (e, 0), DAP_OK); },
          48000, [&] (const TempDir&) -> const ImpulseResponse& { return correction48; } },
        { "changing the rate", twoRates.c_str(), 44100,
          [] (dap_handle e, const TempDir&) { EXPECT_EQ (dap_setSamplerate (e, 48000), DAP_OK); },
          48000, [&] (const TempDir&) -> const ImpulseResponse& { return correction48; } },
    };

    const int rate = 48000;
    const int block = 240;   // divides the times of the changes
    const int before = rate;        // the old filter plays a second
    const int after = 2 * rate;     // the change, then two seconds
    const int window = rate / 200;  // 5 ms: whole periods of the sine

    for (const Swap& swap : swaps)
    {
        SCOPED_TRACE (swap.name);
        Engine engine;
        ASSERT_EQ (dap_setSamplerate (engine, swap.rate), DAP_OK);
        ASSERT_EQ (dap_loadFilterFromFile (engine, swap.filter), DAP_OK);

        const std::vector<float> input = steadySine (before + after, rate);
        std::vector<float> output (input.size());
        for (int at = 0; at < before + after; at += block)
        {
            if (at == before)
                swap.change (engine, dir);
            // Enabling again half a second after bypassing: both directions are heard.
            if (std::strcmp (swap.name, "bypassing, then enabling again") == 0 && at == before + rate / 2)
                EXPECT_EQ (dap_enable (engine, 1), DAP_OK);
            ASSERT_EQ (dap_process (engine, input.data() + 2 * at, output.data() + 2 * at, block, 2), DAP_OK);
        }

        const int from = before - rate / 2;   // the old filter has long settled
        for (int c = 0; c < 2; ++c)
        {
            const auto at = [&] (int i) { return double (output[2 * size_t (i) + size_t (c)]); };
            double ownStep = 0.0, largestStep = 0.0;
            for (int i = from; i < before + after; ++i)
            {
                const double step = std::abs (at (i) - at (i - 1));
                if (i < before || i >= before + after - rate / 2)
                    ownStep = std::max (ownStep, step);
                largestStep = std::max (largestStep, step);
            }
            EXPECT_LE (largestStep, 1.5 * ownStep) << "channel " << c;

            double previous = 0.0, worstJump = 0.0, quietest = 1.0;
            for (int w = from; w + window <= before + after; w += window)
            {
                double sum = 0.0;
                for (int i = w; i < w + window; ++i)
                    sum += at (i) * at (i);
                const double level = 10.0 * std::log10 (sum / window + 1e-30);
                if (w > from)
                    worstJump = std::max (worstJump, std::abs (level - previous));
                quietest = std::min (quietest, level);
                previous = level;
            }
            EXPECT_LE (worstJump, 1.0) << "channel " << c << " (quietest window " << quietest << " dB)";
        }

        // Afterwards the output is the new filter's, as a double-precision direct convolution
        // of the whole input gives it.
        const ImpulseResponse& final = swap.finalResponse (dir);
        double worst = 0.0;
        for (int i = before + after - rate / 4; i < before + after; i += 61)
            for (int c = 0; c < 2; ++c)
                worst = std::max (worst, std::abs (directOutput (input, final, c, i) - double (output[2 * size_t (i) + size_t (c)])));
        EXPECT_LT (worst, 1e-5) << "the new filter is not in place";
    }
}

// Helper run in a child process by the next test: renders a noise through the room filter
// into the file named by DAP_RENDER_TO, after the time the first activation took.
TEST (EngineProcess, Render)
{
    const char* target = std::getenv ("DAP_RENDER_TO");
    if (target == nullptr)
        GTEST_SKIP() << "run by EngineProcess.FirstActivationIsQuickAndEveryProcessRendersAlike";

    const auto start = std::chrono::steady_clock::now();
    Engine engine;
    ASSERT_EQ (dap_setSamplerate (engine, 48000), DAP_OK);
    ASSERT_EQ (dap_loadFilterFromFile (engine, fixture ("room.filter").c_str()), DAP_OK);
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    const std::vector<float> output = engine.run (noise (2 * 48000, 21), 480);
    std::ofstream file (target, std::ios::binary);
    file.write (reinterpret_cast<const char*> (&seconds), sizeof seconds);
    file.write (reinterpret_cast<const char*> (output.data()), std::streamsize (output.size() * sizeof (float)));
}

TEST (EngineProcess, FirstActivationIsQuickAndEveryProcessRendersAlike)
{
    TempDir dir;
    std::vector<std::string> renders;
    for (int run = 0; run < 2; ++run)
    {
        const std::string out = dir.path + "/render-" + std::to_string (run);
        std::vector<std::string> env { "DAP_RENDER_TO=" + out };
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "DAP_RENDER_TO=", 14) != 0)
                env.emplace_back (*e);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);
        std::string self = "/proc/self/exe", filter = "--gtest_filter=EngineProcess.Render";
        char* argv[] = { self.data(), filter.data(), nullptr };
        pid_t child = 0;
        ASSERT_EQ (posix_spawn (&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);

        std::ifstream file (out, std::ios::binary);
        renders.emplace_back ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        ASSERT_EQ (renders.back().size(), sizeof (double) + 2 * 48000 * sizeof (float));
        double seconds = 0.0;
        std::memcpy (&seconds, renders.back().data(), sizeof seconds);
        // About 35 ms in an optimised build and 0.45 s in this instrumented one on a busy
        // machine; measuring FFT plans took 1.6 to 3 s.
        EXPECT_LT (seconds, 1.0) << "run " << run;
        std::printf ("first activation in a new process: %.3f s\n", seconds);
        renders.back().erase (0, sizeof (double));
    }
    EXPECT_TRUE (renders[0] == renders[1]) << "two processes rendered different samples";
}
