/*
 * Each loop body is written once and forced inline into two wrappers, so one source yields a plain
 * version and one that may use wider registers and fused multiply-add. kernels() picks a matching
 * pair on its first call and returns that same pair afterwards. Fusing skips a rounding, so the
 * two versions can differ in the last bits.
 */
#include "Kernels.h"

#include <cstring>

namespace dap
{
namespace
{

// Reads x[0] to x[taps + 6], so the caller must provide taps + 7 floats; with taps == 0 the output
// is eight zeros.
__attribute__ ((always_inline)) inline void headBody (const float* reversedTaps, int taps, const float* x, float* out)
{
    float acc[headChunk] = {};
    for (int k = 0; k < taps; ++k)
    {
        const float h = reversedTaps[k];
        for (int j = 0; j < headChunk; ++j)
            acc[j] += h * x[k + j];
    }
    std::memcpy (out, acc, sizeof acc);
}

// Chunks of 16 bins keep the accumulators in registers while all partitions stream past.
__attribute__ ((always_inline)) inline void multiplyAddBody (float* acc, const float* const* x, const float* const* h, int count, int stride)
{
    constexpr int chunk = 16;
    // stride must be a multiple of 16: with 24, the second pass would cover bins 16 to 31 and run
    // past the real part.
    for (int f = 0; f < stride; f += chunk)
    {
        float re[chunk] = {};
        float im[chunk] = {};
        for (int k = 0; k < count; ++k)
        {
            const float* xr = x[k] + f;
            const float* xi = xr + stride;
            const float* hr = h[k] + f;
            const float* hi = hr + stride;
            for (int j = 0; j < chunk; ++j)
            {
                re[j] += xr[j] * hr[j] - xi[j] * hi[j];
                im[j] += xr[j] * hi[j] + xi[j] * hr[j];
            }
        }
        // acc is overwritten, not added to, so the caller need not clear it.
        std::memcpy (acc + f, re, sizeof re);
        std::memcpy (acc + stride + f, im, sizeof im);
    }
}

void headBaseline (const float* r, int taps, const float* x, float* out) { headBody (r, taps, x, out); }
void multiplyAddBaseline (float* acc, const float* const* x, const float* const* h, int count, int stride) { multiplyAddBody (acc, x, h, count, stride); }

__attribute__ ((target ("avx2,fma"))) void headAvx2 (const float* r, int taps, const float* x, float* out) { headBody (r, taps, x, out); }
__attribute__ ((target ("avx2,fma"))) void multiplyAddAvx2 (float* acc, const float* const* x, const float* const* h, int count, int stride) { multiplyAddBody (acc, x, h, count, stride); }

} // namespace

const Kernels& kernels()
{
    static const Kernels chosen = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
            return Kernels { headAvx2, multiplyAddAvx2 };
        return Kernels { headBaseline, multiplyAddBaseline };
    }();
    return chosen;
}

} // namespace dap
