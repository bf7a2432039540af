#pragma once

#include "BandDesign.h"
#include "DSPplugin.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The four-band equaliser core. Each band is a cascade of four state-space sections designed
// by designBandFilter. Parameter changes never jump: frequency, gain, Q, ripple and
// attenuation glide in small steps (re-designing at every step and correcting the section
// states so the output stays continuous); a change of type, order or sample rate fades the
// old filter out to pass-through and the new one in. One band per channel is re-designed per
// chunk of 32 frames, round robin, on the audio thread.
//
// Parameters (setParameter): 0 switches all bands off; band b (0 to 3) uses 8b+1 to 8b+8:
// type, frequency, gain dB, Q, order, ripple dB, attenuation dB, on (0 = off).
// getData(b, BandDesign*) designs band b from its requested parameters.
class TavikEQ : public DSPplugin
{
public:
    static constexpr int numBands = 4;
    static constexpr int sectionsPerBand = 4;
    static constexpr int chunkFrames = 32;

    // setParameter indices: allBandsOffParameter, then each band's fields in this order.
    static constexpr int allBandsOffParameter = 0;
    enum BandField { typeField, frequencyField, gainField, qField, orderField, rippleField, attenuationField, onField,
                     fieldsPerBand };
    static constexpr int bandParameter (int band, BandField field) { return 1 + fieldsPerBand * band + field; }
    static constexpr int parameterCount = 1 + fieldsPerBand * numBands;

    enum class BandMode : int16_t
    {
        Idle = 0,
        Gliding = 1,
        FadingOut = 2,
        FadingIn = 3
    };

    // One band of one channel: the audio thread's own state.
    struct BandState
    {
        BandParams applied;                              // what active was designed from
        SectionCoefficients spare[sectionsPerBand];      // previous set in a glide, target in a fade
        SectionCoefficients active[sectionsPerBand];     // the set the filter runs
        double state[sectionsPerBand][2];
        double lastInput[sectionsPerBand];               // the last sample entering each section
        BandMode mode;
    };

    // numChannels interleaved channels per frame; the equaliser builds one core per channel.
    explicit TavikEQ (int numChannels = 1);
    ~TavikEQ() override;

    TavikEQ (const TavikEQ&) = delete;
    TavikEQ& operator= (const TavikEQ&) = delete;

    void setSampleRate (float sampleRate) override;
    void processFloat (const float* in, float* out, int frameCount) override;
    void processDouble (const double* in, double* out, int frameCount) override;
    void reset() override;
    int getLatency() override;
    void setParameter (int index, const float* value) override;
    void getData (int index, void* out) override;

    int getNumChannels() const { return numChannels; }

    // The requested parameters of a band (what setParameter and setSampleRate wrote).
    BandParams getRequestedParams (int band) const;

    // A band's processing state, for inspection between processing calls.
    const BandState& getBandState (int channel, int band) const;

private:
    struct RequestedBand
    {
        std::atomic<float> sampleRate { 44100.0f };
        std::atomic<int32_t> type { 0 };
        std::atomic<float> frequency { 1000.0f };
        std::atomic<float> gainDb { 0.0f };
        std::atomic<float> q { 1.07f };
        std::atomic<int32_t> order { 1 };
        std::atomic<float> rippleDb { -0.1f };
        std::atomic<float> attenuationDb { -60.0f };
    };

    struct ChannelState
    {
        BandState band[numBands];
        uint16_t nextBand = 0;
    };

    struct GlideSteps
    {
        float freqUp, freqDown, qUp, qDown, gain, ripple, attenuation;
    };

    // A design remembered from the last call: the channels of a frame usually ask for the same
    // one in the same chunk. Audio thread only.
    struct DesignMemo
    {
        BandParams params;
        SectionCoefficients coefficients[sectionsPerBand];
        bool designed = false;
        bool valid = false;
    };

    void updateBand (BandState& state, const BandParams& requested, const GlideSteps& steps);
    void design (const BandParams& params, SectionCoefficients* coefficients);
    void filterChunk (double* buffer, int frames);
    static bool rests (const ChannelState& channel);
    GlideSteps loadGlideSteps() const;
    void applyBandType (int band);

    int numChannels;
    RequestedBand band[numBands];
    std::atomic<int32_t> requestedType[numBands];
    std::atomic<int32_t> bandOff[numBands];
    std::atomic<int32_t> allOff { 0 };
    std::atomic<float> freqUpFactor, freqDownFactor, qUpFactor, qDownFactor;
    std::atomic<float> gainStep, rippleStep, attenuationStep;
    std::unique_ptr<ChannelState[]> channelState;
    std::unique_ptr<double[]> floatScratch;   // chunkFrames * numChannels samples
    DesignMemo designMemo;
};
