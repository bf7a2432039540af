#pragma once

#include "BBDNParamSet.h"

#include <DSPplugin.h>
#include <ParamPosition.h>
#include <QuenvarBBDN.h>
#include <SnapshotHandoff.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class Bbdn3AudioProcessorEditor;

// The noise reduction's parameter indices; 8 and 10 have no parameter, estimateChanged is
// announced (value 1) when a new noise estimate has reached the cores, and resizeEditor
// asks the open editor to resize.
enum class BbdnPosition : int
{
    threshold = 0, attenuation, sharpness, bandwidth, hfCutoff, lfCutoff,
    bypass = 6, noise = 7,
    estimateChanged = 9,
    dkThreshold = 11, dkOrder, dkBypass, dkNoise,
    resizeEditor = 16
};

namespace BbdnParam
{
    // The indices setParameter answers, resizeEditor included.
    inline constexpr int numIndices = 17;

    // The position an index of the processor's parameter calls names; nothing outside them.
    // The one way a number becomes a noise-reduction position.
    constexpr std::optional<BbdnPosition> positionOf (int index) { return positionFrom<BbdnPosition, numIndices> (index); }
}

// The broadband noise reducer of the processing chain: one noise-reduction core per input
// channel, run in place, and a noise estimate learnt from the live input on request.
// Its settings live in the settings model (BBDNParamSet), which forwards every change.
//
// Threads: everything but processBlock runs on the message thread. Parameters and the
// estimate curve go to the cores' setParameter on the message thread, where each core
// designs its configuration and hands it whole to its audio side (the core's own snapshot
// hand-over); learning requests are atomics that processBlock picks up at the start of a
// block. A rebuild makes a new bank of cores and swaps it in atomically, and banks the
// audio thread has let go of are freed on the message thread.
class Bbdn3AudioProcessor : public juce::AudioProcessor,
                            public juce::Timer
{
public:
    // The parameters the host sees: indices 0 to 14.
    static constexpr int parameterCount = 15;

    Bbdn3AudioProcessor();
    ~Bbdn3AudioProcessor() override;

    const juce::String getName() const override { return "Quenvar"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    const juce::String getInputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    const juce::String getOutputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    bool silenceInProducesSilenceOut() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumParameters() override { return parameterCount; }
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    const juce::String getParameterText (int) override { return {}; }
    void setParameter (int index, float value) override;
    void setParameter (BbdnPosition position, float value);

    int getNumPrograms() override { return 4; }
    int getCurrentProgram() override { return paramSet != nullptr ? paramSet->currentLevel : 0; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Sets every parameter to its default; only the first call has an effect.
    void setDefaultParameters();

    // Starts learning the noise estimate; the timer ends it 250 ms later. While learning,
    // every core passes audio through and core 0 accumulates the noise spectrum.
    void startEstimate();
    void timerCallback() override;

    BBDNParamSet* getParamSet() const noexcept { return paramSet.get(); }

    // Hands a new estimate curve to every core (picked up at the next block).
    void setEstimateCurve (const EstimateLevels& levels);

    // Tells the processor's listeners that a parameter changed.
    void reportParameterChange (BbdnPosition position, float value);

    int getNumCores() const noexcept { return numCores; }
    bool isEstimating() const noexcept { return estimating; }

    // The editor made last, until it goes; message thread.
    Bbdn3AudioProcessorEditor* getOpenEditor() const noexcept { return openEditor; }
    void editorClosing (Bbdn3AudioProcessorEditor* editor) noexcept
    {
        if (openEditor == editor)
            openEditor = nullptr;
    }

    // The fewest samples core 0 must have learnt from for an estimate to count.
    static constexpr int minimumLearntSamples = 4096;

private:
    struct CoreBank;
    struct LearnSnapshot;
    class BankCollector;

    void applyParameter (BbdnPosition position, float value, bool force);
    void sendToCores (int coreIndex, float value);
    void publishBypass();
    void rebuildCores (int channels, double sampleRate);
    void publishBank (std::unique_ptr<CoreBank> bank);
    void collectRetiredBanks();
    CoreBank* acquireBank() noexcept;
    void applyPendingChanges (CoreBank& bank) noexcept;
    void publishLearnSnapshot (CoreBank& bank) noexcept;
    void runCores (CoreBank& bank, juce::AudioBuffer<float>& buffer, int channels, bool heard) noexcept;
    void finishEstimate();

    std::unique_ptr<BBDNParamSet> paramSet;
    Bbdn3AudioProcessorEditor* openEditor = nullptr;

    // Message thread: what the cores hold (or will hold once the audio thread has
    // picked it up), as the processor reports it.
    bool defaultsSet = false;
    bool processingOn = true;
    int numCores = 0;
    double lastSampleRate = 0.0;
    bool estimating = false;
    std::array<float, parameterCount> cache {};
    bool noiseListen = false;
    bool dkBypass = false;
    bool dkNoise = false;
    std::vector<std::unique_ptr<CoreBank>> banks;
    std::unique_ptr<BankCollector> collector;
    juce::uint32 learnGeneration = 0;

    // Message thread: what every core holds, and what a new bank starts with.
    std::array<float, QuenvarBBDN::parameterCount> coreValues {};
    std::array<float, coreCurveLength> curveValues {};

    // Message thread to audio thread.
    std::atomic<juce::uint32> learnStartRequest { 0 };    // learning generation to start
    std::atomic<juce::uint32> learnStopRequest { 0 };
    std::atomic<CoreBank*> activeBank { nullptr };
    // Whether the output is the cores' (processing on, not learning), and whether the
    // cores run at all (they also run while learning). Switched off, the audio goes around
    // the cores, without their delay.
    std::atomic<bool> coresHeard { true };
    std::atomic<bool> coresFed { true };

    // Audio thread to message thread.
    std::atomic<CoreBank*> bankInUse { nullptr };
    std::unique_ptr<SnapshotHandoff<LearnSnapshot>> learnSnapshots;

    // Audio thread only.
    CoreBank* audioBank = nullptr;
    juce::uint32 learnStartSeen = 0;
    juce::uint32 learnStopSeen = 0;
    bool audioLearning = false;
    juce::uint32 audioLearnGeneration = 0;
    juce::int64 learntSamples = 0;
    // The switch between the input and the cores' output: a linear crossfade of
    // fadeSamples, stepped per sample; the cores' output is heard only once they have run
    // long enough (their bank's warm-up) that nothing of what they held from before is left in it.
    juce::AudioBuffer<float> dryBuffer;
    int fadeSamples = 1;
    int fadePosition = 0;                 // 0: the input, fadeSamples: the cores
    juce::int64 fedSamples = 0;           // fed without a break

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Bbdn3AudioProcessor)
};
