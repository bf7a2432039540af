#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class Bbdn3AudioProcessor;
class WexaMEQAudioProcessor;
class TavikMeterAudioProcessor;
class TavikZyrAudioProcessor;

// A node of the processing graph that owns one of the program's processors, chosen by its
// type, and forwards the audio-processor calls to it. Types 0 ("File Player") and 2
// ("Compressor") own no processor and leave the audio untouched.
//
// Threads: processBlock runs on the audio thread and only forwards; everything else runs
// on the message thread.
class TavikAudioGraphProcessor : public juce::AudioPluginInstance,
                                 private juce::ComponentListener
{
public:
    enum ProcessorType
    {
        filePlayerType = 0,
        noiseReductionType = 1,
        compressorType = 2,
        equaliserType = 3,
        meterType = 4,
        roomCorrectionType = 5
    };

    // A node of the given type without an inner processor; TavikInternalPluginFormat fills
    // the member of its type.
    explicit TavikAudioGraphProcessor (int type);
    ~TavikAudioGraphProcessor() override;

    // Records the graph the node belongs to and gives the node and its inner processor the
    // graph's channel counts with the node's sample rate and block size. Call it before the
    // node is added to a prepared graph: the graph prepares a node as soon as it joins, and
    // the inner processors size their per-channel state from the channel counts.
    void setParentGraphConfig (juce::AudioProcessorGraph* graph);

    // The inner processor of the node's type, or null.
    juce::AudioProcessor* getInnerProcessor() const noexcept;

    const int processorType;
    juce::AudioProcessorGraph* parentGraph = nullptr;   // not owned

    std::unique_ptr<Bbdn3AudioProcessor> noiseReduction;
    std::unique_ptr<WexaMEQAudioProcessor> equaliser;
    std::unique_ptr<juce::AudioProcessor> filePlayer;   // no file player exists: always null
    std::unique_ptr<TavikMeterAudioProcessor> meter;
    std::unique_ptr<TavikZyrAudioProcessor> roomCorrection;

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;
    bool silenceInProducesSilenceOut() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    int getNumParameters() override;
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    const juce::String getParameterText (int index) override;
    void setParameter (int index, float value) override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // juce::AudioPluginInstance
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    // The node with that id in a graph, when it is one of ours.
    static TavikAudioGraphProcessor* find (const juce::AudioProcessorGraph& graph, int nodeId);

private:
    // The inner processors that take part in the channel and silence questions.
    juce::AudioProcessor* stereoAwareProcessor() const noexcept;

    void componentBeingDeleted (juce::Component& component) override;

    // The inner processor's editor as handed out, seen as both of its classes.
    juce::AudioProcessorEditor* watchedEditor = nullptr;
    juce::Component* watchedEditorComponent = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikAudioGraphProcessor)
};

// The module processor that graph node 3 (equaliser), 4 (noise reduction), 5 (room
// correction) or 6 (output stage) holds, or null when the node is missing or holds another
// type.
juce::AudioProcessor* findModuleProcessor (const juce::AudioProcessorGraph& graph, int nodeId);
