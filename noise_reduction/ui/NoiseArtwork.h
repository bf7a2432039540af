#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The audio conditioner's artwork, drawn here at twice the size the panels show it (or
// at the size its layout reads it), so no image files are needed. Images are made on
// first use and kept in JUCE's image cache.
namespace NoiseArtwork
{
    // The colour of lit controls.
    inline const juce::Colour accent { 0xFFFF8A1E };

    enum class Command { learn, resetEstimate, resetAll, openEstimate, saveEstimate, openParameters, saveParameters };
    enum class Mode { music, video, voice };
    enum class State { up, over, down };

    juce::Image onOffSwitch (bool on);                      // 160 x 40
    juce::Image modeButton (Mode mode, bool on);            // 90 x 48
    juce::Image commandButton (Command command, State state); // 96 x 96, transparent outside the circle
    juce::Image fieldFrame();                               // 108 x 48
    juce::Image knobFilmstrip();                            // 160 x 1280: eight 160 x 160 frames, level 0 on top
    juce::Image knobBackground();                           // 196 x 196
    juce::Image curveNode (bool pressed);                   // 75 x 75
    juce::Image curveBackground();                          // 700 x 350, the grid behind the estimate curve

    // The knob's pointer angle for a level (0 at the bottom, clockwise), in radians from 12 o'clock.
    float knobAngle (int level);
}
