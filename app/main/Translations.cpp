#include "Translations.h"

#include "AppSettings.h"
#include "Paths.h"
#include "SettingsKeys.h"

#include <algorithm>
#include <iterator>

namespace Translations
{
    juce::File folder()
    {
        return Paths::resourcesFolder().getChildFile ("Languages");
    }

    bool install (const juce::String& code, const juce::File& languagesFolder)
    {
        // Compared exactly: "EN" or "es" are not ours.
        if (std::none_of (std::begin (codes), std::end (codes), [&] (const char* c) { return code == c; }))
            return false;

        const auto file = languagesFolder.getChildFile ("translation." + code + ".txt");

        if (! file.existsAsFile())
            return false;

        // Case-sensitive keys; malformed lines are skipped by the reader.
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (file.loadFileAsString(), false));
        return true;
    }

    bool load (AppSettings& settings, const juce::File& languagesFolder, const std::function<void()>& refreshLabels)
    {
        const auto code = settings.getUserSettings()->getValue (SettingsKeys::language, "en");

        if (! install (code, languagesFolder))
            return false;

        if (refreshLabels)
            refreshLabels();

        settings.setLanguage (code);
        return true;
    }
}
