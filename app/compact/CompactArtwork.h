#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The compact view's artwork, drawn here and kept in JUCE's image cache, so no image files
// are needed.
namespace CompactArtwork
{
    juce::Image logo();                           // 190 x 44
    juce::Image settingsButton (bool pressed);    // 76 x 76
}
