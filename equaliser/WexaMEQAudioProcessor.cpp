/*
 * Runs the equaliser with one core per channel and keeps the cores in step with the live parameter
 * set. A changed parameter arrives in parameterChanged, which translates it into a core write;
 * coreValues remembers each write so that rebuildDsp can bring new cores to the same state.
 * Presets and saved sessions are copied value by value into the live set and so take the same
 * route. When the output stops being finite, processBlock mutes and bypasses at once and leaves a
 * flag, and timerCallback does the slower part of the recovery.
 */
#include "WexaMEQAudioProcessor.h"

#include "AppServices.h"
#include "CParamSet.h"
#include "EqPresetFiles.h"
#include "Log.h"
#include "ParameterTables.h"
#include "TavikEQ.h"
#include "XmlText.h"
#include "WexaMEQAudioProcessorEditor.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
    // A blown-up filter is silenced at once; the reload may wait. The audio thread cannot post,
    // so the message thread looks for it, once a second: a look a second is what an idle
    // program can afford.
    constexpr int recoveryPollMs = 1000;
    const juce::String presetCategory ("EQ Presets");
    const juce::String invalidPresetMessage ("The selected file is not a valid Preset File: \n");

    // Falls back to the log when there are no application services to show a dialog. The message
    // goes in as an argument, so a percent sign in a file name is not taken for a format.
    void showError (const juce::String& message)
    {
        if (auto* services = AppServices::get())
            services->dialogs().showAlert ("Error", message);
        else
            velmor::logLine ("Tavik EQ: %s", message.toRawUTF8());
    }
}

// The order matters: coreValues is filled first, the parameter set is created next and written
// over those values, and rebuildDsp then makes cores from the outcome. Until then cores is empty,
// so the sends from applyAllBandParameters only store. The timer starts last because its callback
// uses all of this.
WexaMEQAudioProcessor::WexaMEQAudioProcessor (CoreFactory factory)
    : makeCore (std::move (factory))
{
    if (! makeCore)
        makeCore = [] { return std::make_unique<TavikEQ> (1); };

    const auto initial = EqParam::initialBand (44100.0f);
    // NaN marks an index that has no value yet; initialiseCore skips it and leaves the core's own
    // setting alone.
    for (auto& value : coreValues)
        value.store (std::numeric_limits<float>::quiet_NaN());
    for (int band = 0; band < EqParam::numBands; ++band)
    {
        coreValues[(size_t) EqParam::coreType (band)].store ((float) initial.type);
        coreValues[(size_t) EqParam::coreFrequency (band)].store (initial.frequency);
        coreValues[(size_t) EqParam::coreGain (band)].store (initial.gainDb);
        coreValues[(size_t) EqParam::coreQ (band)].store (initial.q);
        coreValues[(size_t) EqParam::coreOrder (band)].store ((float) initial.order);
    }

    createParameterSet();
    applyAllBandParameters();
    rebuildDsp();
    startTimer (recoveryPollMs);
}

// The timer stops first, so that its callback cannot find cores or presets gone. The preset sets
// point back here through owner and are deleted while this object is still whole.
WexaMEQAudioProcessor::~WexaMEQAudioProcessor()
{
    stopTimer();
    {
        std::lock_guard<std::mutex> lock (coresLock);
        cores.clear();
    }
    presets.clear();
}

CTavikError WexaMEQAudioProcessor::createParameterSet()
{
    // Files and session blocks are parsed for exactly numValues values, so a table of another
    // length would break the match between positions and parameters.
    static_assert (std::tuple_size_v<std::decay_t<decltype (eqParameterTable)>> == EqParam::numValues);
    auto result = createParameterSetFromTable (eqParameterTable);
    parameterSet->at (EqPosition::presetUpdate)->setValue (0);
    return result;
}

int WexaMEQAudioProcessor::getParameterCount()                 { return EqParam::numValues; }
juce::String WexaMEQAudioProcessor::getParameterTextById (int) { return {}; }

const juce::String WexaMEQAudioProcessor::getName() const { return "Tavik EQ"; }

// The type number is the index into the list, so the order of the names must not change: 4 is
// "Notch". Negative numbers and those from 15 up give an empty String.
juce::String WexaMEQAudioProcessor::getFilterTypeName (int type)
{
    static const char* const names[] = { "None", "Presence", "Band Pass", "Band Stop", "Notch",
                                         "Hi Shelf", "Lo Shelf", "Hi Pass", "Lo Pass", "No DC",
                                         "Emph", "Deemph", "No DC Deemph", "RIAA", "DE RIAA" };
    return juce::isPositiveAndBelow (type, (int) std::size (names)) ? juce::String (names[type]) : juce::String();
}

