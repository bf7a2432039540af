#pragma once

#include "DSPplugin.h"
#include "SnapshotHandoff.h"

#include <atomic>
#include <memory>

// Frame geometry, detection thresholds and band layout: everything one spectral frame
// reads. The core builds a new one on the message thread whenever a setting changes and
// the audio thread switches to it between two frames.
struct BandLayout
{
    static constexpr int maxBands = 69;

    int lfBin = 0;        // first processed bin
    int hfBinCount = 0;   // bins left unprocessed at the top
    int numBands = 0;
    int bandWidths[maxBands] {};   // bins per band, contiguous from bin 0
};

struct TransitionRamp
{
    static constexpr int maxLength = 20;

    int length = maxLength;
    float values[maxLength] {};
};

struct BinThreshold
{
    float threshold = 1.0f;   // a power
    float floor = 0.0f;
    float slope = 1.0f;       // 1 / threshold
};

struct BbdnFrameConfig
{
    static constexpr int maxFftSize = 4096;
    static constexpr int maxBins = maxFftSize / 2 + 1;

    int log2Size = 11;
    int fftSize = 2048;        // N
    int leadingZeros = 512;    // N/4
    int frameLength = 1024;    // L = N/2, the windowed part of the frame
    int windowStride = 2;      // 2048 / L
    int trailingZeros = 512;   // N/4
    int numBins = 1024;        // B = N/2
    int hopSize = 512;         // H = N/4

    float sampleRate = 44100.0f;
    float binWidth = 44100.0f / 2048.0f;

    float attenuationGain = 0.01f;   // a, linear
    float sharpness = 2.0f;          // s
    float gainNormaliser = 1.1235955f;

    // False where the band layout and the curve have no meaning (sample rates above
    // 384 kHz or below 1 kHz): the core then passes its input through, delayed.
    bool designValid = true;

    BandLayout bands;
    TransitionRamp ramp;
    BinThreshold thresholds[maxBins];
};

// Broadband noise reduction on overlapping Hann-windowed FFT frames: each bin's power is
// compared with a threshold curve given on the Bark scale, bins are grouped into bands of
// adjustable Bark width, and each band's detection becomes a gain between the
// attenuation and unity, joined into one smooth gain curve. It can learn a noise
// estimate (the running mean power spectrum) and report it on the threshold curve's Bark
// grid, so that a learnt profile can be handed back as the curve.
//
// The output is the processed input delayed by three quarters of the FFT size (1536
// samples below 100 kHz, 3072 from 100 kHz up), in every mode; getLatency reports that.
class QuenvarBBDN : public DSPplugin
{
public:
    // setParameter indices.
    enum Parameter
    {
        bypassParameter = 0,          // non-zero: the output is the delayed input
        differenceParameter = 1,      // non-zero: the output is the removed noise, inverted
        thresholdCurveParameter = 2,  // 36 floats: the curve in dB at Bark 0..35
        stopLearningParameter = 3,
        startLearningParameter = 4,
        thresholdOffsetParameter = 5, // dB
        sharpnessParameter = 6,
        attenuationParameter = 7,     // dB
        bandwidthParameter = 8,       // Bark
        lfCutoffParameter = 9,        // Hz
        hfCutoffParameter = 10,       // Hz
        parameterCount = 11
    };

    // getData indices.
    enum Data
    {
        binCountData = 0,       // one int32: B + 1
        noiseSpectrumData = 1,  // B + 1 floats: learnt mean power per bin, summed over channels
        powerSpectrumData = 2,  // B + 1 floats: the latest frame's power, summed over channels
        barkEstimateData = 3    // 36 floats: the learnt estimate on the curve's grid, dB
    };

    static constexpr int curvePoints = 36;

    // Prepares the process-wide FFT plans, so construct cores on the message thread.
    explicit QuenvarBBDN (int numChannels);
    ~QuenvarBBDN() override;

    void setSampleRate (float sampleRate) override;
    void processFloat (const float* in, float* out, int frameCount) override;
    void processDouble (const double* in, double* out, int frameCount) override;
    void reset() override;
    int getLatency() override;
    void setParameter (int index, const float* value) override;
    void getData (int index, void* out) override;

    // The configuration that the latest setting produced (the audio thread switches to it
    // at its next frame boundary). Message thread.
    const BbdnFrameConfig& frameConfig() const noexcept { return config; }

    struct BbdnChannelState;

private:
    template <typename Sample>
    void processInterleaved (const Sample* in, Sample* out, int frameCount);
    void finishHop (BbdnChannelState& state, const BbdnFrameConfig& cfg);
    void processFrame (BbdnChannelState& state, const BbdnFrameConfig& cfg);
    void addRampedBand (int start, int count, double value, const TransitionRamp& ramp, int length);

    void computeGeometry (float sampleRate);
    void computeGains();
    void computeBandLayout();
    void computeThresholds();
    void publishConfig();

    const int numChannels;

    // Settings as set; owned by the message thread.
    float lfCutoffHz = 500.0f;
    float hfCutoffHz = 21550.0f;
    float bandwidth = 1.0f;
    float attenuationDb = -40.0f;
    float sharpness = 2.0f;
    float thresholdDb = 0.0f;
    float curveDb[curvePoints] {};

    BbdnFrameConfig config;                      // message thread's latest
    SnapshotHandoff<BbdnFrameConfig> handoff;    // to the audio thread

    std::atomic<int> bypass { 0 };
    std::atomic<int> difference { 0 };

    std::unique_ptr<BbdnChannelState[]> states;
    std::unique_ptr<double[]> gainCurve;   // B + 1 gains, reused by every frame
    std::unique_ptr<double[]> framePower;  // the frame's power spectrum for detection
    const BbdnFrameConfig* active = nullptr;     // audio thread's current configuration
    int hopPosition = 0;                         // frames collected in the current hop
};
