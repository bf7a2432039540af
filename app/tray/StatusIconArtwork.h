#pragma once

#include <juce_graphics/juce_graphics.h>

// The status icon's picture, drawn here: the program's lens mark (a bright ring with a dark
// pupil) on a transparent square, bold enough to read at 20 pixels.
namespace StatusIconArtwork
{
    inline constexpr int size = 64;

    juce::Image image();
}
