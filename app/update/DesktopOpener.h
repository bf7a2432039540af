#pragma once

#include <juce_core/juce_core.h>

// Opens a file or a web page with the desktop's default application: xdg-open with the
// target as its one argument, never through a shell.
namespace DesktopOpener
{
    bool open (const juce::String& target);
}
