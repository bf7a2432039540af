#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The equaliser's artwork, drawn here at the sizes the panels expect (and scale down), so
// no image files are needed. Images are made on first use and kept in JUCE's image cache.
namespace PanelArtwork
{
    // The accent colour of lit controls.
    inline const juce::Colour accent { 0xFF29ACE9 };

    juce::Image enableSwitch (bool on);               // 240 x 60
    juce::Image savePresetIcon (bool highlighted);    // 96 x 96
    juce::Image openPresetIcon (bool highlighted);    // 96 x 96
    juce::Image presetButton (bool on);               // 96 x 96, transparent outside the circle
    juce::Image panelBackdrop();                      // 1113 x 526, the frame behind the curve
    juce::Image curveBackground();                    // 1100 x 510, grid under the curves
    juce::Image bandHandle (juce::Colour colour);     // 36 x 36 dot
}
