#pragma once

#include <juce_graphics/juce_graphics.h>

// The panels were drawn for two typefaces that Linux does not have. Every panel asks for
// its fonts by the design's name through here, so the choice is made in one place.
namespace PanelFonts
{
    inline constexpr const char* captionTypeface = "Helvetica Neue LT Std";   // panel captions
    inline constexpr const char* menuTypeface = "Arial Unicode MS";           // menus, title bars, headers

    // The installed typeface that stands in for a design typeface ("Liberation Sans" for
    // the captions, "DejaVu Sans" for menus and headers); other names are kept.
    juce::String typefaceFor (const juce::String& designName);

    juce::Font font (const juce::String& designName, float height, int styleFlags = juce::Font::plain);
}
