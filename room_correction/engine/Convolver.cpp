/*
 * Filters two channels by summing a directly convolved head with the current output period of each
 * partitioned level. process writes the input into per-channel rings, adds up one segment, then
 * runs boundary for each level whose period has just ended. That stores the newest input spectrum
 * and prepares a coming period, on the spot or, for worker levels, through a job that collect
 * picks up one period later. The audio thread and the workers share the jobs, handed over by their
 * atomic state, and the spectra their slots name.
 */
#include "Convolver.h"

#include "Kernels.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <system_error>

namespace dap
{
namespace
{

int ceilDiv (int a, int b) { return (a + b - 1) / b; }

// Each level reaches to where the next larger one starts, and the last takes the remaining taps.
// With the default layout, 10000 taps give 3 partitions of 64 from tap 64, 3 of 256 from 256, 7 of
// 1024 from 1024 and 1 of 4096 from 8192. A response no longer than the head gives no levels.
std::vector<Convolver::LevelInfo> planLevels (int taps, const ConvolverLayout& layout)
{
    std::vector<Convolver::LevelInfo> plan;
    int size = layout.headTaps;
    int first = layout.headTaps;
    while (first < taps)
    {
        const bool onWorker = size >= layout.firstWorkerPartition;
        if (size >= layout.maxPartition)
        {
            plan.push_back ({ size, ceilDiv (taps - first, size), first, onWorker });
            break;
        }
        const int nextSize = std::min (size << layout.growthShift, layout.maxPartition);
        // Starting a worker level at twice its partition size gives it the spare period; the level
        // before it covers the gap with extra partitions.
        const int nextFirst = nextSize >= layout.firstWorkerPartition ? 2 * nextSize : nextSize;
        if (taps <= nextFirst)
        {
            plan.push_back ({ size, ceilDiv (taps - first, size), first, onWorker });
            break;
        }
        plan.push_back ({ size, (nextFirst - first) / size, first, onWorker });
        size = nextSize;
        first = nextFirst;
    }
    return plan;
}

} // namespace

// The flag is set before the post, so the woken worker sees it and returns. The join comes before
// the semaphore and the buffers go, because the worker uses both.
Convolver::Level::~Level()
{
    if (worker.joinable())
    {
        stopping.store (true, std::memory_order_release);
        sem_post (&wake);
        worker.join();
    }
    if (wakeReady)
        sem_destroy (&wake);
}

Convolver::Convolver (const ImpulseResponse& response, const ConvolverLayout& layout, FftPlans& plans, bool realtimeWorkers)
    : headTaps (layout.headTaps), filterChannels (response.channels)
{
    const int taps = response.taps;

    // Reversed taps line up with the ring's oldest-first samples, so one output is a plain dot
    // product. A response shorter than the head leaves zeros at the front.
    reversedHead.resize (size_t (filterChannels) * size_t (headTaps));
    for (int c = 0; c < filterChannels; ++c)
        for (int k = 0; k < std::min (taps, headTaps); ++k)
            reversedHead[size_t (c) * size_t (headTaps) + size_t (headTaps - 1 - k)] = response.channel (c)[k];

    int largest = 0;
    for (const LevelInfo& info : planLevels (taps, layout))
    {
        auto level = std::make_unique<Level>();
        Level& L = *level;
        L.size = info.partitionSize;
        L.partitions = info.partitions;
        L.firstTap = info.firstTap;
        L.onWorker = info.onWorker;
        L.fft = &plans.get (2 * L.size);
        L.stride = L.fft->stride;
        L.filterChannels = filterChannels;
        largest = std::max (largest, L.size);

        const size_t spectrumFloats = 2 * size_t (L.stride);
        L.filter.resize (size_t (filterChannels) * size_t (L.partitions) * spectrumFloats);
        AlignedBuffer time (2 * size_t (L.size));
        const float scale = 1.0f / float (2 * L.size);
        for (int c = 0; c < filterChannels; ++c)
            for (int k = 0; k < L.partitions; ++k)
            {
                // A partition fills the first half of a 2N block and the second half stays zero.
                // The last N samples of the circular convolution are then free of wrap-around, and
                // computePeriod keeps just those.
                std::fill (time.data(), time.data() + time.size(), 0.0f);
                const int from = L.firstTap + k * L.size;
                const int to = std::min (taps, from + L.size);
                for (int i = from; i < to; ++i)
                    time[size_t (i - from)] = response.channel (c)[i] * scale;
                L.fft->toSpectrum (time.data(), L.filter.data() + (size_t (c) * size_t (L.partitions) + size_t (k)) * spectrumFloats);
            }

        // A worker level keeps the slots a late job still reads apart from the live window.
        L.slotCount = L.onWorker ? 2 * L.partitions + 2 : L.partitions + 1;
        // With P partitions, pushBlock keeps at most P - 1 slots and needs one more for the new
        // block. A late job on a worker level can hold P others, 2P in all, so a free slot is
        // found.
        L.spectra.resize (size_t (L.slotCount) * 2 * spectrumFloats);
        L.window.assign (size_t (L.partitions), 0);
        L.used.assign (size_t (L.slotCount), 0);
        L.output.resize (2 * size_t (L.size));
        const auto prepare = [&] (Scratch& s) {
            s.time.resize (2 * size_t (L.size));
            s.spectrum.resize (spectrumFloats);
            s.x.assign (size_t (L.partitions), nullptr);
            s.h.assign (size_t (L.partitions), nullptr);
        };
        prepare (L.audio);
        if (L.onWorker)
        {
            prepare (L.workerScratch);
            for (Job& job : L.jobs)
            {
                job.slots.assign (size_t (L.partitions), 0);
                job.out.resize (2 * size_t (L.size));
            }
            if (sem_init (&L.wake, 0, 0) != 0)
                throw std::system_error (errno, std::generic_category(), "sem_init");
            // Set only after sem_init succeeded, so the destructor leaves an uninitialised
            // semaphore alone and still destroys this one if starting the thread throws.
            L.wakeReady = true;
            L.worker = std::thread (workerMain, std::ref (L), realtimeWorkers);
        }
        levelList.push_back (std::move (level));
    }

    // The ring must hold the 2N frames that the largest level transforms at its boundary, and a
    // power of two lets positions wrap with a mask.
    ringSize = 1;
    while (ringSize < size_t (std::max (2 * largest, headTaps + headChunk)))
        ringSize <<= 1;
    for (int c = 0; c < 2; ++c)
    {
        rings[size_t (c)].resize (2 * ringSize);
        mix[size_t (c)].resize (size_t (headTaps + headChunk));
    }
}

Convolver::~Convolver() = default;

std::vector<Convolver::LevelInfo> Convolver::levels() const
{
    std::vector<LevelInfo> out;
    for (const auto& L : levelList)
        out.push_back ({ L->size, L->partitions, L->firstTap, L->onWorker });
    return out;
}

void Convolver::workerMain (Level& level, bool realtime)
{
    pthread_setname_np (pthread_self(), "dap-convolver");
    if (realtime)
    {
        sched_param param {};
        param.sched_priority = sched_get_priority_min (SCHED_FIFO);
        pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
    }
    for (;;)
    {
        // A signal can interrupt the wait, which is then repeated. A wake-up may also find no
        // pending job, when the audio thread has taken it back; the scan below then does nothing.
        while (sem_wait (&level.wake) != 0 && errno == EINTR)
        {
        }
        if (level.stopping.load (std::memory_order_acquire))
            return;
        for (Job& job : level.jobs)
        {
            int expected = pending;
            // The worker moves a job from pending to running while the audio thread moves it from
            // pending to idle. Only one exchange can succeed, so a job that was taken back is not
            // computed here.
            if (job.state.compare_exchange_strong (expected, running, std::memory_order_acq_rel))
            {
                computePeriod (level, job.slots.data(), job.count, job.out.data(), level.workerScratch);
                job.state.store (done, std::memory_order_release);
            }
        }
    }
}

// Pairs the k-th newest input spectrum with filter partition k, sums the products and transforms
// back once per channel. It writes only to out and the scratch, so the worker and the audio thread
// can run it on one level at the same time, each with its own scratch.
void Convolver::computePeriod (const Level& L, const int* slots, int count, float* out, Scratch& s) noexcept
{
    const size_t n = size_t (L.size);
    for (int c = 0; c < 2; ++c)
    {
        float* dest = out + size_t (c) * n;
        if (count == 0)
        {
            std::fill (dest, dest + n, 0.0f);
            continue;
        }
        for (int k = 0; k < count; ++k)
        {
            s.x[size_t (k)] = L.spectrum (slots[k], c);
            s.h[size_t (k)] = L.filterPartition (c, k);
        }
        kernels().multiplyAdd (s.spectrum.data(), s.x.data(), s.h.data(), count, L.stride);
        L.fft->toTime (s.spectrum.data(), s.time.data());
        std::memcpy (dest, s.time.data() + n, n * sizeof (float));
    }
}

void Convolver::reset() noexcept
{
    position = 0;
    for (auto& ring : rings)
        std::fill (ring.data(), ring.data() + ring.size(), 0.0f);
    for (auto& level : levelList)
    {
        Level& L = *level;
        L.valid = 0;
        std::fill (L.output.data(), L.output.data() + L.output.size(), 0.0f);
        if (L.awaited >= 0)
        {
            // A pending job is withdrawn. A running one is left to finish: its slots stay reserved
            // in pushBlock, and its result is dropped because nothing awaits it any more.
            int expected = pending;
            L.jobs[size_t (L.awaited)].state.compare_exchange_strong (expected, idle, std::memory_order_acq_rel);
            L.awaited = -1;
        }
    }
}

void Convolver::process (const float* in, float* out, int frames) noexcept
{
    const auto& k = kernels();
    const uint64_t mask = ringSize - 1;
    int doneFrames = 0;
    while (doneFrames < frames)
    {
        const int phase = int (position & uint64_t (headTaps - 1));
        // A segment ends at the next multiple of headTaps at the latest, so it cannot cross a
        // level's boundary: at position 100 with 64 head taps the phase is 36 and at most 28
        // frames are taken.
        const int n = std::min (frames - doneFrames, headTaps - phase);
        const float* src = in + 2 * size_t (doneFrames);
        for (int c = 0; c < 2; ++c)
        {
            float* ring = rings[size_t (c)].data();
            for (int i = 0; i < n; ++i)
            {
                const size_t at = size_t ((position + uint64_t (i)) & mask);
                // The second copy lets a window that starts near the ring's end be read on without
                // wrapping. The segment's input is stored before any output is written, which is
                // what allows in and out to be the same buffer.
                ring[at] = ring[at + ringSize] = src[2 * i + c];
            }
        }

        for (int c = 0; c < 2; ++c)
        {
            const float* ring = rings[size_t (c)].data();
            const float* taps = reversedHead.data() + size_t (std::min (c, filterChannels - 1)) * size_t (headTaps);
            float* y = mix[size_t (c)].data();
            for (int j = 0; j < n; j += headChunk)
            {
                // The window starts headTaps - 1 frames before the output frame. Near position 0
                // the unsigned subtraction wraps to the ring's end, which is still zero after a
                // reset.
                const size_t start = size_t ((position + uint64_t (j) - uint64_t (headTaps - 1)) & mask);
                k.head (taps, headTaps, ring + start, y + j);
            }
            for (const auto& level : levelList)
            {
                const float* o = level->output.data() + size_t (c) * size_t (level->size)
                               + size_t (position & uint64_t (level->size - 1));
                for (int i = 0; i < n; ++i)
                    y[i] += o[i];
            }
        }

        float* dest = out + 2 * size_t (doneFrames);
        const float* left = mix[0].data();
        const float* right = mix[1].data();
        for (int i = 0; i < n; ++i)
        {
            dest[2 * i] = left[i];
            dest[2 * i + 1] = right[i];
        }

        position += uint64_t (n);
        doneFrames += n;
        // Partitions are multiples of headTaps, so the levels need checking only at head
        // boundaries. This runs after the segment's output was summed, since boundary replaces the
        // level's output.
        if ((position & uint64_t (headTaps - 1)) == 0)
            for (auto& level : levelList)
                if ((position & uint64_t (level->size - 1)) == 0)
                    boundary (*level);
    }
}

void Convolver::boundary (Level& L) noexcept
{
    if (! L.onWorker)
    {
        pushBlock (L);
        computePeriod (L, L.window.data(), L.valid, L.output.data(), L.audio);
        return;
    }
    // The order matters: the period now starting needs the window without the block that just
    // ended, so collect must run before pushBlock changes it. publish then hands the new window
    // over for the period after.
    collect (L);
    pushBlock (L);
    publish (L);
}

// Transforms the block that just ended (with the one before it) into a free spectrum slot.
void Convolver::pushBlock (Level& L) noexcept
{
    std::fill (L.used.begin(), L.used.end(), uint8_t (0));
    // The oldest block drops out once the window is full: with 3 partitions and 3 valid blocks, 2
    // are kept and the new one goes in front.
    const int keep = std::min (L.valid, L.partitions - 1);
    for (int i = 0; i < keep; ++i)
        L.used[size_t (L.window[size_t (i)])] = 1;
    if (L.onWorker)
        for (const Job& job : L.jobs)
        {
            const int state = job.state.load (std::memory_order_acquire);
            if (state == pending || state == running)
                for (int i = 0; i < job.count; ++i)
                    L.used[size_t (job.slots[size_t (i)])] = 1;
        }
    const int slot = int (std::find (L.used.begin(), L.used.end(), uint8_t (0)) - L.used.begin());

    const size_t start = size_t ((position - 2 * uint64_t (L.size)) & (ringSize - 1));
    for (int c = 0; c < 2; ++c)
        L.fft->toSpectrum (rings[size_t (c)].data() + start, L.spectrum (slot, c));

    std::copy_backward (L.window.begin(), L.window.begin() + keep, L.window.begin() + keep + 1);
    L.window[0] = slot;
    L.valid = keep + 1;
}

// Takes the current period's output from the worker, or computes it when the worker is late.
void Convolver::collect (Level& L) noexcept
{
    if (L.awaited >= 0)
    {
        Job& job = L.jobs[size_t (L.awaited)];
        L.awaited = -1;
        int state = pending;
        // A successful exchange means the worker had not started, and the job is withdrawn. If it
        // fails, state holds the actual value: done allows the copy, while running falls through
        // to the computation below and the late result is ignored.
        if (! job.state.compare_exchange_strong (state, idle, std::memory_order_acq_rel) && state == done)
        {
            std::memcpy (L.output.data(), job.out.data(), L.output.size() * sizeof (float));
            job.state.store (idle, std::memory_order_relaxed);
            return;
        }
    }
    computePeriod (L, L.window.data(), L.valid, L.output.data(), L.audio);
}

void Convolver::publish (Level& L) noexcept
{
    for (size_t j = 0; j < L.jobs.size(); ++j)
    {
        Job& job = L.jobs[j];
        const int state = job.state.load (std::memory_order_acquire);
        // A done job can be reused, because collect has already cleared awaited and its result is
        // either copied or too late.
        if (state != idle && state != done)
            continue;
        job.count = L.valid;
        std::copy (L.window.begin(), L.window.begin() + L.valid, job.slots.begin());
        // The release store comes after the slots and count are filled in, so a worker that takes
        // the job sees them complete; the post follows so that it finds the job pending.
        job.state.store (pending, std::memory_order_release);
        sem_post (&L.wake);
        L.awaited = int (j);
        return;
    }
}

} // namespace dap
