// CPU cost of the room-correction engine beside zita-convolver: stereo at 48 kHz, a 65536-tap
// filter per channel, blocks of 256 frames, both at zero added latency (zita with its
// smallest partition equal to the block). Both engines compute part of the work on their own
// threads, so the figure is the whole process's CPU time per second of audio, with blocks
// delivered at the pace of a live 48 kHz stream. The pacing itself costs CPU (a timed sleep per
// block): the calling thread's own CPU time in each sleep is taken off the figure of that run.
// zita runs in its synchronous mode: otherwise a level its threads finish late is dropped, and
// after five late cycles in a row it stops convolving altogether, which would show as less CPU
// on a busy machine. Ours never drops work: the audio thread computes a late result itself.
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

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return double (t.tv_sec) + 1e-9 * double (t.tv_nsec);
}

struct PacedCost
{
    double engine = 0.0;   // process CPU time, the pacing taken off
    double pacing = 0.0;   // this thread's CPU time in the sleeps
};

// One second of audio at the live pace.
template <typename Process>
PacedCost pacedSecond (Process process)
{
    const auto& input = setup().input;
    std::vector<float> output (2 * block);
    Pace pace;
    PacedCost cost;
    const double start = processSeconds();
    for (int b = 0; b < blocksPerIteration; ++b)
    {
        process (input.data() + 2 * size_t (b) * block, output.data());
        benchmark::DoNotOptimize (output.data());
        const double before = threadSeconds();
        pace.wait();
        cost.pacing += threadSeconds() - before;
    }
    cost.engine = std::max (processSeconds() - start - cost.pacing, 0.0);
    return cost;
}

// The two runs take turns, so a change in the machine's load reaches both alike.
void BM_Convolvers (benchmark::State& state)
{
    OurEngine ours (setup().left, setup().right);
    ZitaEngine zita (setup().left, setup().right);
    double pace = 0.0, a = 0.0, b = 0.0;
    for (auto _ : state)
    {
        const PacedCost o = pacedSecond ([&] (const float* in, float* out) { ours.process (in, out); });
        const PacedCost z = pacedSecond ([&] (const float* in, float* out) { zita.process (in, out, true); });
        state.SetIterationTime (o.engine / secondsPerIteration);
        pace += 0.5 * (o.pacing + z.pacing);
        a += o.engine;
        b += z.engine;
    }
    const double seconds = double (state.iterations() * secondsPerIteration);
    paceCpu = pace / seconds;
    oursCpu = a / seconds;
    zitaCpu = b / seconds;
    state.counters["ours_ms_per_audio_s"] = 1e3 * oursCpu;
    state.counters["zita_ms_per_audio_s"] = 1e3 * zitaCpu;
    state.counters["pacing_ms_per_audio_s"] = 1e3 * paceCpu;
}

BENCHMARK (BM_Convolvers)->Name ("convolver/stereo_65536taps_block256")->UseManualTime()->Iterations (6)->Unit (benchmark::kMillisecond);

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

// Both engines must compute the convolution, or the comparison means nothing: each output is
// checked against the direct sum at a few hundred frames spread over the run, so a fault is
// pinned on the engine that made it.
struct Deviation
{
    double ours = 0.0, zita = 0.0;
};

Deviation deviationFromDirectSum()
{
    OurEngine ours (setup().left, setup().right);
    ZitaEngine zita (setup().left, setup().right);
    const auto& input = setup().input;
    const int frames = block * blocksPerIteration;
    std::vector<float> a (2 * size_t (frames)), b (2 * size_t (frames));
    for (int k = 0; k < blocksPerIteration; ++k)
    {
        const size_t at = 2 * size_t (k) * block;
        ours.process (input.data() + at, a.data() + at);
        zita.process (input.data() + at, b.data() + at, true);
    }
    Deviation worst;
    double peak = 0.0;
    for (int n = 37; n < frames; n += 211)
        for (int c = 0; c < 2; ++c)
        {
            const auto& h = c == 0 ? setup().left : setup().right;
            double sum = 0.0;
            for (int k = 0; k < taps && k <= n; ++k)
                sum += double (h[size_t (k)]) * double (input[2 * size_t (n - k) + size_t (c)]);
            const size_t i = 2 * size_t (n) + size_t (c);
            peak = std::max (peak, std::abs (sum));
            worst.ours = std::max (worst.ours, std::abs (double (a[i]) - sum));
            worst.zita = std::max (worst.zita, std::abs (double (b[i]) - sum));
        }
    worst.ours /= peak;
    worst.zita /= peak;
    return worst;
}

} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    const int ourLatency = latency<OurEngine> ([] (OurEngine& e, const float* in, float* out) { e.process (in, out); });
    const int zitaLatency = latency<ZitaEngine> ([] (ZitaEngine& e, const float* in, float* out) { e.process (in, out, true); });
    const Deviation deviation = deviationFromDirectSum();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf ("deviation from the direct sum, relative to its peak: ours = %.2e, zita = %.2e\n", deviation.ours, deviation.zita);
    std::printf ("latency ours = %d frames, zita = %d frames (block %d)\n", ourLatency, zitaLatency, block);
    std::printf ("cpu per second of audio: ours = %.2f ms, zita = %.2f ms (pacing, taken off: %.2f ms)\n",
                 1e3 * oursCpu, 1e3 * zitaCpu, 1e3 * paceCpu);
    if (deviation.ours > 1e-4 || ourLatency != 0)
        return 1;
    if (deviation.zita > 1e-4)
        std::printf ("no ratio: zita's output was wrong in this run\n");
    else if (oursCpu > 0.0 && zitaCpu > 0.0)
        std::printf ("ratio convolver = %.2f\n", oursCpu / zitaCpu);
    return 0;
}
