#include "TavikMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

const MeterAllpassSet meterAllpassSets[4] = {
    { { -0.22145736f, -0.77456546f, -0.8592659f, -0.12530246f, -1.5560535f, 0.58399874f },
      { -0.063426964f, -0.9354339f, -0.47987464f, -0.5115073f, -1.2669379f, 0.2896908f, -0.82758933f } },
    { { -0.40133163f, -0.59687895f, -1.2086259f, 0.21401478f, -1.758676f, 0.76651746f },
      { -0.12379028f, -0.8756578f, -0.77865654f, -0.21787171f, -1.5590087f, 0.5659599f, -0.9099217f } },
    { { -0.66953456f, -0.32972044f, -1.5086251f, 0.51030385f, -1.8737476f, 0.8758326f },
      { -0.23353715f, -0.766203f, -1.1224613f, 0.123710364f, -1.7542658f, 0.7562178f, -0.9539248f } },
    { { -1.0035709f, 0.003849968f, -1.7204163f, 0.72089463f, -1.9353633f, 0.93590146f },
      { -0.41839927f, -0.5814844f, -1.4383744f, 0.43877435f, -1.8696275f, 0.8701473f, -0.9766939f } },
};

namespace
{
// Half-sample interpolator: h[j] weighs the pair j and 31 - j of a 32-sample window.
constexpr float interpolator[15] = {
    -0.0010553625f, 0.0019149189f, -0.0031477374f, 0.0048433114f, -0.007105704f,
    0.010059992f, -0.013864093f, 0.01873042f, -0.024966413f, 0.033054035f,
    -0.04381739f, 0.058814846f, -0.08140374f, 0.12035947f, -0.2079672f
};
constexpr double interpolatorCentre = 0.6351963877677917;

// Three second-order all-pass sections in cascade, each y = b u + a u1 + u2 - a y1 - b y2.
// The state holds the last two inputs, then the last two outputs of each section (which
// are the next section's last two inputs).
inline double allpassCascade (double x, const float* k, double* s)
{
    const double y1 = k[1] * x + k[0] * s[0] + s[1] - k[0] * s[2] - k[1] * s[3];
    const double y2 = k[3] * y1 + k[2] * s[2] + s[3] - k[2] * s[4] - k[3] * s[5];
    const double y3 = k[5] * y2 + k[4] * s[4] + s[5] - k[4] * s[6] - k[5] * s[7];
    s[1] = s[0];
    s[0] = x;
    s[3] = s[2];
    s[2] = y1;
    s[5] = s[4];
    s[4] = y2;
    s[7] = s[6];
    s[6] = y3;
    return y3;
}

float decibels (float power)
{
    return power > 0.0f ? 10.0f * std::log10 (power) : -std::numeric_limits<float>::infinity();
}
}

TavikMeter::TavikMeter (int channelCount)
    : numChannels (std::max (0, channelCount)),
      envelopes (new MeterEnvelopeState[(size_t) numChannels]),
      peaks (new MeterPeakState[(size_t) numChannels]),
      scratch (new double[(size_t) blockFrames * (size_t) numChannels])
{
    reset();
}

TavikMeter::~TavikMeter() = default;

int TavikMeter::rateBandFor (float fs) noexcept
{
    return fs > 240000.0f ? 3 : fs > 120000.0f ? 2 : fs > 60000.0f ? 1 : 0;
}

void TavikMeter::setSampleRate (float fs)
{
    if (! std::isfinite (fs) || fs <= 0.0f)
        return;
    sampleRate = fs;
    computeCoefficients();
}

void TavikMeter::computeCoefficients()
{
    const double fs = sampleRate;
    attackCoefficient.store ((float) (1.0 - std::pow (0.001, 1000.0 / fs)), std::memory_order_relaxed);

    const double T = releaseSeconds * fs;
    const float release = T > 0.0 ? (float) (1.0 - std::pow (0.001, 1.0 / T)) : 1.0f;
    releaseCoefficient.store (release, std::memory_order_relaxed);
    peakReleaseCoefficient.store (release, std::memory_order_relaxed);
    peakHoldSamples.store ((int) std::min (fs * holdSeconds, 1.0e9), std::memory_order_relaxed);
    rateBand.store (rateBandFor (sampleRate), std::memory_order_relaxed);
}

