#pragma once

#include "CTavikProcessor.h"
#include "DSPplugin.h"
#include "EqParameterMapping.h"
#include "EqPresetFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The four-band parametric equaliser of the processing chain: one equaliser core per input
// channel, run in place on every block, with the parameters of its live set mapped onto the
// cores, a list of factory presets read from ".lumo2" files, and its state stored as
// ParamSet text.
//
// Threads: processBlock runs on the audio thread and touches only the cores and atomics.
// Everything else - parameter changes, presets, state, the recovery after non-finite
// output - runs on the message thread.
class WexaMEQAudioProcessor : public CTavikProcessor,
                              private juce::Timer
{
public:
    // Makes one core; tests put a recording core in place of the equaliser's.
    using CoreFactory = std::function<std::unique_ptr<DSPplugin>()>;

    explicit WexaMEQAudioProcessor (CoreFactory makeCore = {});
    ~WexaMEQAudioProcessor() override;

    // Reads the factory presets once, in the order of their file names. Broken files are
    // reported in one alert naming them and skipped.
    void loadFactoryPresets();

    // Makes preset index the live settings; the equaliser's on/off state, Preset and
    // PresetUpdate are not taken from the preset. Preset := index, PresetUpdate := 1.
    void loadPreset (int index);

    // Reads a preset file into the live settings (keeping on/off state, Preset and
    // PresetUpdate) and, when the preset list has an entry at slot, into that entry, and then
    // makes the Preset value announce slot. A file that cannot be read or is not a preset of
    // this equaliser changes nothing.
    EqPresetFiles::ReadStatus loadPresetFile (const juce::File& file, int slot);

    // Writes the live settings as a preset file named name (Category "EQ Presets"); the live
    // set keeps that name and category when the file was written.
    juce::Result savePresetFile (const juce::File& file, const juce::String& name);

    // Writes the live settings as the menu-slot file of slot into the user's preset folder,
    // so that the preset list holds them at slot from the next start on.
    juce::Result writeMenuSlotFile (int slot);

    static juce::String getFilterTypeName (int type);

    const juce::OwnedArray<CParamSet>& getPresets() const noexcept { return presets; }
    int getCurrentPreset() const noexcept { return currentPreset.load(); }
    bool isBypassed() const noexcept { return bypass.load(); }
    int getNumCores() const noexcept { return (int) cores.size(); }
    double getProcessingSampleRate() const noexcept { return currentSampleRate.load(); }

    // The band as the cores are asked to run it, from the live values; for the curve display,
    // which designs its own copy and never reads the cores.
    BandParams getBandParams (int band) const;

    // CTavikProcessor
    void parameterChanged (int id, juce::Value& value) override;
    CTavikError createParameterSet() override;
    int getParameterCount() override;
    juce::String getParameterTextById (int id) override;

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;
    bool silenceInProducesSilenceOut() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    void timerCallback() override;

    // Makes fresh cores for the current channel count and swaps them in: only from the
    // constructor and prepareToPlay, which never overlap processBlock.
    void rebuildDsp();

    // Pushes one core parameter to every core and remembers it for cores made later.
    void sendToCores (int coreIndex, float value);
    void applyAllBandParameters();
    void initialiseCore (DSPplugin& core) const;

    // Assigns the values of source to the live set by position, leaving out Preset, Bypass
    // and PresetUpdate when keepState is true; the live values keep their Ids, names and
    // ranges.
    void assignLiveValues (const CParamSet& source, bool keepState);

    CoreFactory makeCore;
    bool presetsLoaded = false;
    std::atomic<bool> bypass { false };
    std::atomic<double> currentSampleRate { 44100.0 };
    std::atomic<int> currentPreset { -1 };
    std::atomic<bool> recoveryPending { false };

    // The cores; replaced only by rebuildDsp, which never overlaps processBlock. The lock
    // keeps message-thread parameter writes off cores that are being replaced.
    std::vector<std::unique_ptr<DSPplugin>> cores;
    mutable std::mutex coresLock;

    // The last value sent to each core parameter, so that new cores start with them.
    std::array<std::atomic<float>, EqParam::numCoreParameters> coreValues;

    juce::OwnedArray<CParamSet> presets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WexaMEQAudioProcessor)
};
