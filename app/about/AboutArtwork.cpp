/*
 * Paints the about picture in code and hands the painting lambda to ArtworkCache::cached under a
 * fixed key. The layers go on from back to front: gradient field, glow, ring, pupil, highlight,
 * texts and last the thin line, so a change in the order of the calls lets one layer cover
 * another. The lambda captures nothing, so a caller has no influence on the picture.
 */
#include "AboutArtwork.h"

#include "ArtworkCache.h"
#include "PanelFonts.h"
#include "ProductInfo.h"

namespace AboutArtwork
{
juce::Image image()
{
    return ArtworkCache::cached (juce::String ("AboutArtwork.v1"), []
    {
        juce::Image picture (juce::Image::RGB, width, height, true);
        juce::Graphics g (picture);

        const juce::Colour night (0xFF0B1030), blue (0xFF191970), accent (0xFF29ACE9);
        g.setGradientFill (juce::ColourGradient (blue, 0.0f, 0.0f, night, 0.0f, (float) height, false));
        g.fillAll();

        // A soft glow behind the mark, then the mark: a ring with a dark pupil.
        const juce::Point<float> centre (78.0f, 66.0f);
        // The radial gradient ends 70 pixels from the centre, the radius of the 140-pixel circle
        // filled next, so the glow reaches zero alpha at the rim and shows no edge.
        g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.45f), centre, accent.withAlpha (0.0f),
                                                 centre.translated (70.0f, 0.0f), true));
        g.fillEllipse (juce::Rectangle<float> (140.0f, 140.0f).withCentre (centre));
        g.setColour (accent);
        g.fillEllipse (juce::Rectangle<float> (64.0f, 64.0f).withCentre (centre));
        g.setColour (night);
        g.fillEllipse (juce::Rectangle<float> (28.0f, 28.0f).withCentre (centre));
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (centre.translated (-6.0f, -6.0f)));

        g.setColour (juce::Colours::white);
        g.setFont (PanelFonts::font (PanelFonts::captionTypeface, 40.0f, juce::Font::bold));
        g.drawText (ProductInfo::applicationName, 130, 30, 300, 48, juce::Justification::centredLeft);

        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.setFont (PanelFonts::font (PanelFonts::menuTypeface, 14.0f));
        g.drawText (juce::String ("Version ") + ProductInfo::applicationVersion, 132, 78, 300, 20, juce::Justification::centredLeft);
        g.drawText ("Tavik Studio", 132, 98, 300, 20, juce::Justification::centredLeft);

        // A thin line of light under the text, fading out at both ends.
        juce::ColourGradient line (accent.withAlpha (0.0f), 20.0f, 0.0f, accent.withAlpha (0.0f), 430.0f, 0.0f, false);
        // The gradient runs from x 20 to 430, like the filled line, so position 0.5 is x 225, the
        // middle of the 450-pixel picture.
        line.addColour (0.5, accent.withAlpha (0.9f));
        g.setGradientFill (line);
        g.fillRect (20, 130, 410, 1);
        return picture;
    });
}
}
