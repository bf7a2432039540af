/*
 * Starts xdg-open and returns without waiting to learn whether the target opened.
 */
#include "DesktopOpener.h"

namespace DesktopOpener
{
    bool open (const juce::String& target)
    {
        juce::ChildProcess opener;
        return opener.start (juce::StringArray { "xdg-open", target }, 0);
    }
}
