// The C interface. Control calls (load, rate, rate list, destroy) are serialised by one mutex
// that the audio thread never takes; they build a complete filter state and hand it to the
// audio thread through an atomic pointer. The audio thread hands the state it replaces back
// through a few atomic slots, and the next control call frees it, so no state is ever freed
// (nor its worker threads joined) on the audio thread.
//
// Every change of what is heard (a new filter, another rate, enabling or disabling) is a
// transition: the audio thread runs the old and the new path side by side, first until the
// new filter has heard enough input to sound as it will (its warm-up), then for a crossfade.
// Only an engine that has processed nothing yet switches at once.
#include "dap.h"

#include "Convolver.h"
#include "FftPlans.h"
#include "FilterFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

struct dap_context
{
    dap::FftPlans plans;
};

namespace
{

// What the audio thread runs: a convolver, or nothing for pass-through.
struct Program
{
    std::unique_ptr<dap::Convolver> convolver;
    int warmUpFrames = 0;   // input the convolver needs before its output is (nearly) settled
    int fadeFrames = 1;     // the crossfade into or out of this program
};

constexpr double fadeSeconds = 0.04;
constexpr int transitionChunk = 512;   // frames per pass while two paths run

// Frames after which the taps still to come hold less than 1e-5 of the response's energy
// (-50 dB): from then on a convolver started with empty history is as good as settled.
// At most one second, so that a transition always ends soon.
int warmUpFor (const dap::ImpulseResponse& response)
{
    double total = 0.0;
    for (float s : response.samples)
        total += double (s) * double (s);
    double remaining = total;
    int frames = response.taps;
    for (int i = 0; i < response.taps; ++i)
    {
        double tap = 0.0;
        for (int c = 0; c < response.channels; ++c)
        {
            const double s = response.channel (c)[i];
            tap += s * s;
        }
        remaining -= tap;
        if (remaining <= 1e-5 * total)
        {
            frames = i + 1;
            break;
        }
    }
    return std::min (frames, response.sampleRate);
}

bool realtimeAllowed()
{
    rlimit limit {};
    return ::geteuid() == 0 || (::getrlimit (RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0);
}

template <typename F>
int guarded (F&& f) noexcept
{
    try
    {
        return f();
    }
    catch (const std::bad_alloc&)
    {
        return DAP_ERR_NO_MEMORY;
    }
    catch (...)
    {
        return DAP_ERR_NO_MEMORY;
    }
}

} // namespace

struct dap_engine
{
    dap_context* context = nullptr;
    dap::ConvolverLayout layout;
    bool realtime = false;

    // Control side, under controlMutex.
    std::mutex controlMutex;
    std::unique_ptr<dap::FilterSet> filter;
    int sampleRate = 0;
    bool programCurrent = false;   // the last published program matches filter and rate

    // Hand-over.
    std::atomic<Program*> incoming { nullptr };
    std::array<std::atomic<Program*>, 4> retired {};
    std::atomic<int> enabled { 1 };

    // Audio side.
    Program* active = nullptr;
    dap::Convolver* current = nullptr;   // what is heard; null: the input itself
    bool started = false;                // audio has been processed
    // A transition from `from` to `to` (either may be null for the input itself).
    bool transitioning = false;
    dap::Convolver* from = nullptr;
    dap::Convolver* to = nullptr;
    Program* leaving = nullptr;          // owns `from` when it is not the active program's
    int leavingSlot = -1;                // the retired slot kept free for it
    int warmUpLeft = 0;
    int fadeDone = 0;
    int fadeLength = 1;
    std::vector<float> dry, fromOut, toOut;

    dap_engine()
        : dry (2 * size_t (transitionChunk)), fromOut (2 * size_t (transitionChunk)), toOut (2 * size_t (transitionChunk))
    {
    }

    ~dap_engine()
    {
        reclaim();
        delete incoming.exchange (nullptr);
        delete leaving;
        delete active;
    }

    void reclaim()
    {
        for (auto& slot : retired)
            delete slot.exchange (nullptr, std::memory_order_acquire);
    }

    void publish (std::unique_ptr<Program> program)
    {
        reclaim();
        // A program the audio thread never took is not referenced anywhere else.
        delete incoming.exchange (program.release(), std::memory_order_acq_rel);
    }

    int rebuild()
    {
        programCurrent = true;
        auto program = std::make_unique<Program>();
        program->fadeFrames = std::max (1, int (fadeSeconds * (sampleRate > 0 ? sampleRate : 48000)));
        int result = DAP_OK;
        if (filter != nullptr)
        {
            if (const dap::ImpulseResponse* response = filter->find (sampleRate))
            {
                try
                {
                    program->convolver = std::make_unique<dap::Convolver> (*response, layout, context->plans, realtime);
                    program->warmUpFrames = warmUpFor (*response);
                }
                catch (...)
                {
                    filter.reset();
                    result = DAP_ERR_NO_MEMORY;
                }
            }
            else
                result = DAP_ERR_RATE_UNSUPPORTED;
        }
        publish (std::move (program));
        return result;
    }

