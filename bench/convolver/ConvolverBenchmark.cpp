// CPU cost of the room-correction engine beside zita-convolver: stereo at 48 kHz, a 65536-tap
// filter per channel, blocks of 256 frames, both at zero added latency (zita with its
// smallest partition equal to the block). Both engines compute part of the work on their own
// threads, so the figure is the whole process's CPU time per second of audio, with blocks
// delivered at the pace of a live 48 kHz stream. The pacing itself costs CPU (a timed sleep per
// block), so a run that only copies the blocks is measured too and taken off both figures.
#include "FilterFile.h"
#include "dap.h"

#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int rate = 48000;
constexpr int taps = 65536;
constexpr int block = 256;
constexpr int secondsPerIteration = 1;
constexpr int blocksPerIteration = secondsPerIteration * rate / block;

double processSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return double (t.tv_sec) + 1e-9 * double (t.tv_nsec);
}

// Sleeps until the next block is due, as an audio device would call.
class Pace
{
public:
    Pace() { clock_gettime (CLOCK_MONOTONIC, &next); }
    void wait()
    {
        next.tv_nsec += long (1e9 * block / rate);
        while (next.tv_nsec >= 1000000000L)
        {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }

private:
    timespec next {};
};

std::vector<float> decayingNoise (int count, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.05f);
    std::vector<float> v (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        v[size_t (i)] = noise (random) * std::exp (-4.0f * float (i) / float (count));
    return v;
}

struct Setup
{
    std::vector<float> left = decayingNoise (taps, 1);
    std::vector<float> right = decayingNoise (taps, 2);
    std::vector<float> input;  // interleaved stereo, one iteration's worth

    Setup()
    {
        std::mt19937 random (3);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        input.resize (2 * size_t (block) * blocksPerIteration);
        for (float& s : input)
            s = uniform (random);
    }
};

const Setup& setup()
{
    static const Setup s;
    return s;
}

class OurEngine
{
public:
    explicit OurEngine (const std::vector<float>& left, const std::vector<float>& right)
    {
        dap_create (&handle, dap_getContext(), 8, 4096, DAP_INTERFACE_MAJOR, DAP_INTERFACE_MINOR);
        dap::ImpulseResponse ir;
        ir.sampleRate = rate;
        ir.channels = right.empty() ? 1 : 2;
        ir.taps = int (left.size());
        ir.samples = left;
        ir.samples.insert (ir.samples.end(), right.begin(), right.end());
        dap::FilterSet set;
        set.responses.push_back (ir);
        char path[] = "/tmp/bench-convolver-XXXXXX";
        const int fd = mkstemp (path);
        const auto bytes = dap::encodeFilter (set);
        if (fd < 0 || write (fd, bytes.data(), bytes.size()) != ssize_t (bytes.size()))
            std::abort();
        close (fd);
        dap_setSamplerate (handle, rate);
        if (dap_loadFilterFromFile (handle, path) != DAP_OK)
            std::abort();
        unlink (path);
    }
    ~OurEngine() { dap_destroy (handle); }