TavikMeter::Coefficients TavikMeter::coefficients() const noexcept
{
    return { attackCoefficient.load (std::memory_order_relaxed),
             releaseCoefficient.load (std::memory_order_relaxed),
             peakReleaseCoefficient.load (std::memory_order_relaxed),
             peakHoldSamples.load (std::memory_order_relaxed),
             rateBand.load (std::memory_order_relaxed) };
}

void TavikMeter::reset()
{
    std::memset (envelopes.get(), 0, sizeof (MeterEnvelopeState) * (size_t) numChannels);
    std::memset (peaks.get(), 0, sizeof (MeterPeakState) * (size_t) numChannels);
}

int TavikMeter::getLatency()
{
    return 0;
}

void TavikMeter::setParameter (int index, const float* value)
{
    if (value == nullptr || std::isnan (*value))
        return;

    if (index == releaseParameter)
    {
        releaseSeconds = std::max (0.0f, *value) * 0.001f;
        computeCoefficients();
    }
    else if (index == holdParameter)
    {
        // A negative hold would count down without end; an hour is hold enough.
        holdSeconds = std::clamp (*value, 0.0f, 3600.0f);
        computeCoefficients();
    }
}

void TavikMeter::getData (int index, void* out)
{
    if (index != readingsData || out == nullptr)
        return;

    auto* bytes = static_cast<char*> (out);
    for (int c = 0; c < numChannels; ++c)
    {
        auto& env = envelopes[c];
        auto& pk = peaks[c];
        const Reading reading { decibels (env.levelMax), decibels (pk.peakMax * pk.peakMax), pk.overCount };
        std::memcpy (bytes + (size_t) c * sizeof (Reading), &reading, sizeof (Reading));
        env.levelMax = 0.0f;
        pk.peakMax = 0.0f;
        pk.overCount = 0;
    }
}

void TavikMeter::processDouble (const double* in, double* out, int frameCount)
{
    if (in == nullptr || frameCount <= 0)
        return;
    if (out != nullptr && out != in)
        std::memmove (out, in, sizeof (double) * (size_t) frameCount * (size_t) numChannels);
    measure (in, frameCount);
}

void TavikMeter::processFloat (const float* in, float* out, int frameCount)
{
    if (in == nullptr || frameCount <= 0)
        return;
    if (out != nullptr && out != in)
        std::memmove (out, in, sizeof (float) * (size_t) frameCount * (size_t) numChannels);

    for (int done = 0; done < frameCount; done += blockFrames)
    {
        const int frames = std::min (blockFrames, frameCount - done);
        const size_t count = (size_t) frames * (size_t) numChannels;
        const float* src = in + (size_t) done * (size_t) numChannels;
        for (size_t i = 0; i < count; ++i)
            scratch[i] = src[i];
        measure (scratch.get(), frames);
    }
}

void TavikMeter::measure (const double* in, int frameCount)
{
    const Coefficients k = coefficients();
    for (int done = 0; done < frameCount; done += blockFrames)
    {
        const int frames = std::min (blockFrames, frameCount - done);
        for (int c = 0; c < numChannels; ++c)
            measureChannel (in + (size_t) done * (size_t) numChannels + c, frames, c, k);
    }
}

