#include "TavikZyrAudioProcessor.h"
#include "TavikZyrAudioProcessorEditor.h"

#include "Log.h"
#include "ParameterTables.h"
#include "XmlText.h"
#include "ZyrParameters.h"

#include <algorithm>
#include <type_traits>
#include <cmath>
#include <cstring>

namespace
{
    float decibelsToGain (double decibels) { return (float) std::pow (10.0, decibels / 20.0); }
}

TavikZyrAudioProcessor::TavikZyrAudioProcessor (const ZyrEngineApi& engineApi)
    : CTavikProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                        .withOutput ("Output", juce::AudioChannelSet::stereo())),
      engine (engineApi)
{
    createParameterSet();
}

TavikZyrAudioProcessor::~TavikZyrAudioProcessor()
{
    if (float* buffer = workBuffer.exchange (nullptr))
        engine.release (buffer);
}

CTavikError TavikZyrAudioProcessor::createParameterSet()
{
    static_assert (std::tuple_size_v<std::decay_t<decltype (zyrParameterTable)>> == ZyrParam::numValues);
    return createParameterSetFromTable (zyrParameterTable);
}

void TavikZyrAudioProcessor::initialise()
{
    if (initialised)
        return;
    gain = 1.0;
    // The flag follows the Bypass value from the start: the value reads "off" until a stored
    // or chosen state says otherwise, and what is heard must agree with what every view shows.
    bypassed = parameterSet != nullptr && (bool) parameterSet->at (ZyrPosition::bypass)->getValue();
    engineHandle = nullptr;
    ensureWorkBuffer();
    initialised = true;
}

bool TavikZyrAudioProcessor::ensureWorkBuffer()
{
    if (workBuffer.load() != nullptr)
        return true;
    // Two channels whatever the bus says: only channels 0 and 1 are filtered.
    auto* buffer = static_cast<float*> (engine.allocate (size_t (maxBlockSize) * 2 * sizeof (float), 16));
    workBuffer.store (buffer);
    return buffer != nullptr;
}

void TavikZyrAudioProcessor::adoptEngine (dap_handle handle)
{
    if (handle != nullptr)
        engine.setSamplerate (handle, (int) sampleRate);
    engineHandle.store (handle);
}

dap_handle TavikZyrAudioProcessor::takeSharedEngine()
{
    if (engineContext.load() == nullptr)
        engineContext.store (zyrEngineContext.load());
    if (engineHandle.load() == nullptr)
        if (dap_handle shared = zyrEngineHandle.load())
            adoptEngine (shared);
    return engineHandle.load();
}

void TavikZyrAudioProcessor::setParameterById (int id, float value)
{
    if (ZyrParam::parameterIdOf (id) == ZyrParameterId::gainFactor)
        gain = value;
}

juce::String TavikZyrAudioProcessor::getParameterTextById (int)
{
    return {};
}

int TavikZyrAudioProcessor::storedFilterSlot() const
{
    if (parameterSet == nullptr)
        return -1;
    const int slot = (int) parameterSet->at (ZyrPosition::preset)->getValue();
    if (slot < 0 || slot > 3)
        return -1;
    const auto path = parameterSet->at (ZyrParam::path (slot))->toString();
    // "-", the initial "not set" and relative paths name no file.
    return path.startsWithChar ('/') ? slot : -1;
}

void TavikZyrAudioProcessor::applyStoredFilter()
{
    if (const int slot = storedFilterSlot(); slot >= 0)
        setFilter (slot);
}

