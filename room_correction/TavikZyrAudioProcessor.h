#pragma once

#include "CTavikProcessor.h"
#include "ZyrEngine.h"
#include "ZyrParameters.h"

#include <atomic>
#include <string>

// Room correction: four filter slots, each a correction filter file and a gain in dB. The
// selected slot's filter is loaded into the room-correction engine, which filters channels 0
// and 1 in place; the slot's gain follows. A change of filter is the engine's crossfade.
// Switched off (the Bypass value, from construction on), nothing loaded or selected is heard.
// The engine is created by the application (createZyrEngine) and picked up here when this
// processor first needs it.
//
// Threads: setFilter, parameterChanged, prepareToPlay and the state calls run on the message
// thread; processBlock on the audio thread, which reads only atomics and the work buffer and
// alone tells the engine, with each block, whether to filter it.
class TavikZyrAudioProcessor : public CTavikProcessor
{
public:
    explicit TavikZyrAudioProcessor (const ZyrEngineApi& engine = dapEngineApi());
    ~TavikZyrAudioProcessor() override;

    // One-time set-up after construction: resets gain and bypass, allocates the work buffer.
    void initialise();

    // Selects slot 0 to 3 and hands its filter to the engine; getStatusText() tells the outcome.
    void setFilter (int slot);

    // The stored slot ("Preset") when its path is a file's (absolute), otherwise -1.
    int storedFilterSlot() const;
    // Loads the stored slot's filter (once an engine exists): the correction applies from
    // the start, not from the first time a panel is opened.
    void applyStoredFilter();

    // Takes an engine created for this processor and tells it the sample rate.
    void adoptEngine (dap_handle handle);

    CTavikError createParameterSet() override;
    void parameterChanged (int id, juce::Value& value) override;
    // Id 4 sets the linear output gain at once; every other id changes nothing.
    void setParameterById (int id, float value) override;
    juce::String getParameterTextById (int id) override;

    const juce::String getName() const override { return "TavikZyr"; }
    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    const juce::String getInputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    const juce::String getOutputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool silenceInProducesSilenceOut() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    // False when the engine's work buffer could not be allocated: such a processor cannot
    // filter and is not put into a graph.
    bool hasWorkBuffer() const noexcept { return workBuffer.load() != nullptr; }

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Takes the engine context made with the shared engine (createZyrEngine).
    void adoptEngineContext (const dap_context* context) { engineContext.store (context); }

    // What the panels, the remote and the tests read; message thread.
    bool isFilterActive() const noexcept                 { return filterActive.load(); }   // a filter was handed to the engine
    double getGain() const noexcept                      { return gain.load(); }           // linear, applied after the engine
    bool isBypassed() const noexcept                     { return bypassed.load(); }
    double getPreparedSampleRate() const noexcept        { return sampleRate; }            // the engine runs at it
    const std::string& getFilterPath() const noexcept    { return filterPath; }            // UTF-8
    const juce::String& getStatusText() const noexcept   { return statusText; }            // outcome of the last setFilter
    dap_handle getEngineHandle() const noexcept          { return engineHandle.load(); }
    const dap_context* getEngineContext() const noexcept { return engineContext.load(); }
    int getSelectedSlot() const noexcept                 { return currentSlot; }
    int getLoadedSlot() const noexcept                   { return loadedSlot; }            // the slot last handed to an engine
    // No presets of its own; kept for the remote's lists.
    const juce::OwnedArray<CParamSet>& getPresets() const noexcept { return presets; }

    static constexpr int maxBlockSize = 8192;   // frames per engine call

private:
    friend struct TavikZyrAudioProcessorTestAccess;

    dap_handle takeSharedEngine();
    bool ensureWorkBuffer();

    const ZyrEngineApi& engine;

    // Read by the audio thread; written on the message thread.
    std::atomic<bool> filterActive { false };
    std::atomic<double> gain { 1.0 };
    std::atomic<bool> bypassed { false };
    std::atomic<dap_handle> engineHandle { nullptr };
    std::atomic<float*> workBuffer { nullptr };  // maxBlockSize interleaved stereo frames

    // Message thread only.
    std::atomic<const dap_context*> engineContext { nullptr };
    bool initialised = false;
    double sampleRate = 44100.0;
    std::string filterPath;
    juce::String statusText;
    int currentSlot = -1;
    int loadedSlot = -1;
    std::string loadedPath;                      // the loaded slot's path when it was handed over
    juce::OwnedArray<CParamSet> presets;

    // Audio thread only.
    float appliedGain = 1.0f;                    // the gain the last block ended with
    dap_handle fedEngine = nullptr;              // the engine the last stereo block was given to
    bool audioPassed = false;                    // a block has been processed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikZyrAudioProcessor)
};
