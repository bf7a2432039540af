// Zero-latency FIR convolution of two interleaved channels.
//
// The first taps are convolved directly; the rest of the impulse response is cut into
// uniformly partitioned frequency-domain levels whose partitions grow with their distance
// from the start (Gardner's non-uniform scheme). A level whose first tap lies one partition
// ahead is computed on the audio thread the moment its input block is complete; a level
// whose first tap lies two partitions ahead has a whole period of slack, so a worker thread
// computes it. The audio thread never waits for a worker: when a result is not ready at its
// deadline it computes that result itself from the same data, so the output is correct
// (and bit-identical) whatever the timing.
#pragma once

#include "AlignedBuffer.h"
#include "FftPlans.h"
#include "FilterFile.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore.h>
#include <thread>
#include <vector>

namespace dap
{

struct ConvolverLayout
{
    int headTaps = 64;                 // taps convolved directly; also the smallest partition
    int maxPartition = 16384;          // the largest partition
    int firstWorkerPartition = 4096;   // levels of this partition size and up run on workers
    int growthShift = 2;               // each level's partition is 4 times the previous one
};

class Convolver
{
public:
    struct LevelInfo
    {
        int partitionSize;
        int partitions;
        int firstTap;
        bool onWorker;
    };

    // A mono response filters both channels. Throws std::bad_alloc or std::system_error.
    Convolver (const ImpulseResponse& response, const ConvolverLayout& layout, FftPlans& plans, bool realtimeWorkers);
    ~Convolver();

    Convolver (const Convolver&) = delete;
    Convolver& operator= (const Convolver&) = delete;

    // Audio thread: forgets all input so far.
    void reset() noexcept;
    // Audio thread: filters interleaved stereo frames; in and out may be the same buffer.
    void process (const float* in, float* out, int frames) noexcept;

    std::vector<LevelInfo> levels() const;

private:
    struct Scratch
    {
        AlignedBuffer time;
        AlignedBuffer spectrum;
        std::vector<const float*> x;
        std::vector<const float*> h;
    };

    enum JobState : int { idle, pending, running, done };

    struct Job
    {
        std::atomic<int> state { idle };
        int count = 0;
        std::vector<int> slots;   // input spectra, newest first
        AlignedBuffer out;        // both channels' results for one period
    };

    struct Level
    {
        ~Level();

        int size = 0;             // partition size N; the level's period
        int partitions = 0;
        int firstTap = 0;
        bool onWorker = false;
        const FftPlan* fft = nullptr;
        int stride = 0;
        int filterChannels = 1;
        AlignedBuffer filter;     // partition spectra, scaled for the unnormalised inverse transform
        int slotCount = 0;
        AlignedBuffer spectra;    // input spectra of both channels, slotCount slots
        std::vector<int> window;  // the slots of the newest input blocks, newest first
        int valid = 0;            // blocks in the window since the last reset
        std::vector<uint8_t> used;
        AlignedBuffer output;     // both channels' output for the current period
        Scratch audio;

        std::array<Job, 4> jobs;
        int awaited = -1;         // the job whose result the next period needs
        sem_t wake {};
        bool wakeReady = false;
        std::atomic<bool> stopping { false };
        std::thread worker;
        Scratch workerScratch;

        float* spectrum (int slot, int channel) const { return spectra.data() + (size_t (slot) * 2 + size_t (channel)) * 2 * size_t (stride); }
        const float* filterPartition (int channel, int k) const
        {
            const int fc = channel < filterChannels ? channel : filterChannels - 1;
            return filter.data() + (size_t (fc) * size_t (partitions) + size_t (k)) * 2 * size_t (stride);
        }
    };

    static void computePeriod (const Level& level, const int* slots, int count, float* out, Scratch& scratch) noexcept;
    static void workerMain (Level& level, bool realtime);
    void boundary (Level& level) noexcept;
    void pushBlock (Level& level) noexcept;
    void collect (Level& level) noexcept;
    void publish (Level& level) noexcept;

    int headTaps = 0;
    int filterChannels = 1;
    AlignedBuffer reversedHead;        // per filter channel, headTaps reversed taps
    size_t ringSize = 0;               // power of two; each ring holds it twice so windows are contiguous
    std::array<AlignedBuffer, 2> rings;
    std::array<AlignedBuffer, 2> mix;  // one segment's output per channel
    std::vector<std::unique_ptr<Level>> levelList;
    uint64_t position = 0;             // frames since the last reset
};

} // namespace dap
