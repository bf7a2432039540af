// Noise reduction per second of stereo 48 kHz audio: our core while learning and while
// reducing, beside speexdsp's noise suppressor (denoise on, 480-sample frames), each
// channel with its own instance as the noise-reduction module runs them.
#include "QuenvarBBDN.h"

#include <benchmark/benchmark.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr int channels = 2;
constexpr int blockSize = 512;
// 10 ms at 48 kHz. A second holds exactly 100 such frames, so the loop over them leaves no
// remainder.
constexpr int speexFrame = 480;

// One second per channel: a few tones in broadband noise.
std::vector<float> testSignal (unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 0.05f);
    std::vector<float> x (sampleRate);
    for (int n = 0; n < sampleRate; ++n)
        x[(size_t) n] = 0.2f * std::sin (2.0f * 3.14159265f * 440.0f * n / sampleRate)
                        + 0.1f * std::sin (2.0f * 3.14159265f * 3150.0f * n / sampleRate) + noise (rng);
    return x;
}

// Times one mode of our core. Both modes share the signal, the threshold and the block loop, so
// their times differ only through the learning switch.
void runOurs (benchmark::State& state, bool learning)
{
    std::vector<std::unique_ptr<QuenvarBBDN>> cores;
    std::vector<std::vector<float>> source, work;
    for (int c = 0; c < channels; ++c)
    {
        cores.push_back (std::make_unique<QuenvarBBDN> (1));
        cores.back()->reset();
        cores.back()->setSampleRate ((float) sampleRate);
        const float threshold = 6.0f;
        cores.back()->setParameter (QuenvarBBDN::thresholdOffsetParameter, &threshold);
        // Learning is switched on once, ahead of the timed loop, and nothing here ends it.
        if (learning)
        {
            const float on = 1.0f;
            cores.back()->setParameter (QuenvarBBDN::startLearningParameter, &on);
        }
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
                // Processing is in place, so the input is restored for each block; without this
                // later iterations would get signal that was already processed.
                std::copy_n (source[(size_t) c].data() + done, n, p);
                cores[(size_t) c]->processFloat (p, p, n);
            }
        }
        benchmark::DoNotOptimize (work[0].data());
        benchmark::ClobberMemory();
    }
    // One iteration is one second of audio, so this is the speed relative to real time.
    state.counters["audio_seconds"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

void BM_NrCoreLearning (benchmark::State& state) { runOurs (state, true); }
void BM_NrCoreReducing (benchmark::State& state) { runOurs (state, false); }

void BM_SpeexPreprocess (benchmark::State& state)
{
    std::vector<SpeexPreprocessState*> states;
    std::vector<std::vector<spx_int16_t>> source;
    for (int c = 0; c < channels; ++c)
    {
        auto* st = speex_preprocess_state_init (speexFrame, sampleRate);
        int on = 1;
        // The control call takes the address of an int, whatever the option, so the flag needs a
        // variable of its own.
        speex_preprocess_ctl (st, SPEEX_PREPROCESS_SET_DENOISE, &on);
        states.push_back (st);
        const auto x = testSignal (1u + (unsigned) c);
        std::vector<spx_int16_t> pcm (x.size());
        // Normally distributed noise has no bound, so the sum is clamped before scaling. 1.0
        // becomes 32767 and -1.0 becomes -32767, both within 16 bits.
        for (size_t i = 0; i < x.size(); ++i)
            pcm[i] = (spx_int16_t) std::lrint (std::clamp (x[i], -1.0f, 1.0f) * 32767.0f);
        source.push_back (std::move (pcm));
    }

    // One buffer serves both channels, since the suppressor overwrites its frame and each call is
    // preceded by a fresh copy.
    std::vector<spx_int16_t> frame (speexFrame);
    for (auto _ : state)
    {
        for (int done = 0; done + speexFrame <= sampleRate; done += speexFrame)
            for (int c = 0; c < channels; ++c)
            {
                std::copy_n (source[(size_t) c].data() + done, speexFrame, frame.data());
                speex_preprocess_run (states[(size_t) c], frame.data());
            }
        benchmark::DoNotOptimize (frame.data());
        benchmark::ClobberMemory();
    }
    state.counters["audio_seconds"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    // The states come from a C library and have no destructor, so they are freed by hand once the
    // timing is over.
    for (auto* st : states)
        speex_preprocess_state_destroy (st);
}

// All three have to use the same unit: the reporter stores times in each benchmark's own unit, and
// main() divides them without converting.
BENCHMARK (BM_NrCoreLearning)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NrCoreReducing)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SpeexPreprocess)->Unit (benchmark::kMillisecond);

// Keeps each benchmark's CPU time per iteration (one second of audio) for the ratio.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    // Keyed by the bare function name, which has to match the names main() looks up. A later entry
    // replaces an earlier one, so the mean, reported after the single repetitions, is what
    // remains.
    std::map<std::string, double> cpuTime;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        // With repetitions the mean stands for the benchmark.
        for (const auto& run : runs)
            if ((run.run_type == Run::RT_Iteration && run.iterations > 0)
                || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean"))
                cpuTime[run.run_name.function_name] = run.GetAdjustedCPUTime();
        // The base class still prints the usual table; without this call the console would show no
        // results.
        ConsoleReporter::ReportRuns (runs);
    }
};
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto& t = reporter.cpuTime;
    // A filter on the command line can leave benchmarks out. Then no ratio is printed, and at() is
    // never asked for a missing name.
    if (t.count ("BM_NrCoreLearning") && t.count ("BM_NrCoreReducing") && t.count ("BM_SpeexPreprocess"))
    {
        // The slower of our two modes against the peer.
        const double ours = std::max (t.at ("BM_NrCoreLearning"), t.at ("BM_NrCoreReducing"));
        // With 12 ms learning, 9 ms reducing and 10 ms for the peer this prints 1.20; above 1 our
        // core is the slower one.
        std::printf ("ratio nr_core = %.2f\n", ours / t.at ("BM_SpeexPreprocess"));
    }
    benchmark::Shutdown();
    return 0;
}
