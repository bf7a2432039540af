#include "TavikPCM.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr uint32_t firstSeed = 1524325968u;
constexpr uint32_t secondSeed = 4096u;   // state 1, kept times 4096
constexpr int maxSearchSteps = 100;

// Park-Miller minimal standard, 16807 s mod (2^31 - 1), folded without division.
inline uint32_t nextFirst (uint32_t seed)
{
    const uint64_t p = 16807u * (uint64_t) seed;
    uint64_t r = (p & 0x7fffffffu) + (p >> 31);
    r += r >> 31;
    return (uint32_t) (r & 0x7fffffffu);
}

// The same generator modulo 2^19 - 1 on state k = seed / 4096.
inline uint32_t nextSecond (uint32_t seed)
{
    const uint64_t p = 16807u * (uint64_t) (seed >> 12);
    uint64_t r = (p & 0x7ffffu) + (p >> 19);
    r += r >> 19;
    return (uint32_t) (r & 0x7ffffu) << 12;
}

// Uniform in (-0.5, 0.5), never 0, symmetric about 0.
inline double firstValue (uint32_t seed)
{
    return (seed + (seed >= (1u << 30) ? 1u : 0u)) * (1.0 / 2147483648.0) - 0.5;
}

inline double secondValue (uint32_t seed)
{
    const uint32_t k = seed >> 12;
    return (k + (k >= (1u << 18) ? 1u : 0u)) * (1.0 / 524288.0) - 0.5;
}

// std::rint in the default rounding mode, without a call into the maths library for every
// sample: adding and taking away 2^52 (2^23 for a float) rounds a smaller magnitude to the
// nearest whole number, ties to even, as rint does; copysign keeps the sign of a zero (rint
// gives -0 for -0.3). Larger magnitudes are whole already; infinities and NaN pass through.
inline double roundToWhole (double v) noexcept
{
    constexpr double big = 4503599627370496.0;
    const double a = std::abs (v);
    return a < big ? std::copysign ((a + big) - big, v) : v;
}

inline float roundToWhole (float v) noexcept
{
    constexpr float big = 8388608.0f;
    const float a = std::abs (v);
    return a < big ? std::copysign ((a + big) - big, v) : v;
}

// Whether channel c of an interleaved block is +0.0 throughout (-0.0 is not: it can come out
// as -0.0).
inline bool isPositiveZero (const double* in, int c, int frameCount, int numChannels) noexcept
{
    for (int n = 0; n < frameCount; ++n)
    {
        const double v = in[(size_t) n * (size_t) numChannels + (size_t) c];
        if (v != 0.0 || std::signbit (v))
            return false;
    }
    return true;
}

int flagsFor (int type, int requantise)
{
    static constexpr int typeFlags[] = { 0, 1, 3, 4, 5 };
    const int flags = type >= 0 && type <= 4 ? typeFlags[type] : 0;
    return flags | (requantise != 0 ? TavikPCM::requantiseFlag : 0);
}

struct ShapingDesign
{
    bool found = false;
    double b1 = 0.0, b2 = 0.0, c = 0.0;
};

