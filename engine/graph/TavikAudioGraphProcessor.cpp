/*
 * Wraps one inner processor in a graph node and passes the host's calls on to it. Nearly every
 * method first asks getInnerProcessor, which picks the member belonging to processorType; when
 * that is null the method does nothing or returns a neutral value. Channel counts come from
 * setParentGraphConfig, and prepareToPlay then passes on the rate and block size before audio
 * flows. The node also watches the editor it hands out, because the inner processor and the node
 * each keep a record of it.
 */
#include "TavikAudioGraphProcessor.h"

#include "Bbdn3AudioProcessor.h"
#include "TavikMeterAudioProcessor.h"
#include "TavikZyrAudioProcessor.h"
#include "WexaMEQAudioProcessor.h"

namespace
{
    // These names are identifiers as well as labels: the plug-in format finds a node's type by
    // comparing them, and the description's unique id is their hash. After a name is changed,
    // descriptions that carry the old one no longer match.
    const char* nameOfType (int type)
    {
        switch (type)
        {
            case TavikAudioGraphProcessor::filePlayerType:      return "File Player";
            case TavikAudioGraphProcessor::noiseReductionType:  return "Noise Reduction";
            case TavikAudioGraphProcessor::compressorType:      return "Compressor";
            case TavikAudioGraphProcessor::equaliserType:       return "Tavik EQ";
            case TavikAudioGraphProcessor::meterType:           return "Meters";
            case TavikAudioGraphProcessor::roomCorrectionType:  return "Zyr";
            default:                                            return "";
        }
    }

    // Separate from the node names because some differ: the equaliser is "EQ" here but "Tavik EQ"
    // as a node, and room correction has no channel name.
    const char* outputChannelNameOfType (int type)
    {
        switch (type)
        {
            case TavikAudioGraphProcessor::filePlayerType:      return "File Player";
            case TavikAudioGraphProcessor::noiseReductionType:  return "Noise Reduction";
            case TavikAudioGraphProcessor::compressorType:      return "Compressor";
            case TavikAudioGraphProcessor::equaliserType:       return "EQ";
            case TavikAudioGraphProcessor::meterType:           return "Meter";
            default:                                            return "";
        }
    }
}

TavikAudioGraphProcessor::TavikAudioGraphProcessor (int type)
    : processorType (type)
{
}

TavikAudioGraphProcessor::~TavikAudioGraphProcessor()
{
    // An editor must not outlive its processor: one still shown goes with the node.
    if (auto* inner = getInnerProcessor())
        if (auto* editor = inner->getActiveEditor())
            delete editor;

    // If createEditor handed out the editor deleted above, componentBeingDeleted has already run
    // and cleared the watched pointers. The processors are released only after that.
    filePlayer.reset();
    noiseReduction.reset();
    equaliser.reset();
    meter.reset();
    roomCorrection.reset();
}

// Chooses by type, not by which pointer happens to be set, so a member filled for another type is
// not reached. The compressor type has no member and ends up at null.
juce::AudioProcessor* TavikAudioGraphProcessor::getInnerProcessor() const noexcept
{
    switch (processorType)
    {
        case noiseReductionType:  return noiseReduction.get();
        case equaliserType:       return equaliser.get();
        case meterType:           return meter.get();
        case roomCorrectionType:  return roomCorrection.get();
        case filePlayerType:      return filePlayer.get();
        default:                  return nullptr;
    }
}

// Leaves out room correction, so both stereo pair questions are answered with false for it.
juce::AudioProcessor* TavikAudioGraphProcessor::stereoAwareProcessor() const noexcept
{
    return processorType == roomCorrectionType ? nullptr : getInnerProcessor();
}

void TavikAudioGraphProcessor::setParentGraphConfig (juce::AudioProcessorGraph* graph)
{
    // A null graph only clears the record; the channel counts set earlier stay as they are.
    parentGraph = graph;

    if (graph == nullptr)
        return;

    const int ins = graph->getTotalNumInputChannels();
    const int outs = graph->getTotalNumOutputChannels();
    setPlayConfigDetails (ins, outs, getSampleRate(), getBlockSize());

    // The inner processor must agree with the node on the channel counts, since both work on the
    // same buffer. In a graph with 2 inputs and 2 outputs both are set to 2 and 2.
    if (auto* inner = getInnerProcessor())
        inner->setPlayConfigDetails (ins, outs, getSampleRate(), getBlockSize());

    updateHostDisplay();
}

