// The C interface. Control calls (load, rate, rate list, destroy) are serialised by one mutex
// that the audio thread never takes; they build a complete filter state and hand it to the
// audio thread through an atomic pointer. The audio thread hands the state it replaces back
// through a few atomic slots, and the next control call frees it, so no state is ever freed
// (nor its worker threads joined) on the audio thread.
#include "dap.h"

#include "Convolver.h"
#include "FftPlans.h"
#include "FilterFile.h"

#include <array>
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
};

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
    bool wasEnabled = true;

    ~dap_engine()
    {
        reclaim();
        delete incoming.exchange (nullptr);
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
        int result = DAP_OK;
        if (filter != nullptr)
        {
            if (const dap::ImpulseResponse* response = filter->find (sampleRate))
            {
                try
                {
                    program->convolver = std::make_unique<dap::Convolver> (*response, layout, context->plans, realtime);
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

    // Audio thread.
    void takeIncoming() noexcept
    {
        if (incoming.load (std::memory_order_relaxed) == nullptr)
            return;
        for (auto& slot : retired)
        {
            if (slot.load (std::memory_order_relaxed) != nullptr)
                continue;
            Program* next = incoming.exchange (nullptr, std::memory_order_acq_rel);
            slot.store (active, std::memory_order_release);
            active = next;
            return;
        }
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
        auto loaded = std::make_unique<dap::FilterSet>();
        const int result = dap::readFilterFile (path, *loaded);
        handle->filter = result == DAP_OK ? std::move (loaded) : nullptr;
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

    handle->takeIncoming();
    const bool enabled = handle->enabled.load (std::memory_order_relaxed) != 0;
    dap::Convolver* convolver = handle->active != nullptr ? handle->active->convolver.get() : nullptr;
    if (enabled && ! handle->wasEnabled && convolver != nullptr)
        convolver->reset();
    handle->wasEnabled = enabled;

    if (enabled && convolver != nullptr && channels == 2)
    {
        convolver->process (input, output, frames);
        return DAP_OK;
    }
    if (channels < 1)
        return DAP_ERR_CHANNELS;
    if (input != output)
        std::copy (input, input + size_t (frames) * size_t (channels), output);
    return channels == 2 ? DAP_OK : DAP_ERR_CHANNELS;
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
