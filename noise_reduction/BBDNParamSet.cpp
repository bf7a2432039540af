/*
 * Keeps the noise reduction settings as a table of entries by mode and level, with a juce::Value
 * for each number and switch. currentMode and currentLevel pick the entry in force. Selecting
 * another copies its numbers into the Values, and their callback, valueChanged, passes the main
 * ones to the processor and stores edits back in the entry. The estimate curve lives in
 * estimateDocument and goes to the cores whenever estimateValue is raised. Loading accepts XML or
 * the older parameter text; saving writes XML with the entries of mode 0 as its slots.
 */
#include "BBDNParamSet.h"

#include "Bbdn3AudioProcessor.h"
#include "LegacyParamsText.h"
#include "NoiseFileText.h"

#include <AppServices.h>
#include <ParameterTables.h>
#include <XmlText.h>

#include <cstdio>

namespace
{
    // Gives the column order of the table below. In mode 1, level 1, { 10, -15, 1.2, 1.62, 800,
    // 98, 98 } is threshold 10, attenuation -15 and lfCutoff 800. hfCutoff has no column because
    // all entries share factoryHfCutoff.
    struct FactoryRow
    {
        double threshold, attenuation, sharpness, bandwidth, lfCutoff, dkThreshold, dkOrder;
    };

    constexpr double factoryHfCutoff = 22050.0;

    // By mode, then level. Mode 1, level 6 holds an attenuation of -352 dB, outside what
    // the processor accepts: selecting it leaves the cores at the attenuation they had.
    const FactoryRow factoryTable[BBDNParamSet::modeCount][BBDNParamSet::levelCount] = {
        { { 0, 0, 1.34, 0.93, 500, 90, 100 },
          { 12, -6, 1.2, 1.65, 800, 98, 98 },
          { 15, -8, 1.342, 0.93, 650, 98, 98 },
          { 17, -10, 1.35, 0.93, 500, 99, 99 },
          { 20, -12, 1.31, 0.94, 500, 90, 100 },
          { 23, -14, 1.35, 1.0, 240, 90, 100 },
          { 31, -27, 1.34, 1.3, 20, 90, 100 },
          { 25, -18, 1.7, 2.0, 80, 90, 100 } },
        { { 0, 0, 1.34, 0.93, 500, 90, 100 },
          { 10, -15, 1.2, 1.62, 800, 98, 98 },
          { 8, -12, 1.6, 1.81, 1050, 98, 98 },
          { 10, -20, 1.2, 1.6, 500, 99, 99 },
          { 11, -20, 1.21, 1.4, 380, 90, 100 },
          { 11, -25, 1.25, 1.3, 250, 90, 100 },
          { 11, -352, 1.3, 1.3, 125, 90, 100 },
          { 13, -45, 1.7, 2.0, 40, 90, 100 } },
        { { 0, 0, 1.34, 0.93, 500, 90, 100 },
          { 8, -12, 1.2, 1.65, 50, 98, 98 },
          { 0, -25, 1.7, 1.8, 50, 98, 98 },
          { 3, -29, 1.7, 1.8, 50, 99, 99 },
          { 6, -29, 1.7, 1.8, 50, 90, 100 },
          { 9, -33, 1.7, 1.8, 50, 90, 100 },
          { 9, -40, 1.7, 1.1, 50, 90, 100 },
          { 12, -45, 1.7, 2.1, 50, 90, 100 } },
    };

    // The default curve of each level's factory estimate, and of each mode.
    constexpr int levelCurve[BBDNParamSet::levelCount] = { 0, 0, 1, 1, 2, 2, 3, 4 };
    // Used by setPresetMode for the points shown after a selection, so mode 1 shows default curve
    // 2. levelCurve is used only when the factory entries are built.
    constexpr int modeCurve[BBDNParamSet::modeCount] = { 0, 2, 4 };

    // Cuts at both kinds of separator, so a path from another platform works too:
    // "C:\est\room.est" gives "room.est". A path that ends in a separator gives an empty string.
    juce::String lastPathComponent (const juce::String& path)
    {
        return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
    }
}