const juce::String TavikAudioGraphProcessor::getName() const
{
    return nameOfType (processorType);
}

void TavikAudioGraphProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Every inner processor is prepared, the room correction included: it needs the real
    // sample rate.
    if (auto* inner = getInnerProcessor())
    {
        // Set before prepareToPlay so that an inner processor calling getSampleRate or
        // getBlockSize while it prepares sees the new values.
        inner->setRateAndBufferSizeDetails (sampleRate, maximumExpectedSamplesPerBlock);
        inner->prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
        // Read after preparing, when the inner processor has had the chance to set its latency.
        // The graph looks only at the node's own figure when it lines up parallel paths, so the
        // value has to be copied here.
        setLatencySamples (inner->getLatencySamples());
    }
}

void TavikAudioGraphProcessor::releaseResources()
{
    if (auto* inner = getInnerProcessor())
        inner->releaseResources();
}

void TavikAudioGraphProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (auto* inner = getInnerProcessor())
        inner->processBlock (buffer, midi);
}

const juce::String TavikAudioGraphProcessor::getInputChannelName (int channelIndex) const
{
    if (processorType == roomCorrectionType)
        return {};

    // The label counts from one: index 0 gives "Output 1".
    return "Output " + juce::String (channelIndex + 1);
}

const juce::String TavikAudioGraphProcessor::getOutputChannelName (int) const
{
    return outputChannelNameOfType (processorType);
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

bool TavikAudioGraphProcessor::isInputChannelStereoPair (int index) const
{
    auto* inner = stereoAwareProcessor();
    return inner != nullptr && inner->isInputChannelStereoPair (index);
}

bool TavikAudioGraphProcessor::isOutputChannelStereoPair (int index) const
{
    auto* inner = stereoAwareProcessor();
    return inner != nullptr && inner->isOutputChannelStereoPair (index);
}

bool TavikAudioGraphProcessor::silenceInProducesSilenceOut() const
{
    // Private in juce::AudioProcessor, so each processor is asked through its own class.
    switch (processorType)
    {
        case noiseReductionType:  return noiseReduction != nullptr && noiseReduction->silenceInProducesSilenceOut();
        case equaliserType:       return equaliser != nullptr && equaliser->silenceInProducesSilenceOut();
        case meterType:           return meter != nullptr && meter->silenceInProducesSilenceOut();
        default:                  return false;
    }
}

double TavikAudioGraphProcessor::getTailLengthSeconds() const
{
    // Only the equaliser and the meter pass on their tail; every other type reports 0.0 without
    // asking its inner processor.
    if (processorType == equaliserType || processorType == meterType)
        if (auto* inner = getInnerProcessor())
            return inner->getTailLengthSeconds();

    return 0.0;
}

juce::AudioProcessorEditor* TavikAudioGraphProcessor::createEditor()
{
    auto* inner = getInnerProcessor();

    if (inner == nullptr)
        return nullptr;

    // The inner processor keeps track of its editor; this node learns of its deletion so
    // that its own record of the editor never dangles.
    auto* editor = inner->createEditorIfNeeded();

    // An editor that is handed out again is already being watched, so the listener is added once
    // per editor.
    if (editor != nullptr && editor != watchedEditor)
    {
        editor->addComponentListener (this);
        watchedEditor = editor;
        // Taken now, while the editor is whole: the deletion callback receives only a Component
        // and needs an address of that class to compare with.
        watchedEditorComponent = editor;
    }

    return editor;
}

void TavikAudioGraphProcessor::componentBeingDeleted (juce::Component& component)
{
    // By now only the Component part of the editor is left: compare addresses, cast nothing.
    if (&component == watchedEditorComponent)
    {
        // Clears the node's own record of its active editor, so a later request creates a new one
        // instead of returning a deleted object.
        editorBeingDeleted (watchedEditor);
        watchedEditor = nullptr;
        watchedEditorComponent = nullptr;
    }
}

int TavikAudioGraphProcessor::getNumParameters()
{
    // Parameter indices are passed through unchanged, so the node's parameters are exactly those
    // of its inner processor. Without one the count is 0.
    auto* inner = getInnerProcessor();
    return inner != nullptr ? inner->getNumParameters() : 0;
}

const juce::String TavikAudioGraphProcessor::getParameterName (int index)
{
    auto* inner = getInnerProcessor();
    return inner != nullptr ? inner->getParameterName (index) : juce::String();
}

float TavikAudioGraphProcessor::getParameter (int index)
{
    auto* inner = getInnerProcessor();
    return inner != nullptr ? inner->getParameter (index) : 0.0f;
}

const juce::String TavikAudioGraphProcessor::getParameterText (int index)
{
    auto* inner = getInnerProcessor();
    return inner != nullptr ? inner->getParameterText (index) : juce::String();
}

void TavikAudioGraphProcessor::setParameter (int index, float value)
{
    if (auto* inner = getInnerProcessor())
        inner->setParameter (index, value);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

int TavikAudioGraphProcessor::getNumPrograms()
{
    auto* inner = getInnerProcessor();
    return inner != nullptr ? inner->getNumPrograms() : 0;
}

int TavikAudioGraphProcessor::getCurrentProgram()
{
    auto* inner = getInnerProcessor();
    return inner != nullptr ? inner->getCurrentProgram() : 0;
}

void TavikAudioGraphProcessor::setCurrentProgram (int index)
{
    if (auto* inner = getInnerProcessor())
        inner->setCurrentProgram (index);
}

const juce::String TavikAudioGraphProcessor::getProgramName (int index)
{
    auto* inner = getInnerProcessor();
    return inner != nullptr ? inner->getProgramName (index) : juce::String();
}

void TavikAudioGraphProcessor::changeProgramName (int index, const juce::String& newName)
{
    if (auto* inner = getInnerProcessor())
        inner->changeProgramName (index, newName);
}

void TavikAudioGraphProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // The state is the inner processor's alone, with nothing added to say which type wrote it. The
    // type has to be restored from the description before the state is applied. Without an inner
    // processor the destination is left as it was.
    if (auto* inner = getInnerProcessor())
        inner->getStateInformation (destination);
}

void TavikAudioGraphProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto* inner = getInnerProcessor())
        inner->setStateInformation (data, sizeInBytes);
}

