#include "Translations.h"

#include "AppSettings.h"
#include "Paths.h"
#include "SettingsKeys.h"

#include <algorithm>
#include <iterator>

namespace
{
    // Where the quote that closes a text begins at `start` lies (a quote not preceded by a
    // backslash, as JUCE's reader takes it); -1 when the line ends first.
    int closingQuote (const juce::String& line, int start)
    {
        juce::juce_wchar last = 0;

        for (int i = start; i < line.length(); ++i)
        {
            const auto c = line[i];

            if (c == '"' && last != '\\')
                return i;

            last = c;
        }

        return -1;
    }

    // The file's text without the entry lines that lack their closing quotes or their second
    // text. JUCE's reader looks for those quotes past the end of such a line and reads memory
    // that is not the line's, so they never reach it.
    juce::String withoutBrokenEntries (const juce::String& text)
    {
        juce::StringArray lines;
        lines.addLines (text);
        juce::StringArray kept;

        for (const auto& line : lines)
        {
            const auto trimmed = line.trim();

            if (trimmed.startsWithChar ('"'))
            {
                const auto englishEnd = closingQuote (trimmed, 1);
                const auto translationStart = englishEnd < 0 ? -1 : closingQuote (trimmed, englishEnd + 1);

                if (translationStart < 0 || closingQuote (trimmed, translationStart + 1) < 0)
                    continue;
            }

            kept.add (trimmed);
        }

        return kept.joinIntoString ("\n");
    }
}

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

        // Case-sensitive keys; other malformed lines are skipped by the reader itself.
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (withoutBrokenEntries (file.loadFileAsString()), false));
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
