#pragma once

#include "DSPplugin.h"
#include "SnapshotHandoff.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Everything the sample loop reads; made by designShapingFilter.
struct PcmCoefficients
{
    float scale = 1.0f;             // 2^(bits-1) * gain
    float step = 1.0f;              // one output step in full-scale units
    float ditherAmplitude = 1.0f;
    float c0 = -1.2504582f, c1 = -0.4646168f, c2 = 2.6446421f, c3 = -0.5353832f;
    int32_t flags = 0;
    int32_t releaseSamples = 0;
    float releaseCoefficient = 0.0f;
};

struct PcmSettings
{
    float gainDb = 1.0f;
    float sampleRate = 44100.0f;
    int32_t referenceBits = 24;
    int32_t bits = 24;
    int32_t activeType = 0;
    int32_t activeRequantise = 1;
    float releaseSeconds = 0.0f;
    float shapingFrequency = 9000.0f;   // Hz
    int32_t disabled = 0;
    int32_t requestedType = 0;
    int32_t requestedRequantise = 1;
};

struct PcmChannelState
{
    double error1;
    double error2;
    uint32_t seed1;
    uint32_t seed2;   // the second generator's state times 4096
    int32_t holdCounter;
    float releaseGain;
};

// Reduces samples to a word length: scales to integer steps, adds random dither (one or
// two generators), optionally shapes the requantisation error with a second-order error
// feedback, rounds, limits and scales back. While the input is digitally silent the
// dither fades out after a hold time.
class TavikPCM : public DSPplugin
{
public:
    enum Parameter
    {
        disableParameter = 0,          // non-zero: no dither and no requantisation
        gainParameter = 1,             // dB
        referenceBitsParameter = 2,
        bitsParameter = 3,
        ditherTypeParameter = 4,       // 0 none, 1 rectangular, 2 triangular,
                                       // 3 shaping only, 4 rectangular with shaping
        requantiseParameter = 5,
        releaseParameter = 6,          // ms
        clearParameter = 7,            // clears every channel's state
        shapingFrequencyParameter = 8  // Hz
    };

    enum Flags
    {
        firstGeneratorFlag = 1,
        secondGeneratorFlag = 2,
        noiseShapingFlag = 4,
        requantiseFlag = 8
    };

    explicit TavikPCM (int numChannels);
    ~TavikPCM() override;

    void setSampleRate (float sampleRate) override;
    void processFloat (const float* in, float* out, int frameCount) override;
    void processDouble (const double* in, double* out, int frameCount) override;
    void reset() override;
    int getLatency() override;
    void setParameter (int index, const float* value) override;
    void getData (int index, void* out) override;

    // The latest design and the settings it came from. Message thread.
    const PcmCoefficients& coefficients() const noexcept { return designed; }
    const PcmSettings& settings() const noexcept { return current; }

    // The shaping frequency the design uses for a requested one: kept where the search
    // converges and the error filter is stable.
    static double usableShapingFrequency (double frequency, double sampleRate) noexcept;

private:
    void designShapingFilter();
    void processBlock (const double* in, double* out, int frameCount, const PcmCoefficients& k);
    template <bool first, bool second, bool shaping, bool requantise>
    void processSamples (const double* in, double* out, int frameCount, const PcmCoefficients& k);
    void clearChannels() noexcept;

    static constexpr int blockFrames = 32;

    const int numChannels;

    PcmSettings current;          // message thread
    PcmCoefficients designed;     // message thread's latest design
    SnapshotHandoff<PcmCoefficients> handoff;
    std::atomic<bool> clearRequested { false };

    std::unique_ptr<PcmChannelState[]> channels;
    std::unique_ptr<double[]> scratch;   // blockFrames * numChannels doubles for the float path
};