// Brings a core to the remembered state: cleared, then given the sample rate, then each value that
// has been set. The caller holds coresLock.
void WexaMEQAudioProcessor::initialiseCore (DSPplugin& core) const
{
    core.reset();
    core.setSampleRate ((float) currentSampleRate.load());
    for (size_t index = 0; index < coreValues.size(); ++index)
    {
        const float value = coreValues[index].load();
        if (! std::isnan (value))
            core.setParameter ((int) index, &value);
    }
}

// Replaces all cores with new ones that start from coreValues. The new ones are made before the
// lock is taken, which keeps the locked stretch short.
void WexaMEQAudioProcessor::rebuildDsp()
{
    int channels = getTotalNumInputChannels();
    // With no input channels reported, two cores are made, so there is something to process with.
    if (channels < 1)
        channels = 2;

    std::vector<std::unique_ptr<DSPplugin>> fresh;
    for (int i = 0; i < channels; ++i)
        fresh.push_back (makeCore());

    // Declared outside the locked block, so the replaced cores are destroyed after the lock is
    // released.
    std::vector<std::unique_ptr<DSPplugin>> old;
    {
        std::lock_guard<std::mutex> lock (coresLock);
        for (auto& core : fresh)
            initialiseCore (*core);
        old.swap (cores);
        cores.swap (fresh);
    }
}

void WexaMEQAudioProcessor::sendToCores (int coreIndex, float value)
{
    // Stored before the lock is taken, so that no value is lost to a rebuild at the same moment:
    // either initialiseCore already reads the new value, or this call waits and then reaches the
    // new cores.
    coreValues[(size_t) coreIndex].store (value);
    std::lock_guard<std::mutex> lock (coresLock);
    for (auto& core : cores)
        core->setParameter (coreIndex, &value);
}

// Sends the whole live set again, whether or not a value changed. Positions for which coreWriteFor
// has no write are passed over.
void WexaMEQAudioProcessor::applyAllBandParameters()
{
    for (auto position : EqParam::everyPosition)
        if (EqParam::isBandParameter (position))
            if (auto* value = parameterSet->at (position))
                if (const auto write = EqParam::coreWriteFor (position, value->getValue()))
                    sendToCores (write->index, write->value);
}

// Taken from the live set and not from the cores, so the neutral settings that processBlock gives
// the cores in a recovery do not show here.
BandParams WexaMEQAudioProcessor::getBandParams (int band) const
{
    return EqParam::bandFromSet (*parameterSet, band, (float) currentSampleRate.load());
}

// Band parameters go to the cores, while preset and bypass are mirrored into atomics that other
// threads can read without touching a juce::Value.
void WexaMEQAudioProcessor::parameterChanged (int id, juce::Value&)
{
    const auto position = EqParam::positionOf (id);
    if (auto* value = position ? parameterSet->at (*position) : nullptr)
    {
        if (EqParam::isBandParameter (*position))
        {
            if (const auto write = EqParam::coreWriteFor (*position, value->getValue()))
                sendToCores (write->index, write->value);
        }
        else if (*position == EqPosition::preset)
        {
            // Only notes which preset is current; its values are loaded by loadPreset. An index
            // outside the list is ignored, and the last good one stays for the recovery to reload.
            const int index = EqParam::toInt (value->getValue());
            if (index != currentPreset.load() && juce::isPositiveAndBelow (index, presets.size()))
                currentPreset.store (index);
        }
        else if (*position == EqPosition::bypass)
        {
            bypass.store ((bool) value->getValue());
        }
    }
    // JUCE delivers this later on the message thread and merges repeated calls, so loading a whole
    // preset does not cost listeners one update per value.
    sendChangeMessage();
}

void WexaMEQAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // Stored before the rebuild, because initialiseCore reads the rate from here. A rate of 0 or
    // less becomes 44100.
    currentSampleRate.store (sampleRate > 0.0 ? sampleRate : 44100.0);
    rebuildDsp();
}

void WexaMEQAudioProcessor::releaseResources() {}

void WexaMEQAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    if (bypass.load (std::memory_order_relaxed))
        return;

    const int numSamples = buffer.getNumSamples();
    const int numCores = (int) cores.size();
    // The smaller count wins: two cores and a buffer of one channel process one channel.
    const int processed = std::min (numCores, buffer.getNumChannels());
    bool finite = true;

    for (int channel = 0; channel < processed; ++channel)
    {
        float* samples = buffer.getWritePointer (channel);
        cores[(size_t) channel]->processFloat (samples, samples, numSamples);
        // A single NaN or infinity in one channel is enough to start the recovery for all of them.
        for (int i = 0; i < numSamples; ++i)
            finite = finite && std::isfinite (samples[i]);
    }

    if (! finite)
    {
        // Silence the block and start the cores afresh; the message thread switches the
        // equaliser off and reloads the preset (see timerCallback).
        const float one = 1.0f;
        const float sampleRate = (float) currentSampleRate.load (std::memory_order_relaxed);
        // Covers cores beyond the buffer's channels as well, so that all of them are left in the
        // same state.
        for (int channel = 0; channel < numCores; ++channel)
        {
            if (channel < buffer.getNumChannels())
                buffer.clear (channel, 0, numSamples);
            auto& core = *cores[(size_t) channel];
            core.reset();
            core.setSampleRate (sampleRate);
            // These writes go past coreValues, which keeps the real settings for the message
            // thread to send again.
            for (int band = 0; band < EqParam::numBands; ++band)
            {
                core.setParameter (EqParam::coreType (band), &one);
                core.setParameter (EqParam::coreQ (band), &one);
                core.setParameter (EqParam::coreOrder (band), &one);
            }
        }
        // The atomic makes the next block return early without waiting for the timer; the bypass
        // parameter itself follows in timerCallback.
        bypass.store (true);
        recoveryPending.store (true);
    }

    // Output channels without an input may hold leftovers. With 2 inputs and 4 outputs, channels 2
    // and 3 are cleared, as far as the buffer has them.
    for (int channel = getTotalNumInputChannels();
         channel < std::min (getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, numSamples);
}

void WexaMEQAudioProcessor::timerCallback()
{
    // Reads and clears the flag in one step, so a blow-up reported after this point is kept for
    // the next tick.
    if (! recoveryPending.exchange (false))
        return;

    // Makes the parameter agree with the bypass that the audio thread set. loadPreset leaves
    // bypass alone, so the equaliser stays off until it is switched on again.
    if (auto* value = parameterSet->at (EqPosition::bypass))
        value->setValue (true);
    loadPreset (currentPreset.load());
    // Needed besides loadPreset, which does nothing without a valid preset, and because setting an
    // unchanged value notifies nobody while the cores still hold the neutral settings.
    applyAllBandParameters();
}

// Copies values by position and leaves names and ranges as they are. With keepState the preset
// number, bypass and presetUpdate stay, which suits loading a preset; restoring a session passes
// false to bring them back too.
void WexaMEQAudioProcessor::assignLiveValues (const CParamSet& source, bool keepState)
{
    for (auto position : EqParam::everyPosition)
    {
        if (keepState && (position == EqPosition::preset || position == EqPosition::bypass
                          || position == EqPosition::presetUpdate))
            continue;
        auto* from = source.at (position);
        auto* to = parameterSet->at (position);
        if (from != nullptr && to != nullptr)
            to->setValue (from->getValue());
    }
}

// An index outside the list leaves everything as it was. The preset number is set after the
// values, and presetUpdate comes last, when the preset is complete.
void WexaMEQAudioProcessor::loadPreset (int index)
{
    if (! juce::isPositiveAndBelow (index, presets.size()))
        return;

    const auto& preset = *presets[index];
    assignLiveValues (preset, true);
    parameterSet->name = preset.name;
    parameterSet->category = preset.category;
    parameterSet->at (EqPosition::preset)->setValue (index);
    parameterSet->at (EqPosition::presetUpdate)->setValue (1);
}

void WexaMEQAudioProcessor::loadFactoryPresets()
{
    if (presetsLoaded)
        return;
    // Set before reading, so the folder is tried once per processor even when files turn out
    // broken.
    presetsLoaded = true;
    presets.clear();

    juce::StringArray broken;
    const auto folder = EqPresetFiles::readFolder (EqPresetFiles::activeFolder(), EqParam::numValues);
    // Broken files take no index: if the third of ten files is invalid, the fourth becomes preset
    // 2. Invalid files are gathered into one message, while unreadable ones are skipped without a
    // word.
    for (const auto& entry : *folder)
    {
        if (entry.status == EqPresetFiles::ReadStatus::ok)
        {
            // The folder contents are shared and constant, so each processor makes sets it can
            // change. The list takes over ownership from release().
            auto set = entry.preset.makeSet();
            set->owner = this;
            presets.add (set.release());
        }
        else if (entry.status == EqPresetFiles::ReadStatus::invalid)
        {
            broken.add (entry.file.getFileName());
        }
    }

    parameterSet->at (EqPosition::preset)->maximum = (double) presets.size();

    if (! broken.isEmpty())
        showError (invalidPresetMessage + broken.joinIntoString ("\n"));
}