// Second-order error feedback whose noise transfer function has its zero pair near the
// shaping frequency and a gain of 16 at the Nyquist frequency: the analog pole pair
// -sigma +- j omega with omega^2 = sigma^2 + 0.5 is found by a secant search on its
// parameter v.
ShapingDesign searchShaping (double frequency, double sampleRate)
{
    ShapingDesign result;
    const double a = 1.0 / std::tan ((frequency / (sampleRate / 2.0)) * pi / 2.0);
    const double a2 = a * a;
    result.c = 2.0 * (0.5000000000000001 - a2) / (a2 + 0.5000000000000001);

    double b1 = 0.0, b2 = 0.0;
    auto error = [&] (double v)
    {
        const double sigma = std::sinh (v / 2.0) * 0.7071067811865475;
        const double omega = std::cosh (v / 2.0) * 0.7071067811865476;
        const double D = (a + sigma) * (a + sigma) + omega * omega;
        b1 = 2.0 * (sigma * sigma + omega * omega - a2) / D;
        b2 = ((a - sigma) * (a - sigma) + omega * omega) / D;
        return (2.0 - result.c) / (1.0 - b1 + b2) - 16.0;
    };
    auto close = [] (double e) { return std::abs (e) / 16.0 <= 0x1p-24; };

    double v = 10.0, e = error (v);
    if (! close (e))
    {
        double vPrevious = 5.0, ePrevious = error (vPrevious);
        int steps = 0;
        for (; steps < maxSearchSteps && std::isfinite (e) && ! close (e); ++steps)
        {
            const double vNext = vPrevious - ePrevious * (v - vPrevious) / (e - ePrevious);
            vPrevious = v;
            ePrevious = e;
            v = vNext;
            e = error (v);
        }
        if (! close (e))
            return result;
    }

    const bool stable = std::abs (b2) < 1.0 && std::abs (b1) < 1.0 + b2;
    result.found = stable && std::isfinite (b1) && std::isfinite (b2) && std::isfinite (result.c);
    result.b1 = b1;
    result.b2 = b2;
    return result;
}
}

TavikPCM::TavikPCM (int channelCount)
    : numChannels (std::max (0, channelCount)),
      channels (new PcmChannelState[(size_t) numChannels]),
      scratch (new double[(size_t) blockFrames * (size_t) numChannels])
{
    handoff.initialise (designed);
    reset();
}

TavikPCM::~TavikPCM() = default;

double TavikPCM::usableShapingFrequency (double frequency, double sampleRate) noexcept
{
    // Below about 0.5 % of the rate the search stalls or breaks down; above about 45 %
    // the design is of no use. Both ends are kept out.
    return std::clamp (frequency, 0.005 * sampleRate, 0.45 * sampleRate);
}

void TavikPCM::setSampleRate (float sampleRate)
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0f)
        return;
    current.sampleRate = sampleRate;
    designShapingFilter();
}

void TavikPCM::clearChannels() noexcept
{
    for (int c = 0; c < numChannels; ++c)
        channels[c] = { 0.0, 0.0, firstSeed, secondSeed, 0, 0.0f };
}

void TavikPCM::reset()
{
    clearRequested.store (false, std::memory_order_relaxed);
    clearChannels();
}

int TavikPCM::getLatency()
{
    return 0;
}

void TavikPCM::getData (int, void*) {}

void TavikPCM::setParameter (int index, const float* value)
{
    if (value == nullptr || index < 0 || index > shapingFrequencyParameter)
        return;

    if (index == clearParameter)
    {
        // The audio thread owns the channel states; it clears them before its next block.
        clearRequested.store (true, std::memory_order_release);
        return;
    }

    const float v = *value;
    if (! std::isfinite (v))
        return;

    auto& s = current;
    switch (index)
    {
        case disableParameter:
            s.disabled = (int) std::clamp (v, -1.0e9f, 1.0e9f);
            s.activeType = s.disabled != 0 ? 0 : s.requestedType;
            s.activeRequantise = s.disabled != 0 ? 0 : s.requestedRequantise;
            break;
        case gainParameter:            s.gainDb = std::clamp (v, -300.0f, 300.0f); break;
        case referenceBitsParameter:   s.referenceBits = (int) std::clamp (v, 1.0f, 32.0f); break;
        case bitsParameter:            s.bits = (int) std::clamp (v, 1.0f, 32.0f); break;
        case ditherTypeParameter:
            s.requestedType = (int) std::clamp (v, -1.0e9f, 1.0e9f);
            s.activeType = s.disabled != 0 ? 0 : s.requestedType;
            break;
        case requantiseParameter:
            s.requestedRequantise = (int) std::clamp (v, -1.0e9f, 1.0e9f);
            s.activeRequantise = s.disabled != 0 ? 0 : s.requestedRequantise;
            break;
        case releaseParameter:         s.releaseSeconds = std::clamp (v, 0.0f, 60000.0f) * 0.001f; break;
        case shapingFrequencyParameter: s.shapingFrequency = v; break;
        default: break;
    }
    designShapingFilter();
}