// A channel at rest (its history, all-pass states, level and peak at zero, the overload run
// over and the hold counter where each silent sample puts it) that reads a silent block stays
// exactly where it is: skipping the block is exact, not a threshold. After a sound the level
// and peak decay until they flush to zero (the audio thread runs with denormals off), and only
// then does the skipping start. A system with nothing playing sends silence all the time.
bool TavikMeter::rests (const MeterEnvelopeState& env, const MeterPeakState& pk, const Coefficients& k)
{
    if (env.level != 0.0f || pk.peak != 0.0f || pk.overFlag != 0 || pk.holdCounter != k.peakHoldSamples)
        return false;
    for (double v : env.chainA)
        if (v != 0.0)
            return false;
    for (double v : env.chainB)
        if (v != 0.0)
            return false;
    for (float v : pk.history)
        if (v != 0.0f)
            return false;
    return true;
}

void TavikMeter::measureChannel (const double* in, int frameCount, int channel, const Coefficients& k)
{
    if (rests (envelopes[channel], peaks[channel], k))
    {
        bool silent = true;
        for (int n = 0; n < frameCount && silent; ++n)
            silent = in[(size_t) n * (size_t) numChannels] == 0.0;
        if (silent)
        {
            // What each sample would have done: the extremes take in a level and peak of zero.
            envelopes[channel].levelMax = std::max (envelopes[channel].levelMax, 0.0f);
            peaks[channel].peakMax = std::max (peaks[channel].peakMax, 0.0f);
            return;
        }
    }

    const MeterAllpassSet& set = meterAllpassSets[std::clamp (k.rateBand, 0, 3)];
    MeterEnvelopeState env = envelopes[channel];
    MeterPeakState pk = peaks[channel];

    // The interpolator's windows slide over the history followed by this block.
    float window[31 + blockFrames];
    std::memcpy (window, pk.history, sizeof (pk.history));
    for (int n = 0; n < frameCount; ++n)
        window[31 + n] = (float) in[(size_t) n * (size_t) numChannels];

    // The windows are independent of each other, so their sums run side by side (each in
    // its own fixed order).
    double sums[blockFrames];
    for (int n = 0; n < frameCount; ++n)
        sums[n] = 0.0;
    for (int j = 0; j < 15; ++j)
        for (int n = 0; n < frameCount; ++n)
            sums[n] += (double) (window[n + j] + window[n + 31 - j]) * interpolator[j];

    for (int n = 0; n < frameCount; ++n)
    {
        const double x = in[(size_t) n * (size_t) numChannels];

        const double yA = allpassCascade (x, set.chainA, env.chainA);
        const double y3 = allpassCascade (x, set.chainB, env.chainB);
        const double c = set.chainB[6];
        const double yB = c * y3 + env.chainB[7] - c * env.chainB[8];   // [7]: the previous y3
        env.chainB[8] = yB;

        const double power = (yB * yB + yA * yA) * 0.5;
        const double d = power - env.level;
        env.level = (float) (env.level + d * (d > 0.0 ? k.attack : k.release));
        env.levelMax = std::max (env.levelMax, env.level);

        const float* w = window + n;
        const double sum = sums[n];
        const float u = w[16], v = w[15];
        const double m = (double) (u + v) * interpolatorCentre + sum;
        const double B = u + v - 2.0 * m;
        const float delta = v - u;
        double p = v;
        if (std::abs (delta) < 2.0 * std::abs (B))
        {
            const double D = delta / (2.0 * B);
            p = m + (D * D * B - D * delta) / 2.0;
        }
        p = std::abs (p);

        if (p >= 1.0)
        {
            if (pk.overFlag == 0)
            {
                ++pk.overCount;
                pk.overFlag = 1;
            }
        }
        else
        {
            pk.overFlag = 0;
        }

        if (p >= pk.peak)
        {
            pk.peak = (float) p;
            pk.holdCounter = k.peakHoldSamples;
        }
        else if (pk.holdCounter != 0)
        {
            --pk.holdCounter;
        }
        else
        {
            pk.peak = (float) (pk.peak + (p - pk.peak) * k.peakRelease);
        }
        pk.peakMax = std::max (pk.peakMax, pk.peak);
    }

    std::memcpy (pk.history, window + frameCount, sizeof (pk.history));

    envelopes[channel] = env;
    peaks[channel] = pk;
}
