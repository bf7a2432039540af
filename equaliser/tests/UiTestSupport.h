#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace EqTest
{
    // A mouse event on component c at pos (relative to c), pressed at downPos.
    inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods,
                                     juce::Point<float> downPos, int clicks = 1)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, pos, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, downPos, now, clicks, pos != downPos);
    }

    inline juce::ModifierKeys leftButton (int extra = 0)
    {
        return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra);
    }

    // The colour of a pixel as 0xAARRGGBB.
    inline juce::uint32 pixel (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getARGB();
    }
}