void TavikPCM::designShapingFilter()
{
    const auto& s = current;
    PcmCoefficients k = designed;

    // A failed search keeps the previous shaping coefficients.
    const double frequency = usableShapingFrequency (s.shapingFrequency, s.sampleRate);
    const ShapingDesign shaping = searchShaping (frequency, s.sampleRate);
    if (shaping.found)
    {
        k.c0 = (float) -shaping.b1;
        k.c1 = (float) -shaping.b2;
        k.c2 = (float) (shaping.b1 - shaping.c);
        k.c3 = (float) (shaping.b2 - 1.0);
    }

    k.scale = (float) (std::ldexp (1.0, s.bits - 1) * std::pow (10.0, s.gainDb * 0.05));
    k.step = (float) std::pow (0.5, s.bits - 1);
    k.flags = flagsFor (s.activeType, s.activeRequantise);
    k.ditherAmplitude = (k.flags & noiseShapingFlag) != 0 ? (float) std::pow (0.5, s.referenceBits - s.bits) : 1.0f;
    k.releaseSamples = (int) std::min (std::rint (s.sampleRate * s.releaseSeconds), 1.0e9f);
    k.releaseCoefficient = k.releaseSamples >= 1 && (k.flags & noiseShapingFlag) == 0
                               ? (float) std::pow (0.5, 1.0 / k.releaseSamples)
                               : 0.0f;

    designed = k;
    handoff.spare() = k;
    handoff.publish();
}

void TavikPCM::processDouble (const double* in, double* out, int frameCount)
{
    if (in == nullptr || out == nullptr || frameCount <= 0)
        return;

    if (clearRequested.exchange (false, std::memory_order_acquire))
        clearChannels();
    const PcmCoefficients& k = handoff.acquire();

    for (int done = 0; done < frameCount; done += blockFrames)
    {
        const int frames = std::min (blockFrames, frameCount - done);
        const size_t offset = (size_t) done * (size_t) numChannels;
        processBlock (in + offset, out + offset, frames, k);
    }
}

void TavikPCM::processFloat (const float* in, float* out, int frameCount)
{
    if (in == nullptr || out == nullptr || frameCount <= 0)
        return;

    if (clearRequested.exchange (false, std::memory_order_acquire))
        clearChannels();
    const PcmCoefficients& k = handoff.acquire();

    double* block = scratch.get();
    for (int done = 0; done < frameCount; done += blockFrames)
    {
        const int frames = std::min (blockFrames, frameCount - done);
        const size_t offset = (size_t) done * (size_t) numChannels;
        const size_t count = (size_t) frames * (size_t) numChannels;
        for (size_t i = 0; i < count; ++i)
            block[i] = in[offset + i];
        processBlock (block, block, frames, k);
        for (size_t i = 0; i < count; ++i)
            out[offset + i] = (float) block[i];
    }
}

void TavikPCM::processBlock (const double* in, double* out, int frameCount, const PcmCoefficients& k)
{
    // One loop for each combination of the flags, so the sample loop tests none of them.
    switch (k.flags & (firstGeneratorFlag | secondGeneratorFlag | noiseShapingFlag | requantiseFlag))
    {
        case 0:  processSamples<false, false, false, false> (in, out, frameCount, k); break;
        case 1:  processSamples<true,  false, false, false> (in, out, frameCount, k); break;
        case 2:  processSamples<false, true,  false, false> (in, out, frameCount, k); break;
        case 3:  processSamples<true,  true,  false, false> (in, out, frameCount, k); break;
        case 4:  processSamples<false, false, true,  false> (in, out, frameCount, k); break;
        case 5:  processSamples<true,  false, true,  false> (in, out, frameCount, k); break;
        case 6:  processSamples<false, true,  true,  false> (in, out, frameCount, k); break;
        case 7:  processSamples<true,  true,  true,  false> (in, out, frameCount, k); break;
        case 8:  processSamples<false, false, false, true>  (in, out, frameCount, k); break;
        case 9:  processSamples<true,  false, false, true>  (in, out, frameCount, k); break;
        case 10: processSamples<false, true,  false, true>  (in, out, frameCount, k); break;
        case 11: processSamples<true,  true,  false, true>  (in, out, frameCount, k); break;
        case 12: processSamples<false, false, true,  true>  (in, out, frameCount, k); break;
        case 13: processSamples<true,  false, true,  true>  (in, out, frameCount, k); break;
        case 14: processSamples<false, true,  true,  true>  (in, out, frameCount, k); break;
        default: processSamples<true,  true,  true,  true>  (in, out, frameCount, k); break;
    }
}