void TavikAudioGraphProcessor::fillInPluginDescription (juce::PluginDescription& description) const
{
    description.name = getName();
    // Both id fields hold the same hash of the name, so two nodes of one type have equal ids.
    description.uniqueId = description.deprecatedUid = getName().hashCode();
    description.pluginFormatName = "Internal";
    description.category = "I/O devices";
    description.manufacturerName = "Tavik Studio";
    description.version = "0.9";
    description.isInstrument = false;

    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    // A node that has not been given a graph's channel counts has 0 and is described with 2. A
    // node set to 1 input and 2 outputs reports 1 and 2.
    description.numInputChannels = ins != 0 ? ins : 2;
    description.numOutputChannels = outs != 0 ? outs : 2;
}

TavikAudioGraphProcessor* TavikAudioGraphProcessor::find (const juce::AudioProcessorGraph& graph, int nodeId)
{
    // Rejected before the cast to unsigned, which would turn -1 into the id 4294967295.
    if (nodeId <= 0)
        return nullptr;

    // The cast gives null for nodes of another class, such as the graph's own audio input and
    // output.
    if (auto* node = graph.getNodeForId (juce::AudioProcessorGraph::NodeID ((juce::uint32) nodeId)))
        return dynamic_cast<TavikAudioGraphProcessor*> (node->getProcessor());

    return nullptr;
}

juce::AudioProcessor* findModuleProcessor (const juce::AudioProcessorGraph& graph, int nodeId)
{
    auto* node = TavikAudioGraphProcessor::find (graph, nodeId);

    if (node == nullptr)
        return nullptr;

    // The id decides which member is read, and the node's type is not checked. If node 3 held a
    // meter, its equaliser member would be null, and so would the result.
    switch (nodeId)
    {
        case 3:  return node->equaliser.get();
        case 4:  return node->noiseReduction.get();
        case 5:  return node->roomCorrection.get();
        case 6:  return node->meter.get();
        default: return nullptr;
    }
}
