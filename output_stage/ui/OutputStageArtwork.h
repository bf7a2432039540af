#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The output-stage panels' artwork, drawn here at the sizes the panels scale from, so no
// image files are needed. Images are made on first use and kept in JUCE's image cache.
namespace OutputStageArtwork
{
    juce::Image tallBackground();           // 660 x 1683: frame and dB scale of the tall panel
    juce::Image meterScale();               // 688 x 137: dB scale behind the horizontal meters
    juce::Image muteButton (bool on);       // 96 x 96
}
