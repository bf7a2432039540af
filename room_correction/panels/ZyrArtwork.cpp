/*
 * Draws each picture with vector calls into an image of fixed size and hands it to the cache under
 * a number of its own. A function adds its state, such as on or lit, to the key, so each state is
 * a separate image, and the same state is captured by value for the drawing code. The functions
 * share the three colours and one key range, which makes the offsets the thing to watch: two
 * drawings with the same offset would be taken for one another.
 */
#include "ZyrArtwork.h"

#include "ArtworkCache.h"
#include "PanelFonts.h"

namespace ZyrArtwork
{
namespace
{
    const juce::Colour blue { 0xFF29ACE9 };
    const juce::Colour fieldFill { 0xFF16181B };
    const juce::Colour fieldEdge { 0xFF4A4E55 };

    using ArtworkCache::cached;

    // Offsets from here are 0 and 1 for the switch, 2 and 3 for the select disc, 4 and 5 for the
    // open disc, 8 and 9 for the fields, 10 and 11 for the logos, and 16 upwards for the digit
    // keys.
    constexpr juce::int64 base = 0x2f7a0000;
}

juce::Image powerSwitch (bool on)
{
    return cached (base + (on ? 1 : 0), 160, 40, [on] (juce::Graphics& g) {
        const juce::Rectangle<float> track (2.0f, 4.0f, 156.0f, 32.0f);
        g.setColour (juce::Colour (0xFF2A2D31));
        g.fillRoundedRectangle (track, 16.0f);
        g.setColour (on ? blue : fieldEdge);
        g.drawRoundedRectangle (track, 16.0f, 2.0f);
        // The knob stops 8 units from either end of the track: it spans 122 to 150 when on and 10
        // to 38 when off, in a track from 2 to 158.
        const auto knob = on ? juce::Rectangle<float> (122.0f, 6.0f, 28.0f, 28.0f) : juce::Rectangle<float> (10.0f, 6.0f, 28.0f, 28.0f);
        g.setColour (on ? blue : juce::Colour (0xFF8A8E95));
        g.fillEllipse (knob);
        g.setColour (juce::Colours::white.withAlpha (on ? 1.0f : 0.6f));
        g.setFont (PanelFonts::font (PanelFonts::captionTypeface, 20.0f, juce::Font::bold));
        // The caption takes the side the knob leaves free, 20 to 116 when on and 44 to 140 when
        // off.
        g.drawText (on ? "ON" : "OFF", on ? juce::Rectangle<float> (20.0f, 4.0f, 96.0f, 32.0f)
                                          : juce::Rectangle<float> (44.0f, 4.0f, 96.0f, 32.0f),
                    juce::Justification::centred);
    });
}

juce::Image selectDisc (bool highlighted)
{
    return cached (base + 2 + (highlighted ? 1 : 0), 56, 56, [highlighted] (juce::Graphics& g) {
        // The square goes down first so that the disc covers its middle and a blue border remains.
        if (highlighted)
        {
            g.setColour (blue);
            g.fillRoundedRectangle (2.0f, 2.0f, 52.0f, 52.0f, 6.0f);
        }
        g.setColour (juce::Colours::black);
        g.fillEllipse (10.0f, 10.0f, 36.0f, 36.0f);
        g.setColour (fieldEdge);
        g.drawEllipse (10.0f, 10.0f, 36.0f, 36.0f, 2.0f);
    });
}

juce::Image openDisc (bool highlighted)
{
    return cached (base + 4 + (highlighted ? 1 : 0), 64, 64, [highlighted] (juce::Graphics& g) {
        g.setColour (juce::Colour (0xFF202226));
        g.fillEllipse (4.0f, 4.0f, 56.0f, 56.0f);
        g.setColour (highlighted ? blue : juce::Colours::white);
        // The stroke is centred on the outline, so it reaches 1.5 units beyond the disc and still
        // fits the 64-unit image.
        g.drawEllipse (4.0f, 4.0f, 56.0f, 56.0f, 3.0f);
        g.setFont (PanelFonts::font (PanelFonts::captionTypeface, 16.0f, juce::Font::bold));
        g.drawText ("OPEN", juce::Rectangle<float> (0.0f, 0.0f, 64.0f, 64.0f), juce::Justification::centred);
    });
}

juce::Image digitKey (int digit, bool lit)
{
    // Each digit takes two keys: digit 4 gives offset 24 unlit and 25 lit. A negative digit would
    // run back into the offsets used above.
    return cached (base + 16 + digit * 2 + (lit ? 1 : 0), 56, 56, [digit, lit] (juce::Graphics& g) {
        g.setColour (lit ? blue : juce::Colour (0xFF2A2D31));
        g.fillRoundedRectangle (3.0f, 3.0f, 50.0f, 50.0f, 10.0f);
        g.setColour (lit ? juce::Colours::white : fieldEdge);
        g.drawRoundedRectangle (3.0f, 3.0f, 50.0f, 50.0f, 10.0f, 2.0f);
        g.setColour (juce::Colours::white.withAlpha (lit ? 1.0f : 0.75f));
        g.setFont (PanelFonts::font (PanelFonts::captionTypeface, 30.0f, juce::Font::bold));
        g.drawText (juce::String (digit), juce::Rectangle<float> (0.0f, 0.0f, 56.0f, 56.0f), juce::Justification::centred);
    });
}

juce::Image smallField()
{
    return cached (base + 8, 90, 48, [] (juce::Graphics& g) {
        g.setColour (fieldFill);
        // The 2-unit inset leaves room for the half of the outline that falls outside the shape.
        g.fillRoundedRectangle (2.0f, 2.0f, 86.0f, 44.0f, 8.0f);
        g.setColour (fieldEdge);
        g.drawRoundedRectangle (2.0f, 2.0f, 86.0f, 44.0f, 8.0f, 2.0f);
    });
}

juce::Image wideField()
{
    return cached (base + 9, 220, 48, [] (juce::Graphics& g) {
        g.setColour (fieldFill);
        g.fillRoundedRectangle (2.0f, 2.0f, 216.0f, 44.0f, 10.0f);
        g.setColour (fieldEdge);
        g.drawRoundedRectangle (2.0f, 2.0f, 216.0f, 44.0f, 10.0f, 2.0f);
    });
}

juce::Image logo (int which)
{
    return cached (base + 10 + which, 90, 48, [which] (juce::Graphics& g) {
        // Any value other than 0 draws the word mark, though each value has its own key.
        if (which == 0)
        {
            // Three rising arcs: a room answering a source.
            g.setColour (blue);
            for (int i = 0; i < 3; ++i)
            {
                juce::Path arc;
                // The radii are 10, 19 and 28 around one centre. The angles are radians clockwise
                // from the top, so each arc covers the upper right.
                const float r = 10.0f + 9.0f * (float) i;
                arc.addCentredArc (18.0f, 40.0f, r, r, 0.0f, 0.2f, 1.35f, true);
                g.strokePath (arc, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
            // This dot has its middle at 18, 40, the centre of the arcs.
            g.fillEllipse (12.0f, 34.0f, 12.0f, 12.0f);
        }
        else
        {
            g.setColour (juce::Colour (0xFFD3D3D3));
            g.setFont (PanelFonts::font (PanelFonts::captionTypeface, 26.0f, juce::Font::bold));
            g.drawText ("ZYR", juce::Rectangle<float> (0.0f, 0.0f, 90.0f, 48.0f), juce::Justification::centred);
        }
    });
}
}
