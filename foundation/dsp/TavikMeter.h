#pragma once

#include "DSPplugin.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The all-pass coefficients of one sample-rate band: chain A is three second-order
// sections (a, b), chain B three second-order sections (a, b) and one first-order
// coefficient c. The two chains' outputs stay 90 degrees apart across the audio band.
struct MeterAllpassSet
{
    float chainA[6];
    float chainB[7];
};

// Rate bands: fs <= 60 kHz, <= 120 kHz, <= 240 kHz, above.
extern const MeterAllpassSet meterAllpassSets[4];

struct MeterEnvelopeState
{
    float level;
    float levelMax;
    double chainA[8];   // per section: last two inputs, last two outputs (shared in a cascade)
    double chainB[9];
};

struct MeterPeakState
{
    float history[31];   // the last 31 input samples, oldest first
    float peak;
    float peakMax;
    int32_t overFlag;
    int32_t overCount;
    int32_t holdCounter;
};

// Measures a signal without changing it. Per channel: the level (a ripple-free power
// envelope from a quadrature all-pass pair, 1 ms attack, settable release), the
// inter-sample peak (half-sample interpolation and a parabola through three points,
// settable hold and release) and the number of separate runs at or above full scale.
// Each reading is the extreme since the previous getData.
class TavikMeter : public DSPplugin
{
public:
    enum Parameter
    {
        releaseParameter = 0,   // release time, ms
        holdParameter = 1       // peak hold time, s
    };

    enum Data
    {
        readingsData = 0   // per channel: level dB (float), peak dB (float), overs (int32)
    };

    // One channel's entry of readingsData.
    struct Reading
    {
        float levelDb;
        float peakDb;
        int32_t overs;
    };
    static_assert (sizeof (Reading) == 12, "three 32-bit values per channel");

    // The derived coefficients, as the audio thread reads them.
    struct Coefficients
    {
        float attack;
        float release;
        float peakRelease;
        int peakHoldSamples;
        int rateBand;
    };

    explicit TavikMeter (int numChannels);
    ~TavikMeter() override;

    void setSampleRate (float sampleRate) override;
    void processFloat (const float* in, float* out, int frameCount) override;
    void processDouble (const double* in, double* out, int frameCount) override;
    void reset() override;
    int getLatency() override;
    void setParameter (int index, const float* value) override;
    // Reads and restarts the extremes: call it on the thread that processes (the output
    // stage does, after each block), never from another thread.
    void getData (int index, void* out) override;

    Coefficients coefficients() const noexcept;

    static int rateBandFor (float sampleRate) noexcept;

private:
    void measure (const double* in, int frameCount);
    void measureChannel (const double* in, int frameCount, int channel, const Coefficients& k);
    static bool rests (const MeterEnvelopeState& env, const MeterPeakState& pk, const Coefficients& k);
    void computeCoefficients();

    static constexpr int blockFrames = 32;

    const int numChannels;

    // Settings; message thread.
    float sampleRate = 44100.0f;
    float releaseSeconds = 0.0f;
    float holdSeconds = 0.0f;

    std::atomic<float> attackCoefficient { 1.0f };
    std::atomic<float> releaseCoefficient { 1.0f };
    std::atomic<float> peakReleaseCoefficient { 1.0f };
    std::atomic<int> peakHoldSamples { 0 };
    std::atomic<int> rateBand { 0 };

    std::unique_ptr<MeterEnvelopeState[]> envelopes;
    std::unique_ptr<MeterPeakState[]> peaks;
    std::unique_ptr<double[]> scratch;   // blockFrames * numChannels doubles for the float path
};
