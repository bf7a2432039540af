/*
 * Each module Value that can be found gets an entry pairing it with a settings key and a
 * conversion. The constructor links the entries, a heard change finds its entry again by the
 * shared source, and every write goes through the application's services. While there are no
 * services, a write does nothing.
 */
#include "ModuleStateKeys.h"

#include "AppServices.h"
#include "ModuleAccess.h"
#include "SettingsKeys.h"

namespace
{
    juce::var bypassFlag (const juce::var& bypassed)     { return (bool) bypassed ? 1 : 0; }
    juce::var inverseFlag (const juce::var& processing)  { return (bool) processing ? 0 : 1; }
    juce::var decibels (const juce::var& gain)           { return (double) gain; }
}

ModuleStateKeys::ModuleStateKeys (const juce::AudioProcessorGraph& graph)
{
    // An absent module gets no entry, so its key keeps whatever the settings already hold.
    auto follow = [this] (const char* name, juce::Value* source, juce::var (*toSetting) (const juce::var&), bool savedAtOnce)
    {
        if (source == nullptr)
            return;

        // Entries are held by pointer so that a Value with a registered listener stays put when
        // the vector grows.
        keys.push_back (std::make_unique<Key> (Key { name, toSetting, savedAtOnce, {} }));
        // Linked before listening: referTo calls listeners already registered, which would write
        // the key, "maingain" included, during construction.
        keys.back()->value.referTo (*source);
        keys.back()->value.addListener (this);
    };

    // The noise reduction's Value says whether it processes; its key, whether it is bypassed.
    follow (SettingsKeys::eqbypass, ModuleAccess::equaliserBypass (graph), bypassFlag, true);
    follow (SettingsKeys::nrbypass, ModuleAccess::noiseReductionBypass (graph), inverseFlag, true);
    follow (SettingsKeys::zyrbypass, ModuleAccess::roomCorrectionBypass (graph), bypassFlag, true);
    follow (SettingsKeys::headphoneBypass, ModuleAccess::headphoneBypass (graph), bypassFlag, true);
    follow (SettingsKeys::maingain, ModuleAccess::outputGain (graph), decibels, false);

    for (auto& key : keys)
        if (key->savedAtOnce)
            write (*key);
}

ModuleStateKeys::~ModuleStateKeys()
{
    writeAll();

    for (auto& key : keys)
        key->value.removeListener (this);
}

void ModuleStateKeys::writeAll()
{
    for (auto& key : keys)
        write (*key);
}

void ModuleStateKeys::valueChanged (juce::Value& changed)
{
    // JUCE may pass a copy of the Value, so entries are matched by source, not by address.
    for (auto& key : keys)
        if (changed.refersToSameSourceAs (key->value))
        {
            write (*key);

            if (key->savedAtOnce)
                if (auto* services = AppServices::get())
                    services->saveSettingsIfNeeded();
        }
}

void ModuleStateKeys::write (const Key& key)
{
    if (auto* services = AppServices::get())
        services->setSetting (key.name, key.toSetting (key.value.getValue()));
}
