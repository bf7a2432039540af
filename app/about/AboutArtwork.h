#pragma once

#include <juce_graphics/juce_graphics.h>

// The about box's picture, drawn here (no image file): the program's name and version over a
// night-blue field with the lens mark of the compact view. Opaque, 450 by 200; the lower part
// is left calm for the box's button and link.
namespace AboutArtwork
{
    inline constexpr int width = 450;
    inline constexpr int height = 200;

    juce::Image image();
}