void TavikZyrAudioProcessor::setFilter (int slot)
{
    // Re-selecting the slot last handed to the engine does not reload its file; a new file
    // for it does. A slot selected before the engine existed was never loaded, so it loads now.
    if (slot == currentSlot && slot == loadedSlot && (slot < 0 || slot > 3 || parameterSet == nullptr
                                                      || parameterSet->at (ZyrParam::path (slot))->toString().toStdString() == loadedPath))
        return;
    currentSlot = slot;

    double slotGain = 0.0;
    if (slot >= 0 && slot <= 3 && parameterSet != nullptr)
    {
        filterPath = parameterSet->at (ZyrParam::path (slot))->toString().toStdString();
        slotGain = (double) parameterSet->at (ZyrParam::gain (slot))->getValue();
        gain = decibelsToGain (slotGain);
    }
    const float slotGainFactor = decibelsToGain (slotGain);

    const dap_handle handle = takeSharedEngine();
    if (filterPath == noFilterMarker)
    {
        if (handle != nullptr)
        {
            loadedSlot = slot;
            loadedPath = filterPath;
            filterActive = false;
        }
        setParameterById (ZyrParam::idNumber (ZyrParameterId::gainFactor), slotGainFactor);
        return;
    }
    if (handle == nullptr)
        return;
    loadedSlot = slot;
    loadedPath = filterPath;
    if (filterPath.empty())
        return;   // the engine keeps its filter; only the gain changed

    if (! ensureWorkBuffer())
    {
        statusText = juce::String::formatted ("Could not load Filter: Error (%d)", (int) DAP_ERR_NO_MEMORY);
        velmor::logLine ("Tavik ZyrProcessor: Set Filter Error: %s", filterPath.c_str());
        return;
    }

    // The engine keeps playing the filter it has while it reads and prepares the new one on
    // this thread, then crossfades to it: no silence while a filter loads. The slot's gain
    // reaches the output over one block.
    setParameterById (ZyrParam::idNumber (ZyrParameterId::gainFactor), slotGainFactor);
    const int error = engine.loadFilterFromFile (handle, filterPath.c_str());
    statusText = {};

    int rates[8] = {};
    const int rateStatus = engine.getFilterSamplerates (handle, rates, 8);
    if (rateStatus != DAP_OK)
    {
        if (sampleRate > 0)
        {
            velmor::logLine ("Tavik ZyrProcessor: Zyr Filter does not support Sample Rate: %g", sampleRate);
            statusText = "Filter does not support sample rate";
        }
    }
    else if (rates[0] == 0)
    {
        velmor::logLine ("Tavik ZyrProcessor: Filter Error: No Sample Rates supported");
        statusText = "Invalid Filter. No Sample Rates supported.";
    }
    else
    {
        int highest = rates[7];
        for (int i = 1; i < 8; ++i)
            if (rates[i] == 0)
            {
                highest = rates[i - 1];
                break;
            }
        velmor::logLine ("Tavik ZyrProcessor: Max Filter Sample Rate: %g", (double) highest);
    }

    engine.setSamplerate (handle, (int) sampleRate);

    if (error != DAP_OK)
    {
        velmor::logLine ("Tavik ZyrProcessor: Set Filter Error: %s", filterPath.c_str());
        statusText = error == DAP_ERR_OPEN ? juce::String ("Could not load Filter: Error (Failed)")
                                           : juce::String::formatted ("Could not load Filter: Error (%d)", error);
    }
    else
    {
        velmor::logLine ("Tavik ZyrProcessor: Set Filter: %s", filterPath.c_str());
    }

    filterActive = true;
}

void TavikZyrAudioProcessor::parameterChanged (int id, juce::Value& value)
{
    const dap_handle handle = takeSharedEngine();
    const juce::var v = value.getValue();
    const auto position = ZyrParam::positionOf (id);

    if (position == ZyrPosition::bypass)
    {
        bypassed = (bool) v;
    }
    else if (position && ZyrParam::isPath (*position))
    {
        // A new file for the selected slot replaces its filter at once.
        if (handle != nullptr && ZyrParam::slotOf (*position) == (int) parameterSet->at (ZyrPosition::preset)->getValue())
            setFilter (ZyrParam::slotOf (*position));
    }
    else if (position && ZyrParam::isGain (*position))
    {
        if (currentSlot == ZyrParam::slotOf (*position))
            setParameterById (ZyrParam::idNumber (ZyrParameterId::gainFactor), decibelsToGain ((double) v));
    }
    else if (position == ZyrPosition::preset)
    {
        setFilter ((int) v);
    }

    sendChangeMessage();
}

void TavikZyrAudioProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    ensureWorkBuffer();
    if (dap_handle handle = engineHandle.load())
        engine.setSamplerate (handle, (int) sampleRate);
}

void TavikZyrAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const bool bypass = bypassed.load();
    const int frames = buffer.getNumSamples();
    const int filtered = juce::jmin (2, buffer.getNumChannels());
    const dap_handle handle = engineHandle.load();
    float* interleaved = workBuffer.load();

    // The engine takes interleaved stereo; a buffer of fewer channels is not given to it.
    // It hears every block from the one it is taken in on, also while bypassed or without a
    // filter (disabled, it passes the audio through bit for bit), so that it fades every
    // change instead of cutting in with empty history. Whether it filters is decided here,
    // for each block, from the same state the block's gain follows: a control call on another
    // thread cannot make a block heard that was read as off.
    if (handle != nullptr && interleaved != nullptr && filtered == 2)
    {
        // An engine that has heard nothing switches its first filter in at once. That is right
        // at the start of the stream, but when audio has already passed through here dry, its
        // first block passes through too, so that a filter it was given meanwhile fades in.
        const bool firstBlockAfterDryAudio = handle != fedEngine && audioPassed;
        fedEngine = handle;
        engine.enable (handle, ! bypass && filterActive.load() && ! firstBlockAfterDryAudio ? 1 : 0);

        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (1);
        for (int start = 0; start < frames; start += maxBlockSize)
        {
            const int n = juce::jmin (maxBlockSize, frames - start);
            for (int i = 0; i < n; ++i)
            {
                interleaved[2 * i] = left[start + i];
                interleaved[2 * i + 1] = right[start + i];
            }
            engine.process (handle, interleaved, interleaved, n, 2);
            for (int i = 0; i < n; ++i)
            {
                left[start + i] = interleaved[2 * i];
                right[start + i] = interleaved[2 * i + 1];
            }
        }
    }
    if (frames > 0)
        audioPassed = true;

    // A changed gain moves there over one block rather than in a step; bypassed is unity.
    const float target = bypass ? 1.0f : (float) gain.load();
    for (int ch = 0; ch < filtered; ++ch)
    {
        if (target != appliedGain)
            buffer.applyGainRamp (ch, 0, frames, appliedGain, target);
        else if (target != 1.0f)
            buffer.applyGain (ch, 0, frames, target);
    }
    appliedGain = target;

    if (bypass)
        return;
    for (int ch = getTotalNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, frames);
}

bool TavikZyrAudioProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* TavikZyrAudioProcessor::createEditor()
{
    auto* editor = new TavikZyrAudioProcessorEditor (this);
    editor->setViewMode (TavikZyrAudioProcessorEditor::ViewMode::compact);
    return editor;
}

void TavikZyrAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    if (parameterSet == nullptr)
        return;
    juce::String text;
    parameterSet->writeXml (text);
    juce::String error;
    if (auto xml = XmlText::parse (text, error))
        copyXmlToBinary (*xml, destination);
}

void TavikZyrAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The block is copyXmlToBinary's: "VC2!", the text's length, then the UTF-8 text and
    // its zero. The text goes to the ParamSet reader as it stands, never to JUCE's parser.
    if (parameterSet == nullptr || data == nullptr || sizeInBytes <= 8 || std::memcmp (data, "VC2!", 4) != 0)
        return;

    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length < 1)
        return;

    const auto textLength = (int) strnlen (bytes + 8, (size_t) std::min (length, sizeInBytes - 8));
    if (juce::CharPointer_UTF8::isValidString (bytes + 8, textLength))
        parameterSet->readXml (juce::String::fromUTF8 (bytes + 8, textLength));
}