    // Audio thread. Returns the index of a free retired slot, or -1.
    int freeRetiredSlot() const noexcept
    {
        for (size_t i = 0; i < retired.size(); ++i)
            if (retired[i].load (std::memory_order_relaxed) == nullptr)
                return int (i);
        return -1;
    }

    dap::Convolver* heardConvolver (bool enabled) const noexcept
    {
        return enabled && active != nullptr ? active->convolver.get() : nullptr;
    }

    void begin (dap::Convolver* target, Program* oldProgram, int slot) noexcept
    {
        if (! started)
        {
            // Nothing has been heard yet: switch at once.
            if (target != nullptr)
                target->reset();
            current = target;
            if (oldProgram != nullptr)
                retired[size_t (slot)].store (oldProgram, std::memory_order_release);
            return;
        }
        transitioning = true;
        from = current;
        to = target;
        leaving = oldProgram;
        leavingSlot = slot;
        if (to != nullptr)
            to->reset();
        warmUpLeft = to != nullptr && active != nullptr ? active->warmUpFrames : 0;
        fadeLength = active != nullptr ? active->fadeFrames : int (fadeSeconds * 48000);
        fadeDone = 0;
    }

    void finish() noexcept
    {
        transitioning = false;
        current = to;
        from = to = nullptr;
        if (leaving != nullptr)
            retired[size_t (leavingSlot)].store (leaving, std::memory_order_release);
        leaving = nullptr;
        leavingSlot = -1;
    }

    // Starts a transition when what should be heard differs from what is.
    void update (bool enabled) noexcept
    {
        if (transitioning)
            return;
        if (incoming.load (std::memory_order_relaxed) != nullptr)
        {
            const int slot = freeRetiredSlot();
            if (slot >= 0)
            {
                Program* old = active;
                active = incoming.exchange (nullptr, std::memory_order_acq_rel);
                dap::Convolver* target = heardConvolver (enabled);
                if (current == nullptr && target == nullptr)
                    retired[size_t (slot)].store (old, std::memory_order_release);
                else
                    begin (target, old, slot);
                return;
            }
        }
        dap::Convolver* target = heardConvolver (enabled);
        if (target != current)
            begin (target, nullptr, -1);
    }