// Loads a file into the live set and, when slot is a valid index, into that preset in memory as
// well; the slot's file on disk is written by writeMenuSlotFile. A slot of -1 changes the live set
// only, and a file that cannot be used changes nothing.
EqPresetFiles::ReadStatus WexaMEQAudioProcessor::loadPresetFile (const juce::File& file, int slot)
{
    auto result = EqPresetFiles::read (file, EqParam::numValues);
    if (result.status != EqPresetFiles::ReadStatus::ok)
        return result.status;

    auto& loaded = *result.set;
    if (loaded.name.isEmpty())
        loaded.name = EqPresetFiles::nameWithoutExtension (file);

    assignLiveValues (loaded, true);
    parameterSet->name = loaded.name;
    parameterSet->category = loaded.category;

    if (! juce::isPositiveAndBelow (slot, presets.size()))
        return EqPresetFiles::ReadStatus::ok;

    auto& preset = *presets[slot];
    for (auto position : EqParam::everyPosition)
        if (auto* to = preset.at (position))
            to->setValue (loaded.at (position)->getValue());
    preset.name = loaded.name;

    // Through 0, so that listeners hear the slot even when it was already the Preset.
    auto* presetValue = parameterSet->at (EqPosition::preset);
    presetValue->setValue (0);
    presetValue->setValue (slot);
    return EqPresetFiles::ReadStatus::ok;
}

juce::Result WexaMEQAudioProcessor::savePresetFile (const juce::File& file, const juce::String& name)
{
    const auto oldName = parameterSet->name;
    const auto oldCategory = parameterSet->category;
    // writeXml writes the live set, so it has to carry the new name and category first. They stay
    // after a successful save and are put back after a failed one.
    parameterSet->name = name;
    parameterSet->category = presetCategory;

    juce::String text;
    parameterSet->writeXml (text);
    if (EqPresetFiles::writeAtomically (file, text))
        return juce::Result::ok();

    parameterSet->name = oldName;
    parameterSet->category = oldCategory;
    return juce::Result::fail ("Cannot write " + file.getFullPathName());
}

juce::Result WexaMEQAudioProcessor::writeMenuSlotFile (int slot)
{
    // Has to come before the write: writeAtomically would create the missing folder by itself, and
    // activeFolder would then choose a folder that holds this one preset.
    if (auto seeded = EqPresetFiles::ensureUserFolder(); seeded.failed())
        return seeded;

    juce::String text;
    parameterSet->writeXml (text);
    const auto target = EqPresetFiles::userFolder().getChildFile (EqPresetFiles::menuSlotFileName (slot));
    if (! EqPresetFiles::writeAtomically (target, text))
        return juce::Result::fail ("Cannot write " + target.getFullPathName());
    return juce::Result::ok();
}

// Goes through parsed XML because copyXmlToBinary takes an element; the result is the block that
// stateBlockText reads. If the text does not parse, destination is left as it was.
void WexaMEQAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    juce::String text;
    parameterSet->writeXml (text);
    juce::String error;
    if (const auto xml = XmlText::parse (text, error))
        copyXmlToBinary (*xml, destination);
}

void WexaMEQAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto text = EqPresetFiles::stateBlockText (data, sizeInBytes);
    if (text.isEmpty())
        return;

    juce::String error;
    // Parsed completely into a separate set first, so a damaged block leaves the live values
    // untouched instead of half replaced.
    const auto state = EqPresetFiles::parse (text, EqParam::numValues, error);
    if (state == nullptr)
        return;

    assignLiveValues (*state, false);
    parameterSet->name = state->name;
    parameterSet->category = state->category;
}

const juce::String WexaMEQAudioProcessor::getInputChannelName (int channelIndex) const  { return juce::String (channelIndex + 1); }
const juce::String WexaMEQAudioProcessor::getOutputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }
bool WexaMEQAudioProcessor::isInputChannelStereoPair (int) const  { return true; }
bool WexaMEQAudioProcessor::isOutputChannelStereoPair (int) const { return true; }
bool WexaMEQAudioProcessor::silenceInProducesSilenceOut() const   { return false; }
double WexaMEQAudioProcessor::getTailLengthSeconds() const        { return 0.0; }
bool WexaMEQAudioProcessor::acceptsMidi() const                   { return false; }
bool WexaMEQAudioProcessor::producesMidi() const                  { return false; }
bool WexaMEQAudioProcessor::hasEditor() const                     { return true; }
// The host is shown no programs; presets are chosen through the preset parameter and loadPreset
// instead.
int WexaMEQAudioProcessor::getNumPrograms()                       { return 0; }
int WexaMEQAudioProcessor::getCurrentProgram()                    { return 0; }
void WexaMEQAudioProcessor::setCurrentProgram (int)               {}
const juce::String WexaMEQAudioProcessor::getProgramName (int)    { return {}; }
void WexaMEQAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* WexaMEQAudioProcessor::createEditor()
{
    // JUCE expects a new object here and leaves its deletion to whoever asked for the editor.
    return new WexaMEQAudioProcessorEditor (*this);
}
