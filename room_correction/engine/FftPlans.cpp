/*
 * Builds a forward and an inverse FFTW plan the first time a size is asked for and hands out the
 * stored pair after that. Each pair sits behind its own pointer, so a reference from get stays
 * valid while other sizes are added.
 */
#include "FftPlans.h"

#include "AlignedBuffer.h"

namespace dap
{

FftPlans::~FftPlans()
{
    for (auto& entry : plans)
    {
        fftwf_destroy_plan (entry.second->forward);
        fftwf_destroy_plan (entry.second->inverse);
    }
}

const FftPlan& FftPlans::get (int size)
{
    std::lock_guard<std::mutex> lock (mutex);
    auto& slot = plans[size];
    if (slot != nullptr)
        return *slot;

    auto plan = std::make_unique<FftPlan>();
    plan->size = size;
    // For size 1024: 513 bins, rounded up to 528.
    plan->stride = spectrumStride (size);
    // Scratch for the planner only: the plans later run on other arrays, which FFTW requires to be
    // aligned like these.
    AlignedBuffer time { size_t (size) };
    AlignedBuffer spectrum (2 * size_t (plan->stride));
    // Estimated, not measured: measuring takes seconds on first use and may choose other
    // algorithms in another process, whose output then differs in the last bits.
    fftwf_iodim dim { size, 1, 1 };
    plan->forward = fftwf_plan_guru_split_dft_r2c (1, &dim, 0, nullptr, time.data(), spectrum.data(),
                                                   spectrum.data() + plan->stride, FFTW_ESTIMATE);
    plan->inverse = fftwf_plan_guru_split_dft_c2r (1, &dim, 0, nullptr, spectrum.data(),
                                                   spectrum.data() + plan->stride, time.data(), FFTW_ESTIMATE);
    if (plan->forward == nullptr || plan->inverse == nullptr)
    {
        if (plan->forward != nullptr)
            fftwf_destroy_plan (plan->forward);
        if (plan->inverse != nullptr)
            fftwf_destroy_plan (plan->inverse);
        // Takes out the null entry that plans[size] inserted; the destructor would dereference it.
        plans.erase (size);
        throw std::bad_alloc();
    }
    slot = std::move (plan);
    return *slot;
}

} // namespace dap
