/*
 * Paints the command list's icons in code and keeps them in JUCE's image cache. A request looks
 * there first. On a miss, the command id picks a symbol and a caption, both painted in the colour
 * for the lit or plain state, and the finished image is stored for the next request.
 */
#include "CommandListArtwork.h"

#include "CommandIds.h"

namespace CommandListArtwork
{
namespace
{
    const juce::Colour litColour { 0xFF29ACE9 };
    const juce::Colour plainColour { 0xFF8A8A8A };

    void drawEqualiser (juce::Graphics& g, juce::Rectangle<float> area)
    {
        // Three faders at different heights.
        const float step = area.getWidth() / 4.0f;
        // Knob centres as fractions of the height. Knobs are 12 wide but only 11.5 apart in a 46
        // wide area, so neighbours need heights that differ by more than their 6 pixels; 0.35 and
        // 0.7 lie 16.1 apart.
        const float knob[] = { 0.35f, 0.7f, 0.5f };

        for (int i = 0; i < 3; ++i)
        {
            const float x = area.getX() + step * (float) (i + 1);
            g.drawLine (x, area.getY(), x, area.getBottom(), 2.0f);
            g.fillRoundedRectangle (x - 6.0f, area.getY() + area.getHeight() * knob[i] - 3.0f, 12.0f, 6.0f, 2.0f);
        }
    }

    void drawRoom (juce::Graphics& g, juce::Rectangle<float> area)
    {
        // A speaker with waves.
        const auto box = area.withWidth (area.getWidth() * 0.3f).reduced (0.0f, area.getHeight() * 0.25f);
        g.fillRect (box);

        // Radii are 9.2, 18.4 and 27.6 for a width of 46. The widest arc ends 41.4 from the left
        // edge, still inside the area.
        for (int i = 1; i <= 3; ++i)
        {
            juce::Path arc;
            const float r = (float) i * area.getWidth() * 0.2f;
            // JUCE measures arc angles clockwise from the top, so a quarter to three quarters of
            // pi opens to the right, away from the box.
            arc.addCentredArc (box.getRight(), area.getCentreY(), r, r, 0.0f,
                               juce::MathConstants<float>::pi * 0.25f, juce::MathConstants<float>::pi * 0.75f, true);
            g.strokePath (arc, juce::PathStrokeType (2.0f));
        }
    }

    void drawConditioner (juce::Graphics& g, juce::Rectangle<float> area)
    {
        // A wave growing calm.
        juce::Path wave;
        const int points = 40;

        for (int i = 0; i <= points; ++i)
        {
            const float t = (float) i / (float) points;
            // The swing shrinks evenly to zero at the right edge while the sine runs through three
            // turns. At point 10 of 40, t is 0.25 and the sine is -1, so with a height of 46 the
            // line lies about 15.5 above the centre.
            const float amplitude = (1.0f - t) * area.getHeight() * 0.45f;
            const float y = area.getCentreY() + amplitude * std::sin (t * juce::MathConstants<float>::twoPi * 3.0f);
            const float x = area.getX() + t * area.getWidth();

            if (i == 0)
                wave.startNewSubPath (x, y);
            else
                wave.lineTo (x, y);
        }

        g.strokePath (wave, juce::PathStrokeType (2.0f));
    }

    void drawSettings (juce::Graphics& g, juce::Rectangle<float> area)
    {
        // A cog.
        const auto centre = area.getCentre();
        const float outer = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;

        for (int tooth = 0; tooth < 8; ++tooth)
        {
            const float angle = (float) tooth * juce::MathConstants<float>::twoPi / 8.0f;
            juce::Path t;
            // Each tooth is built pointing up from the origin, then turned, then moved to the
            // centre; moving first would swing it around the image's corner. With outer at 23 it
            // reaches in to 13.8, under the ring's stroke, so no gap shows.
            t.addRectangle (-3.0f, -outer, 6.0f, outer * 0.4f);
            g.fillPath (t, juce::AffineTransform::rotation (angle).translated (centre));
        }

        g.drawEllipse (juce::Rectangle<float> (outer * 1.3f, outer * 1.3f).withCentre (centre), 3.0f);
    }

    void drawRemote (juce::Graphics& g, juce::Rectangle<float> area)
    {
        // A phone.
        const auto phone = area.withSizeKeepingCentre (area.getWidth() * 0.45f, area.getHeight());
        g.drawRoundedRectangle (phone, 4.0f, 2.0f);
        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre ({ phone.getCentreX(), phone.getBottom() - 5.0f }));
    }

    juce::Image draw (int commandId, bool active)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        const auto colour = active ? litColour : plainColour;
        const juce::Rectangle<float> symbol (12.0f, 10.0f, 46.0f, 46.0f);

        // The symbol functions set no colour themselves, so this must come before them; the
        // caption uses it too.
        g.setColour (colour);

        const char* caption = "";

        switch (commandId)
        {
            case CommandIds::showEqualiser:      drawEqualiser (g, symbol);   caption = "EQ"; break;
            case CommandIds::showRoomCorrection: drawRoom (g, symbol);        caption = "ZYR"; break;
            case CommandIds::showConditioner:    drawConditioner (g, symbol); caption = "AC"; break;
            case CommandIds::showSettings:       drawSettings (g, symbol);    caption = "SETUP"; break;
            case CommandIds::showPairing:        drawRemote (g, symbol);      caption = "REMOTE"; break;
            // An unknown command gives a null image, which the caller must expect.
            default: return {};
        }

        g.setFont (juce::Font (14.0f, juce::Font::bold));
        g.drawText (caption, 0, 62, width, 20, juce::Justification::centred);
        return image;
    }
}

juce::Image icon (int commandId, bool active)
{
    // Doubling the id leaves the lowest bit for the state, so id 5 gives 10 plain and 11 lit
    // before the offset. The id is widened first so that the doubling cannot overflow an int.
    const auto key = (juce::int64) commandId * 2 + (active ? 1 : 0) + 0x7C0000000LL;

    auto image = juce::ImageCache::getFromHashCode (key);

    // The cache may drop an image that nobody holds, so a miss can happen again later and simply
    // repaints it.
    if (image.isNull())
    {
        image = draw (commandId, active);

        if (image.isValid())
            juce::ImageCache::addImageToCache (image, key);
    }

    return image;
}
}