BBDNParamSet::BBDNParamSet (Bbdn3AudioProcessor* owner)
    : juce::FileBasedDocument (".bbdn", "*.bbdn", "Load a BBDN Save File", "Save a BBDN Save File"),
      processor (owner),
      thresholdValue (0.0), attenuationValue (0.0), sharpnessValue (0.0),
      bandwidthValue (0.0), hfCutoffValue (0.0), lfCutoffValue (0.0),
      estimateDocument (std::make_unique<BBDN3EstimateParamSet>())
{
    // A plain back pointer is enough, as this object owns the estimate document.
    estimateDocument->owner = this;

    for (auto* value : { &thresholdValue, &attenuationValue, &sharpnessValue, &bandwidthValue,
                         &hfCutoffValue, &lfCutoffValue, &bypassValue, &noiseValue, &estimateValue,
                         &estimateNameValue, &dkThresholdValue, &dkOrderValue, &dkBypassValue, &dkNoiseValue })
        value->addListener (this);
}

BBDNParamSet::~BBDNParamSet()
{
    // Must name the same Values as the constructor, so that none of them keeps a pointer to this
    // object.
    for (auto* value : { &thresholdValue, &attenuationValue, &sharpnessValue, &bandwidthValue,
                         &hfCutoffValue, &lfCutoffValue, &bypassValue, &noiseValue, &estimateValue,
                         &estimateNameValue, &dkThresholdValue, &dkOrderValue, &dkBypassValue, &dkNoiseValue })
        value->removeListener (this);
}

void BBDNParamSet::buildFactoryPresets()
{
    // Has to come before setPresetMode at the end, which copies the document's levels and spectrum
    // into the current entry.
    estimateDocument->resetToDefaults();

    bypassValue = true;
    noiseValue = false;
    estimateValue = 0;
    estimateNameValue = juce::String();
    dkBypassValue = true;
    dkNoiseValue = false;

    for (int mode = 0; mode < modeCount; ++mode)
    {
        for (int level = 0; level < levelCount; ++level)
        {
            const auto& row = factoryTable[mode][level];
            auto& entry = presets[mode][level];

            entry.threshold = row.threshold;
            entry.attenuation = row.attenuation;
            entry.sharpness = row.sharpness;
            entry.bandwidth = row.bandwidth;
            entry.hfCutoff = factoryHfCutoff;
            entry.lfCutoff = row.lfCutoff;
            entry.dkThreshold = row.dkThreshold;
            entry.dkOrder = row.dkOrder;
            entry.estimateName = estimateNames[(size_t) level];
            entry.estimate = defaultEstimateCurves[(size_t) levelCurve[level]];
            // Removes a spectrum learnt earlier, so that the entry is back to its factory state.
            entry.spectrum.clear();
            entry.spectrumSize = 0;
        }
    }

    // The level is already the current one, so without force the call would return early and the
    // Values would keep their old numbers. The current entry also takes over the estimate just
    // reset: default curve 0 and the 1025 spectrum values, whatever levelCurve gave it above.
    setPresetMode (currentLevel, true);
    modified = false;
}

void BBDNParamSet::setPresetMode (int level, bool force)
{
    if (level < 0 || level >= levelCount)
        return;

    // Force is for callers that changed the entry or the mode beneath an unchanged level.
    if (level == currentLevel && ! force)
        return;

    // Set before any Value is assigned, because valueChanged writes into the entry that
    // currentLevel names.
    currentLevel = level;
    auto& entry = presets[currentMode][level];

    // The estimate shown so far stays with the newly selected entry, and so does a
    // freshly learnt spectrum.
    entry.estimate = estimateDocument->getPointLevelsAsFloats();

    if (! estimateDocument->spectrum.empty())
    {
        entry.spectrumSize = (int) estimateDocument->spectrum.size();
        entry.spectrum = estimateDocument->spectrum;
        // The spectrum moves into a single entry. At the next selection the document's is empty,
        // and that entry keeps its own.
        estimateDocument->spectrum.clear();
    }

    // These match the entry already, so when valueChanged runs for them it passes the main numbers
    // to the processor without marking the settings as modified.
    thresholdValue = entry.threshold;
    attenuationValue = entry.attenuation;
    sharpnessValue = entry.sharpness;
    bandwidthValue = entry.bandwidth;
    hfCutoffValue = entry.hfCutoff;
    lfCutoffValue = entry.lfCutoff;
    dkThresholdValue = entry.dkThreshold;
    dkOrderValue = entry.dkOrder;

    std::printf ("Set Preset Mode: %d %d \n", level, currentMode);
    std::fflush (stdout);

    estimateName = entry.estimateName;
    estimateNameValue = estimateName;

    // The entry has taken the levels shown so far, so the points can now go to the mode's default
    // curve. Only the levels change; the frequencies stay.
    const auto& curve = defaultEstimateCurves[(size_t) modeCurve[currentMode]];

    for (size_t i = 0; i < (size_t) estimatePointCount; ++i)
        estimateDocument->points[i].level = curve[i];

    // Raising the counter is what gets the new points to the cores, through valueChanged and
    // pushEstimateToCores.
    increaseEstimateValue();
}

