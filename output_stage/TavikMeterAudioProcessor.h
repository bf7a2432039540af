#pragma once

#include "CTavikProcessor.h"
#include "TavikMeter.h"
#include "TavikPCM.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Positions of the output stage's parameters in its set (they are also their Ids; the rows
// are outputStageParameterTable's).
enum class MeterPosition : int
{
    gain = 0,
    gainBypass = 1,
    mode = 2,
    ditherEnable = 3,
    ditherType = 4,
    ditherFilter = 5,
    ditherFrequency = 6,
    ditherRelease = 7,
    bitDepth = 8,
    maxGain = 9,
    meter1 = 10,
    meter2 = 11,
    hpBypass = 12
};

namespace MeterParam
{
    inline constexpr int numValues = 13;

    // The position an Id or a caller's index names; nothing outside the set. The one way a
    // number becomes an output-stage position.
    constexpr std::optional<MeterPosition> positionOf (int id) { return positionFrom<MeterPosition, numValues> (id); }
}

// One channel's level as the panels and the remote read it: a linear amplitude (1.0 = full
// scale), rewritten by the audio thread after every block.
struct MeterLevel
{
    std::atomic<float> linearLevel { 0.0f };
};

// The last stage of the chain: main gain or mute, then - while another module alters the
// signal, or dither is to be applied to a gain other than unity - a clip just below full
// scale and requantisation to the output word length with dither, and finally a level
// reading per channel.
//
// Gain is counted in units of 1.44 dB: the factor is 10^(0.072 Gain).
//
// Threads: processBlock reads only atomics (once, at the start of the block) and the cores.
// Parameter changes arrive on the message thread (or on a thread holding the message
// manager's lock); prepareToPlay never overlaps processBlock. The level records live in a
// fixed array, so panels and remote threads may read them at any time.
class TavikMeterAudioProcessor : public CTavikProcessor,
                                 public juce::Value::Listener
{
public:
    // Blocks with more input channels than this pass unchanged.
    static constexpr int maxChannels = 16;

    // -0.5 dBFS, and the float a clipped sample becomes. A float sample x is above the
    // double threshold exactly when it is above clipSample (no float lies between them).
    static constexpr double clipThreshold = 0.9440608762859234;
    static constexpr float clipSample = 0.94406086f;

    TavikMeterAudioProcessor();
    ~TavikMeterAudioProcessor() override;

    // The one-time initialisation; only marks the processor initialised.
    void initialise();
    bool isInitialised() const noexcept { return initialised; }

    // Listens to the other modules' on/off Values: the equaliser's and the room correction's
    // Bypass (1 = bypassed) and the noise reduction's Bypass (1 = processing). Any of them may
    // be null (module absent); a later call replaces the earlier watches. Registering takes the
    // modules' current state but leaves requantize alone until the next watched change.
    // Every registration ends with this processor.
    void watchBypassValues (juce::Value* eqBypass, juce::Value* zyrBypass, juce::Value* nrBypass);

    // The level records: as many as channels were prepared (0 before prepareToPlay).
    int getNumLevels() const noexcept { return numLevels.load (std::memory_order_acquire); }
    // The channel's latest level as a linear amplitude; 0 for a channel that has none.
    float getLinearLevel (int channel) const noexcept;

    double getGainFactor() const noexcept { return gainFactor.load(); }
    bool isMuted() const noexcept { return muted.load(); }
    bool isRequantizing() const noexcept { return requantize.load(); }
    int getDitherType() const noexcept { return ditherType.load(); }
    int getNumPreparedChannels() const noexcept { return preparedChannels; }

    // CTavikProcessor
    CTavikError createParameterSet() override;
    void parameterChanged (int id, juce::Value& value) override;
    int getParameterCount() override                    { return 0; }
    juce::String getParameterNameAt (int) override      { return {}; }
    float getParameterById (int) override               { return 0.0f; }
    juce::String getParameterTextById (int) override    { return {}; }
    void setParameterById (int, float) override         {}

    // juce::Value::Listener
    void valueChanged (juce::Value& value) override;

    // juce::AudioProcessor
    const juce::String getName() const override { return "Tavik Meter"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    const juce::String getInputChannelName (int channelIndex) const override  { return juce::String (channelIndex + 1); }
    const juce::String getOutputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    bool isInputChannelStereoPair (int) const override  { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    bool acceptsMidi() const override                   { return false; }
    bool producesMidi() const override                  { return false; }
    bool silenceInProducesSilenceOut() const override   { return false; }
    double getTailLengthSeconds() const override        { return 0.0; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override                     { return true; }
    int getNumPrograms() override                       { return 0; }
    int getCurrentProgram() override                    { return 0; }
    void setCurrentProgram (int) override               {}
    const juce::String getProgramName (int) override    { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    // The dither settings as the cores get them; kept so that cores made by prepareToPlay
    // start with the latest values without reading Values off the message thread.
    struct DitherSettings
    {
        std::atomic<float> type { 2.0f };
        std::atomic<float> frequency { 9000.0f };
        std::atomic<float> release { 2.0f };
        std::atomic<float> bits { 24.0f };
    };

    void applyParameter (MeterPosition position, const juce::Value& value);
    void sendToRequantizers (int coreParameter, float value);
    void applyRequantizeRule();
    bool readNrBypassed() const;
    static bool readBool (const juce::Value& value);

    bool initialised = false;
    double sampleRate = 44100.0;
    int preparedChannels = 0;   // channels whose cores exist; written by prepareToPlay only

    std::array<MeterLevel, maxChannels> levels;
    std::atomic<int> numLevels { 0 };

    std::vector<std::unique_ptr<TavikMeter>> meters;
    std::vector<std::unique_ptr<TavikPCM>> requantizers;
    // Keeps message-thread dither changes off cores that prepareToPlay is replacing.
    std::mutex coresLock;

    DitherSettings dither;

    // Flags of the other modules; message thread.
    bool zyrBypassed = false;
    bool eqBypassed = false;
    bool nrBypassed = false;

    // What the audio thread reads, once per block.
    std::atomic<bool> muted { false };
    std::atomic<int> ditherType { 0 };
    std::atomic<double> gainFactor { 1.0 };
    std::atomic<bool> requantize { false };

    // Our own Values referring to the watched sources; destroying them ends the watches.
    juce::Value eqBypassWatch, zyrBypassWatch, nrBypassWatch;
    bool watchingEq = false, watchingZyr = false, watchingNr = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikMeterAudioProcessor)
};
