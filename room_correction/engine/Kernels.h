// The convolver's inner loops, compiled twice (baseline and AVX2 with FMA) and chosen once at
// run time. Each output is computed by the same operations in the same order whatever the
// block size or thread, so results are bit-identical for any way of cutting the stream.
#pragma once

namespace dap
{

constexpr int headChunk = 8;  // outputs of the direct-form head computed at once

struct Kernels
{
    // out[0..7] = sum over k < taps of reversedTaps[k] * x[k + j]
    void (*head) (const float* reversedTaps, int taps, const float* x, float* out);
    // acc = sum over k < count of x[k] * h[k]; spectra in split form, re at p, im at p + stride
    void (*multiplyAdd) (float* acc, const float* const* x, const float* const* h, int count, int stride);
};

const Kernels& kernels();

} // namespace dap
