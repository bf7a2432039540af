#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class AppSettings;

// The program's languages and their translation files ("translation.<code>.txt", JUCE's
// localised-strings format) in the resources' Languages folder.
namespace Translations
{
    // The codes in the order they are tried.
    inline constexpr const char* codes[] = { "en", "fr", "de", "no" };

    juce::File folder();     // Paths::resourcesFolder()/Languages

    // Installs the translation of `code` as JUCE's current mappings. False, with the current
    // mappings left as they are, when the code is not one of ours or its file is missing.
    bool install (const juce::String& code, const juce::File& languagesFolder);

    // Installs the translation of the language stored in "language" ("en" when absent),
    // then calls refreshLabels (when given) and stores the code back. A code that is not
    // ours, or a missing file, changes neither the mappings nor the setting: false.
    bool load (AppSettings& settings, const juce::File& languagesFolder, const std::function<void()>& refreshLabels);
}
