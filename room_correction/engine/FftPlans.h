// FFTW plans for real transforms in split (separate real and imaginary) form, made once per
// size for the whole process under one mutex: FFTW's planner is not thread-safe, running a
// plan is.
#pragma once

#include <fftw3.h>

#include <map>
#include <memory>
#include <mutex>

namespace dap
{

struct FftPlan
{
    int size = 0;     // real points
    int stride = 0;   // floats from a spectrum's real part to its imaginary part: size / 2 + 1, rounded up to 16
    fftwf_plan forward = nullptr;  // real[size] -> re[size / 2 + 1], im[size / 2 + 1]
    fftwf_plan inverse = nullptr;  // re, im -> real[size], unscaled; overwrites re and im

    void toSpectrum (float* time, float* spectrum) const { fftwf_execute_split_dft_r2c (forward, time, spectrum, spectrum + stride); }
    void toTime (float* spectrum, float* time) const { fftwf_execute_split_dft_c2r (inverse, spectrum, spectrum + stride, time); }
};

class FftPlans
{
public:
    ~FftPlans();
    // The plan for a power-of-two size; throws std::bad_alloc when FFTW cannot make one.
    const FftPlan& get (int size);

private:
    std::mutex mutex;
    std::map<int, std::unique_ptr<FftPlan>> plans;
};

inline int spectrumStride (int size) { return ((size / 2 + 1 + 15) / 16) * 16; }

} // namespace dap
