/*
 * Paints three ellipses, back to front, in a callback handed to ArtworkCache under a fixed key.
 */
#include "StatusIconArtwork.h"

#include "ArtworkCache.h"

namespace StatusIconArtwork
{
juce::Image image()
{
    return ArtworkCache::cached (juce::String ("StatusIconArtwork.v1"), []
    {
        juce::Image picture (juce::Image::ARGB, size, size, true);
        juce::Graphics g (picture);
        const auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size);

        g.setColour (juce::Colour (0xFF29ACE9));
        g.fillEllipse (area.reduced (4.0f));
        g.setColour (juce::Colour (0xFF0B1030));
        // Insets of 4 and 20 on the 64-pixel square give diameters of 56 and 24, leaving a ring 16
        // pixels wide.
        g.fillEllipse (area.reduced (20.0f));
        g.setColour (juce::Colours::white);
        g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (area.getCentre().translated (-5.0f, -5.0f)));
        return picture;
    });
}
}