    void process (const float* in, float* out) { dap_process (handle, in, out, block, 2); }

private:
    dap_handle handle = nullptr;
};

class ZitaEngine
{
public:
    ZitaEngine (const std::vector<float>& left, const std::vector<float>& right)
    {
        convolver.set_options (Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
        if (convolver.configure (2, 2, uint32_t (left.size()), block, block, Convproc::MAXPART, 0.0f) != 0)
            std::abort();
        convolver.impdata_create (0, 0, 1, const_cast<float*> (left.data()), 0, int (left.size()));
        convolver.impdata_create (1, 1, 1, const_cast<float*> ((right.empty() ? left : right).data()), 0, int (left.size()));
        // Real-time priority when the user may have it, like a JACK client; otherwise ordinary threads.
        if (sched_get_priority_max (SCHED_FIFO) > 0 && realtimeAllowed())
            convolver.start_process (sched_get_priority_max (SCHED_FIFO) - 10, SCHED_FIFO);
        else
            convolver.start_process (0, SCHED_OTHER);
    }
    ~ZitaEngine()
    {
        convolver.stop_process();
        convolver.cleanup();
    }

    // sync: wait for late levels, so the output is complete even when run faster than real time.
    void process (const float* in, float* out, bool sync)
    {
        float* l = convolver.inpdata (0);
        float* r = convolver.inpdata (1);
        for (int i = 0; i < block; ++i)
        {
            l[i] = in[2 * i];
            r[i] = in[2 * i + 1];
        }
        convolver.process (sync);
        const float* ol = convolver.outdata (0);
        const float* orr = convolver.outdata (1);
        for (int i = 0; i < block; ++i)
        {
            out[2 * i] = ol[i];
            out[2 * i + 1] = orr[i];
        }
    }

private:
    static bool realtimeAllowed() { return geteuid() == 0 || std::getenv ("BENCH_REALTIME") != nullptr; }
    Convproc convolver;
};

double oursCpu = 0.0, zitaCpu = 0.0, paceCpu = 0.0;

template <typename Engine, typename Process>
void runPaced (benchmark::State& state, Engine& engine, Process process, double& result)
{
    const auto& input = setup().input;
    std::vector<float> output (2 * block);
    double total = 0.0;
    for (auto _ : state)
    {
        Pace pace;
        const double start = processSeconds();
        for (int b = 0; b < blocksPerIteration; ++b)
        {
            process (engine, input.data() + 2 * size_t (b) * block, output.data());
            benchmark::DoNotOptimize (output.data());
            pace.wait();
        }
        const double used = processSeconds() - start;
        state.SetIterationTime (used / secondsPerIteration);
        total += used;
    }
    result = total / double (state.iterations() * secondsPerIteration);
    state.counters["cpu_ms_per_audio_s"] = 1e3 * result;
}

void BM_Pace (benchmark::State& state)
{
    int none = 0;
    runPaced (state, none, [] (int&, const float* in, float* out) { std::copy (in, in + 2 * block, out); }, paceCpu);
}

void BM_Ours (benchmark::State& state)
{
    OurEngine engine (setup().left, setup().right);
    runPaced (state, engine, [] (OurEngine& e, const float* in, float* out) { e.process (in, out); }, oursCpu);
}

void BM_Zita (benchmark::State& state)
{
    ZitaEngine engine (setup().left, setup().right);
    runPaced (state, engine, [] (ZitaEngine& e, const float* in, float* out) { e.process (in, out, false); }, zitaCpu);
}

BENCHMARK (BM_Pace)->Name ("convolver/pacing_only_block256")->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Ours)->Name ("convolver/ours_65536taps_stereo_block256")->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Zita)->Name ("convolver/zita_65536taps_stereo_block256")->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);

// Frames from input to output, from an impulse through a single-tap filter.
template <typename Engine, typename Process>
int latency (Process process)
{
    std::vector<float> unit (1, 1.0f);
    Engine engine (unit, {});
    std::vector<float> in (2 * block, 0.0f), out (2 * block);
    in[0] = in[1] = 1.0f;
    for (int b = 0; b < 64; ++b)
    {
        process (engine, in.data(), out.data());
        for (int i = 0; i < block; ++i)
            if (std::abs (out[2 * size_t (i)]) > 0.5f)
                return b * block + i;
        std::fill (in.begin(), in.end(), 0.0f);
    }
    return -1;
}

// Both engines must compute the same convolution, or the comparison means nothing.
double relativeDifference()
{
    OurEngine ours (setup().left, setup().right);
    ZitaEngine zita (setup().left, setup().right);
    const auto& input = setup().input;
    std::vector<float> a (2 * block), b (2 * block);
    double peak = 0.0, worst = 0.0;
    for (int k = 0; k < blocksPerIteration; ++k)
    {
        ours.process (input.data() + 2 * size_t (k) * block, a.data());
        zita.process (input.data() + 2 * size_t (k) * block, b.data(), true);
        for (size_t i = 0; i < a.size(); ++i)
        {
            peak = std::max (peak, double (std::abs (b[i])));
            worst = std::max (worst, double (std::abs (a[i] - b[i])));
        }
    }
    return worst / peak;
}

} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    const int ourLatency = latency<OurEngine> ([] (OurEngine& e, const float* in, float* out) { e.process (in, out); });
    const int zitaLatency = latency<ZitaEngine> ([] (ZitaEngine& e, const float* in, float* out) { e.process (in, out, true); });
    const double difference = relativeDifference();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf ("outputs differ by %.2e of their peak\n", difference);
    std::printf ("latency ours = %d frames, zita = %d frames (block %d)\n", ourLatency, zitaLatency, block);
    std::printf ("cpu per second of audio, pacing included: ours = %.2f ms, zita = %.2f ms, pacing alone = %.2f ms\n",
                 1e3 * oursCpu, 1e3 * zitaCpu, 1e3 * paceCpu);
    const double ours = std::max (oursCpu - paceCpu, 1e-6), zita = std::max (zitaCpu - paceCpu, 1e-6);
    std::printf ("cpu per second of audio: ours = %.2f ms, zita = %.2f ms\n", 1e3 * ours, 1e3 * zita);
    if (difference > 1e-4 || ourLatency != 0)
        return 1;
    if (oursCpu > 0.0 && zitaCpu > 0.0)
        std::printf ("ratio convolver = %.2f\n", ours / zita);
    return 0;
}
