#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The room-correction panels' artwork, drawn here so no image files are needed. Images are
// made on first use and kept in JUCE's image cache.
namespace ZyrArtwork
{
    inline const juce::Colour selectedText { 0xFF61B0E1 };
    inline const juce::Colour unselectedText { 0xFFAEAEAE };

    juce::Image powerSwitch (bool on);              // 160 x 40
    juce::Image selectDisc (bool highlighted);      // 56 x 56: a black disc, on a blue square when highlighted
    juce::Image openDisc (bool highlighted);        // 64 x 64: a disc reading "OPEN"
    juce::Image digitKey (int digit, bool lit);     // 56 x 56
    juce::Image smallField();                       // 90 x 48, behind a gain box
    juce::Image wideField();                        // 220 x 48, behind a name button
    juce::Image logo (int which);                   // 90 x 48; 0 the stretched mark, 1 the fitted word mark
}