template <bool first, bool second, bool shaping, bool requantise>
void TavikPCM::processSamples (const double* in, double* out, int frameCount, const PcmCoefficients& k)
{
    const double amplitude = k.ditherAmplitude;
    const double scale = k.scale;
    const double step = k.step;
    const double ceiling = (float) (1.0f - k.step);

    for (int c = 0; c < numChannels; ++c)
    {
        PcmChannelState s = channels[c];

        // The next dither value: each generator steps once a sample, silence or not.
        const auto nextDither = [&] (PcmChannelState& state)
        {
            double d = 0.0;
            if constexpr (first)
            {
                state.seed1 = nextFirst (state.seed1);
                d = amplitude * firstValue (state.seed1);
            }
            if constexpr (second)
            {
                state.seed2 = nextSecond (state.seed2);
                d += amplitude * secondValue (state.seed2);
            }
            return d;
        };

        // Digital silence (+0.0) while the dither fades out or has faded out (its gain at most
        // half a step over the dither's largest size): each output is a zero with the sign of
        // the faded dither, which is what rounding it gives, so the rounding is left out.
        // The generators and the fade move on exactly as in the loop below. With shaping the
        // error feedback runs on, so it always takes the loop.
        if constexpr (requantise && ! shaping)
        {
            if (s.holdCounter == 0 && (double) s.releaseGain * amplitude <= 0.5
                && isPositiveZero (in, c, frameCount, numChannels))
            {
                for (int n = 0; n < frameCount; ++n)
                {
                    const double d = nextDither (s);
                    s.releaseGain = s.releaseGain * k.releaseCoefficient;
                    out[(size_t) n * (size_t) numChannels + (size_t) c] = s.releaseGain * d < 0.0 ? -0.0 : 0.0;
                }
                channels[c] = s;
                continue;
            }
        }

        for (int n = 0; n < frameCount; ++n)
        {
            const size_t i = (size_t) n * (size_t) numChannels + (size_t) c;

            double d = nextDither (s);
            if constexpr (shaping)
                d = k.c2 * s.error1 + d + k.c3 * s.error2;

            const double x = in[i] * scale;

            // Dither follows the signal: on at once, off after the hold and the release.
            if (std::abs (x) >= step)
            {
                s.holdCounter = k.releaseSamples;
                s.releaseGain = 1.0f;
            }
            else if (s.holdCounter != 0)
            {
                --s.holdCounter;
            }
            else
            {
                s.releaseGain = s.releaseGain * k.releaseCoefficient;
            }

            const double y = x + d;
            double q, result;
            if constexpr (requantise)
            {
                q = roundToWhole ((float) y);
                result = roundToWhole (x + s.releaseGain * d) * step;
                result = std::max (std::min (result, ceiling), -1.0);
            }
            else
            {
                q = (float) y;
                result = (x + s.releaseGain * d) * step;
            }

            if constexpr (shaping)
            {
                double e = (y - q) + k.c0 * s.error1 + k.c1 * s.error2;
                if (std::abs (e) <= 0x1p-110)
                    e = 0.0;
                s.error2 = s.error1;
                s.error1 = e;
            }

            out[i] = result;
        }
        channels[c] = s;
    }
}
