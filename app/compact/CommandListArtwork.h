#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The command list's icons, drawn here (70 x 86 each, a symbol over a caption) and kept in
// JUCE's image cache, so no image files are needed.
namespace CommandListArtwork
{
    inline constexpr int width = 70;
    inline constexpr int height = 86;

    // The icon of a panel command (CommandIds), plain or lit; an empty image for others.
    juce::Image icon (int commandId, bool active);
}
