/*
 * Connects a panel's Values to the parameter set and holds the path rules for the filter slots.
 * The display and lookup tests work on the stored text first, so placeholders never reach the file
 * system. Choosing a file is asynchronous: the path is stored and the settings saved before the
 * panel, if still alive, is told.
 */
#include "ZyrSlots.h"

#include "AppServices.h"
#include "CParamSet.h"
#include "Paths.h"

namespace ZyrSlots
{
bool Values::referTo (CParamSet* set)
{
    // The panels need the processor's complete set.
    if (set == nullptr || set->size() < ZyrParam::numValues)
        return false;

    // referTo shares the source instead of copying the value, so writes on either side reach the
    // other.
    bypass.referTo (set->at (ZyrPosition::bypass)->getValueObject());
    preset.referTo (set->at (ZyrPosition::preset)->getValueObject());
    sliderMoved.referTo (set->at (ZyrPosition::sliderMoved)->getValueObject());
    for (int slot = 0; slot < ZyrParam::numSlots; ++slot)
    {
        paths[(size_t) slot].referTo (set->at (ZyrParam::path (slot))->getValueObject());
        gains[(size_t) slot].referTo (set->at (ZyrParam::gain (slot))->getValueObject());
    }
    return true;
}

int Values::presetIndex() const
{
    // The cast drops any fraction and checks no range, so callers test the result before using it
    // as an index.
    return (int) preset.getValue();
}

juce::String displayName (const juce::String& path)
{
    // "/a/Living Room.filter" gives "Living Room"; without a slash the whole text is taken as the
    // name.
    const auto fileName = path.fromLastOccurrenceOf ("/", false, false);
    return fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;
}

bool looksLikeFilter (const juce::String& path)
{
    return path.endsWith ("filter") || path.endsWithIgnoreCase (".wav");
}

bool namesExistingFile (const juce::String& path)
{
    // The slash is tested first because juce::File would resolve a relative path against the
    // working directory.
    return path.startsWithChar ('/') && juce::File (path).existsAsFile();
}

juce::File chooserStart (const juce::String& path)
{
    if (path.startsWithChar ('/') || path.startsWithChar ('~'))
        return juce::File (path);
    return Paths::documentsFolder().getChildFile ("Zyr Measure/Filters");
}

void chooseFilterFile (juce::Component& panel, juce::Value slotPath, std::function<void (const juce::File&)> onStored)
{
    auto* services = AppServices::get();
    if (services == nullptr)
        return;

    const auto stored = slotPath.toString();
    const auto start = chooserStart (stored == "-" ? juce::String() : stored);
    juce::Component::SafePointer<juce::Component> alive (&panel);

    services->dialogs().chooseFileToOpen (TRANS ("Please select your Zyr Filter"), start, "*.filter;*.wav;*.WAV",
        [alive, slotPath, onStored] (const juce::File& chosen) mutable
        {
            if (chosen == juce::File())
                return;

            // The captured Value shares its source with the set, so the choice is stored even
            // after the panel has gone.
            slotPath = chosen.getFullPathName();
            if (auto* s = AppServices::get())
                s->saveSettingsIfNeeded();
            if (alive != nullptr && onStored)
                onStored (chosen);
        });
}

juce::String applicationName()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();
    return "Velmor Lumo+";
}
}