bool BBDNParamSet::selectMode (int mode)
{
    if (mode < 0 || mode >= modeCount || mode == currentMode)
        return false;

    // Must precede the call below, which looks up presets[currentMode]. That call is forced
    // because the level stays the same.
    currentMode = mode;
    setPresetMode (currentLevel, true);
    return true;
}

void BBDNParamSet::pushEstimateToCores()
{
    if (processor == nullptr)
        return;

    // The curve goes first, so whoever reacts to the report finds the new levels in place.
    processor->setEstimateCurve (estimateDocument->getPointLevelsAsFloats());
    processor->reportParameterChange (BbdnPosition::estimateChanged, 1.0f);
}

void BBDNParamSet::useLoadedEstimate (const juce::File& file)
{
    // The full path is kept here, while the entry and the Value shown get only the file name.
    estimateName = file.getFullPathName();
    auto& entry = currentEntry();
    entry.estimate = estimateDocument->getPointLevelsAsFloats();
    entry.estimateName = file.getFileName();
    pushEstimateToCores();
    estimateNameValue = entry.estimateName;
    increaseEstimateValue();
}

void BBDNParamSet::increaseEstimateValue()
{
    // A juce::Value notifies its listeners only when its content differs, so a count that goes
    // from 4 to 5 works as a signal. The number itself has no meaning.
    estimateValue = (int) estimateValue.getValue() + 1;
}

void BBDNParamSet::valueChanged (juce::Value& value)
{
    // Has no use for the estimate name, whose branch reads the Value as text instead.
    const double number = value.getValue();
    auto& entry = currentEntry();

    // Ties a Value to its field in the entry and its position in the processor, so that one loop
    // can serve all six main numbers.
    struct MainNumber
    {
        juce::Value* value;
        double NoisePreset::* field;
        BbdnPosition position;
    };

    const MainNumber mainNumbers[] = {
        { &thresholdValue, &NoisePreset::threshold, BbdnPosition::threshold },
        { &attenuationValue, &NoisePreset::attenuation, BbdnPosition::attenuation },
        { &sharpnessValue, &NoisePreset::sharpness, BbdnPosition::sharpness },
        { &bandwidthValue, &NoisePreset::bandwidth, BbdnPosition::bandwidth },
        { &hfCutoffValue, &NoisePreset::hfCutoff, BbdnPosition::hfCutoff },
        { &lfCutoffValue, &NoisePreset::lfCutoff, BbdnPosition::lfCutoff },
    };

    for (const auto& main : mainNumbers)
    {
        // Compares sources and not addresses, since the Value handed to a listener may be another
        // object that refers to the same source.
        if (! value.refersToSameSourceAs (*main.value))
            continue;

        // Sent even if the entry already holds the number, which is the normal case after a
        // selection. Choosing mode 0, level 2 sets the threshold to 15, equal to the entry's, and
        // the processor still has to hear it.
        if (processor != nullptr)
            processor->setParameter (main.position, (float) number);

        auto& field = entry.*main.field;

        // Only a number that differs from the entry is an edit; one that came from the entry
        // leaves modified alone.
        if (number != field)
        {
            field = number;
            modified = true;
        }

        return;
    }

    if (value.refersToSameSourceAs (bypassValue))
    {
        if (processor != nullptr)
            processor->setParameter (BbdnPosition::bypass, (float) number);
    }
    else if (value.refersToSameSourceAs (noiseValue))
    {
        if (processor != nullptr)
            processor->setParameter (BbdnPosition::noise, (float) number);

        modified = true;
    }
    else if (value.refersToSameSourceAs (estimateValue))
    {
        pushEstimateToCores();
    }
    else if (value.refersToSameSourceAs (estimateNameValue))
    {
        entry.estimateName = value.toString();
    }
}