    // Runs both paths over interleaved stereo; returns the frames done before the transition
    // ended (the rest is for the steady path).
    int transition (const float* input, float* output, int frames) noexcept
    {
        int done = 0;
        while (done < frames && transitioning)
        {
            const int n = std::min (transitionChunk, frames - done);
            const size_t samples = 2 * size_t (n);
            std::copy (input + 2 * size_t (done), input + 2 * size_t (done) + samples, dry.data());
            const float* a = dry.data();
            const float* b = dry.data();
            if (from != nullptr)
            {
                from->process (dry.data(), fromOut.data(), n);
                a = fromOut.data();
            }
            if (to != nullptr)
            {
                to->process (dry.data(), toOut.data(), n);
                b = toOut.data();
            }
            float* out = output + 2 * size_t (done);
            for (int i = 0; i < n; ++i)
            {
                float g = 1.0f;
                if (warmUpLeft > 0)
                {
                    --warmUpLeft;
                    g = 0.0f;
                }
                else if (fadeDone < fadeLength)
                {
                    // Raised cosine: no corner where the fade starts or ends.
                    g = float (0.5 - 0.5 * std::cos (M_PI * (fadeDone + 0.5) / fadeLength));
                    ++fadeDone;
                }
                for (int c = 0; c < 2; ++c)
                {
                    const size_t k = 2 * size_t (i) + size_t (c);
                    out[k] = g == 0.0f ? a[k] : g == 1.0f ? b[k] : a[k] + g * (b[k] - a[k]);
                }
            }
            done += n;
            if (warmUpLeft == 0 && fadeDone >= fadeLength)
                finish();
        }
        return done;
    }
};

extern "C" {

const dap_context* dap_getContext (void)
{
    static dap_context context;
    return &context;
}

int dap_create (dap_handle* handle, const dap_context* context, int maxRates, int workerPartition, int versionMajor, int versionMinor)
{
    if (handle == nullptr)
        return DAP_ERR_ARGUMENT;
    *handle = nullptr;
    if (versionMajor != DAP_INTERFACE_MAJOR || versionMinor > DAP_INTERFACE_MINOR)
        return DAP_ERR_VERSION;
    if (context == nullptr || context != dap_getContext())
        return DAP_ERR_CONTEXT;
    if (maxRates < 1 || maxRates > DAP_MAX_RATES || workerPartition < 256 || workerPartition > 65536
        || (workerPartition & (workerPartition - 1)) != 0)
        return DAP_ERR_ARGUMENT;
    return guarded ([&] {
        auto engine = std::make_unique<dap_engine>();
        engine->context = const_cast<dap_context*> (context);
        engine->layout.firstWorkerPartition = workerPartition;
        engine->realtime = realtimeAllowed();
        *handle = engine.release();
        return (*handle)->realtime ? int (DAP_OK) : int (DAP_FLAG_NO_REALTIME);
    });
}

void dap_destroy (dap_handle handle)
{
    delete handle;
}

int dap_loadFilterFromFile (dap_handle handle, const char* path)
{
    if (handle == nullptr || path == nullptr)
        return DAP_ERR_ARGUMENT;
    return guarded ([&] {
        std::lock_guard<std::mutex> lock (handle->controlMutex);
        handle->filter.reset();
        auto loaded = std::make_unique<dap::FilterSet>();
        int result;
        try
        {
            result = dap::readFilterFile (path, *loaded);
        }
        catch (const std::bad_alloc&)
        {
            result = DAP_ERR_NO_MEMORY;
        }
        if (result == DAP_OK)
            handle->filter = std::move (loaded);
        const int built = handle->rebuild();
        if (result != DAP_OK)
            return result;
        return built == DAP_ERR_RATE_UNSUPPORTED ? int (DAP_OK) : built;
    });
}

int dap_getFilterSamplerates (dap_handle handle, int* rates, int count)
{
    if (handle == nullptr || rates == nullptr || count < 1)
        return DAP_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lock (handle->controlMutex);
    rates[0] = 0;
    if (handle->filter == nullptr)
        return DAP_ERR_NO_FILTER;
    const auto& responses = handle->filter->responses;
    const int n = std::min (count, int (responses.size()));
    for (int i = 0; i < n; ++i)
        rates[i] = responses[size_t (i)].sampleRate;
    if (n < count)
        rates[n] = 0;
    return handle->filter->find (handle->sampleRate) != nullptr ? DAP_OK : DAP_ERR_RATE_UNSUPPORTED;
}

int dap_setSamplerate (dap_handle handle, int sampleRate)
{
    if (handle == nullptr || sampleRate < DAP_MIN_RATE || sampleRate > DAP_MAX_RATE)
        return DAP_ERR_ARGUMENT;
    return guarded ([&] {
        std::lock_guard<std::mutex> lock (handle->controlMutex);
        if (sampleRate == handle->sampleRate && handle->programCurrent)
            return handle->filter == nullptr || handle->filter->find (sampleRate) != nullptr ? int (DAP_OK)
                                                                                            : int (DAP_ERR_RATE_UNSUPPORTED);
        handle->sampleRate = sampleRate;
        return handle->rebuild();
    });
}

int dap_enable (dap_handle handle, int enable)
{
    if (handle == nullptr)
        return DAP_ERR_ARGUMENT;
    handle->enabled.store (enable != 0 ? 1 : 0, std::memory_order_relaxed);
    return DAP_OK;
}

int dap_process (dap_handle handle, const float* input, float* output, int frames, int channels)
{
    if (frames <= 0)
        return DAP_OK;
    if (handle == nullptr || input == nullptr || output == nullptr)
        return DAP_ERR_ARGUMENT;

    const bool enabled = handle->enabled.load (std::memory_order_relaxed) != 0;
    if (channels != 2)
    {
        if (channels < 1)
            return DAP_ERR_CHANNELS;
        if (input != output)
            std::copy (input, input + size_t (frames) * size_t (channels), output);
        return DAP_ERR_CHANNELS;
    }

    handle->update (enabled);
    handle->started = true;
    int done = 0;
    while (done < frames)
    {
        if (handle->transitioning)
        {
            done += handle->transition (input + 2 * size_t (done), output + 2 * size_t (done), frames - done);
            handle->update (enabled);
            continue;
        }
        const float* in = input + 2 * size_t (done);
        float* out = output + 2 * size_t (done);
        const int n = frames - done;
        if (handle->current != nullptr)
            handle->current->process (in, out, n);
        else if (in != out)
            std::copy (in, in + 2 * size_t (n), out);
        done = frames;
    }
    return DAP_OK;
}

void* dap_malloc (size_t size, size_t alignment)
{
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    if (alignment < sizeof (void*))
        alignment = sizeof (void*);
    void* block = nullptr;
    return ::posix_memalign (&block, alignment, size) == 0 ? block : nullptr;
}

void dap_free (void* block)
{
    std::free (block);
}

} // extern "C"
