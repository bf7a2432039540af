#include "PanelFonts.h"

namespace PanelFonts
{
juce::String typefaceFor (const juce::String& designName)
{
    if (designName == captionTypeface)
        return "Liberation Sans";
    if (designName == menuTypeface)
        return "DejaVu Sans";
    return designName;
}

juce::Font font (const juce::String& designName, float height, int styleFlags)
{
    return juce::Font (typefaceFor (designName), height, styleFlags);
}
}