std::unique_ptr<juce::XmlElement> BBDNParamSet::createXml() const
{
    NoiseSettingsState state;
    state.bypass = (bool) bypassValue.getValue() ? 1 : 0;
    state.noise = (bool) noiseValue.getValue() ? 1 : 0;
    state.dkNoise = (bool) dkNoiseValue.getValue() ? 1 : 0;
    state.mode = currentMode;
    state.level = currentLevel;

    // The slots are the first levels of mode 0, whichever mode is current.
    for (int k = 0; k < NoiseSettingsState::slotCount; ++k)
        state.slots[(size_t) k] = presets[0][k];

    return NoiseSettingsXml::create (state);
}

// Copies numbers and name only. Unlike setPresetMode it leaves the estimate, the spectrum and the
// points alone.
void BBDNParamSet::applyEntryValues (const NoisePreset& entry)
{
    thresholdValue = entry.threshold;
    attenuationValue = entry.attenuation;
    sharpnessValue = entry.sharpness;
    bandwidthValue = entry.bandwidth;
    hfCutoffValue = entry.hfCutoff;
    lfCutoffValue = entry.lfCutoff;
    dkThresholdValue = entry.dkThreshold;
    dkOrderValue = entry.dkOrder;
    estimateName = entry.estimateName;
    estimateNameValue = estimateName;
}

juce::Result BBDNParamSet::readXml (const juce::XmlElement& root)
{
    NoiseSettingsState state;

    // Starts from the present entries, so a slot that the reader does not touch goes back
    // unchanged.
    for (int k = 0; k < NoiseSettingsState::slotCount; ++k)
        state.slots[(size_t) k] = presets[0][k];

    const auto result = NoiseSettingsXml::read (root, state);

    // Up to here only the local state was written, so a refused file changes nothing.
    if (result.failed())
        return result;

    // Has to come before the selection below, which may read these entries.
    for (int k = 0; k < NoiseSettingsState::slotCount; ++k)
        presets[0][k] = std::move (state.slots[(size_t) k]);

    if (state.hasState)
    {
        // Assigned as the flags they are, so an unchanged flag notifies nobody.
        bypassValue = state.bypass != 0;
        noiseValue = state.noise != 0;
        dkNoiseValue = state.dkNoise != 0;

        if (state.dkBypass.has_value())
            dkBypassValue = *state.dkBypass != 0;
    }

    setPresetMode (state.level, false);
    // Does nothing if the mode is the current one; otherwise it selects the level again, this time
    // in the new mode.
    selectMode (state.mode);

    // The file may have changed the entry in force (slots A to D): its numbers apply.
    applyEntryValues (currentEntry());
    modified = false;
    return juce::Result::ok();
}

juce::String BBDNParamSet::getDocumentTitle()
{
    const auto file = getFile();
    return file.existsAsFile() ? file.getFileNameWithoutExtension() : juce::String ("Unnamed");
}

juce::Result BBDNParamSet::loadDocument (const juce::File& file)
{
    if (! file.existsAsFile())
    {
        std::puts ("File does not exist");
        return juce::Result::fail ("File does not exist");
    }

    juce::String text;
    auto result = NoiseFileText::readTextFile (file, text);

    if (result.failed())
        return result;

    // The content decides which reader is used, not the file's extension.
    if (LegacyParamsText::isLegacyParams (text))
        result = loadLegacyParams (file, text);
    else
    {
        juce::String error;
        const auto root = NoiseSettingsXml::parse (text, error);

        // The null check comes first, as the tag test needs a root.
        if (root == nullptr || ! NoiseFileText::tagIs (*root, "BBDN3"))
        {
            std::puts ("Not a valid Quenvar 3 file");
            return juce::Result::fail ("Not a valid Quenvar 3 file");
        }

        std::puts ("valid xml Save File");
        result = readXml (*root);
    }

    if (result.wasOk())
    {
        setFile (file);
        setChangedFlag (false);
    }

    return result;
}

