/*
 * Builds the forward and inverse real FFT plans for both sizes once, under the planner mutex, and
 * sets plansReady last, so that a lookup finds either both complete pairs or nothing.
 */
#include "RealFftPlans.h"

#include <atomic>
#include <fftw3.h>

namespace velmor
{
namespace
{
constexpr int planSizes[] = { 2048, 4096 };

RealFftPlans plans[2];
std::atomic<bool> plansReady { false };

bool makePlans (RealFftPlans& p, int size)
{
    // These arrays only show the planner the layout and alignment; estimated plans leave their
    // contents alone, so they can go as soon as planning ends.
    auto* time = fftw_alloc_real ((size_t) size);
    auto* spectrum = fftw_alloc_complex ((size_t) size / 2 + 1);
    if (time == nullptr || spectrum == nullptr)
    {
        fftw_free (time);
        fftw_free (spectrum);
        return false;
    }

    p.size = size;
    p.forward = fftw_plan_dft_r2c_1d (size, time, spectrum, FFTW_ESTIMATE);
    p.inverse = fftw_plan_dft_c2r_1d (size, spectrum, time, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    fftw_free (time);
    fftw_free (spectrum);
    return p.forward != nullptr && p.inverse != nullptr;
}
}

std::mutex& fftwPlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool prepareRealFftPlans()
{
    if (plansReady.load (std::memory_order_acquire))
        return true;

    std::lock_guard<std::mutex> lock (fftwPlannerMutex());
    // Another thread may have made the plans while this one waited for the mutex.
    if (plansReady.load (std::memory_order_relaxed))
        return true;

    for (int i = 0; i < 2; ++i)
        if (! makePlans (plans[i], planSizes[i]))
            return false;

    plansReady.store (true, std::memory_order_release);
    return true;
}

const RealFftPlans* realFftPlans (int size) noexcept
{
    if (! plansReady.load (std::memory_order_acquire))
        return nullptr;
    for (int i = 0; i < 2; ++i)
        if (plans[i].size == size)
            return &plans[i];
    return nullptr;
}
}
