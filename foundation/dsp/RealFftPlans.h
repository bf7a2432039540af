#pragma once

#include <mutex>

struct fftw_plan_s;

// FFTW's planner is not thread-safe; executing a plan is. So every plan in the process is
// made under one mutex, before audio runs, and the audio thread only executes plans that
// already exist. The plans are estimated, not measured, so every run computes the same
// numbers.
namespace velmor
{
// The one lock around FFTW's (double-precision) planner.
std::mutex& fftwPlannerMutex();

// Real-to-complex and complex-to-real plans of one size, out of place, for arrays
// aligned to 64 bytes. The inverse overwrites its complex input.
struct RealFftPlans
{
    int size = 0;
    fftw_plan_s* forward = nullptr;
    fftw_plan_s* inverse = nullptr;
};

// Makes the plans for 2048 and 4096 points once per process (later calls return at
// once). Call from a thread that may block, never from the audio thread. False when
// FFTW could not make them.
bool prepareRealFftPlans();

// The plans for size points (2048 or 4096), or null when they have not been prepared.
// Lock-free; safe on the audio thread.
const RealFftPlans* realFftPlans (int size) noexcept;
}