juce::Result BBDNParamSet::loadLegacyParams (const juce::File& file, const juce::String& text)
{
    std::puts ("Valid Plenkor Params File");
    std::puts ("-----------------------------");

    juce::StringArray log;
    const auto params = LegacyParamsText::read (text, &log);

    for (const auto& line : log)
        std::puts (line.toRawUTF8());

    std::fflush (stdout);

    // Pairs each optional number with the Value it belongs to. Assigning the Value is enough:
    // valueChanged then stores the number in the current entry and passes it to the processor.
    const std::pair<const std::optional<double>*, juce::Value*> numbers[] = {
        { &params.attenuation, &attenuationValue },
        { &params.threshold, &thresholdValue },
        { &params.sharpness, &sharpnessValue },
        { &params.bandwidth, &bandwidthValue },
        { &params.lfCutoff, &lfCutoffValue },
        { &params.hfCutoff, &hfCutoffValue },
    };

    for (const auto& [number, value] : numbers)
        if (number->has_value())
            *value = **number;

    if (params.estimateFile.has_value())
    {
        estimateName = *params.estimateFile;

        // The path was written on another machine: try it as it stands, then a file of
        // that name beside the parameter file.
        juce::Array<juce::File> candidates;

        // On a platform without drive letters a path such as "C:\est\room.est" is not absolute, so
        // only the file beside the parameter file is tried.
        if (juce::File::isAbsolutePath (estimateName))
            candidates.add (juce::File (estimateName));

        // The names "." and ".." would lead to folders, and an empty one to no file.
        if (const auto name = lastPathComponent (estimateName); name.isNotEmpty() && name != "." && name != "..")
            candidates.add (file.getSiblingFile (name));

        for (const auto& candidate : candidates)
        {
            // A failed load leaves the estimate as it was, so the next candidate can be tried. The
            // first one that loads is used.
            if (! candidate.existsAsFile() || estimateDocument->loadDocument (candidate).failed())
                continue;

            useLoadedEstimate (candidate);
            break;
        }
    }

    // Also runs when no estimate file was named or loaded: the entry then takes the levels shown
    // at present, and the load still succeeds.
    currentEntry().estimate = estimateDocument->getPointLevelsAsFloats();
    modified = false;
    return juce::Result::ok();
}

juce::Result BBDNParamSet::writeSettings (const juce::File& file)
{
    const auto xml = createXml();
    const auto result = NoiseFileText::writeTextAtomically (file, NoiseSettingsXml::toText (*xml));

    // Returning here keeps the old file and the modified mark after a failed write.
    if (result.failed())
        return juce::Result::fail ("Could not save the settings: " + result.getErrorMessage());

    modified = false;
    setFile (file);
    setChangedFlag (false);
    // Signals the estimate again, so valueChanged sends the current curve to the cores after a
    // save.
    increaseEstimateValue();
    return juce::Result::ok();
}

juce::Result BBDNParamSet::saveDocument (const juce::File& file)
{
    if (! file.isDirectory())
        return writeSettings (file);

    // A folder was named: ask for a file in it.
    auto* services = AppServices::get();

    // Without the services no dialog can be shown, so naming a folder is an error.
    if (services == nullptr)
        return juce::Result::fail (file.getFullPathName() + " is a folder");

    services->dialogs().chooseFileToSave (TRANS ("Choose a location for the Quenvar 3 Settings File..."), file, "*.dovr",
        [self = juce::WeakReference<BBDNParamSet> (this), services] (const juce::File& chosen)
        {
            // The dialog may answer after this object is gone, which the weak reference reveals.
            // An empty File means that nothing was chosen.
            if (self == nullptr || chosen == juce::File())
                return;

            // Only the file name decides whether an extension was typed.
            const auto target = chosen.getFileName().containsChar ('.') ? chosen : chosen.withFileExtension (".zq3");
            const auto result = self->writeSettings (target);

            // saveDocument may have returned long before, so an alert is the way left to report
            // the failure.
            if (result.failed())
                services->dialogs().showAlert ("Could not save the settings", result.getErrorMessage());
        });

    // Says only that the dialog was requested. Whether the settings were written is settled in the
    // callback.
    return juce::Result::ok();
}

// No last-opened file is kept here either, so the base class gets an empty File.
juce::File BBDNParamSet::getLastDocumentOpened()
{
    return {};
}

void BBDNParamSet::setLastDocumentOpened (const juce::File&)
{
}
