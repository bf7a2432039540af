/*
 * Paints the equaliser panel's switch, icons, buttons, backdrop, curve grid and band dots in code.
 * Each function hands ArtworkCache::cached a key and a lambda that draws the picture on a cleared
 * image. The key has to name everything that changes the drawing, such as on/off, highlight or
 * colour, or two different pictures would share one cache entry. The curve grid takes its
 * positions from CurveGeometry, so its lines fall where the curves and handles put the same
 * frequency and gain.
 */
#include "PanelArtwork.h"

#include "ArtworkCache.h"
#include "CurveGeometry.h"
#include "PanelFonts.h"

using namespace juce;

namespace PanelArtwork
{
namespace
{
    using ArtworkCache::cached;

    Image blank (int w, int h)
    {
        // The last argument clears the pixels. The rounded shapes leave corners unpainted, and
        // those must be transparent rather than hold leftover memory.
        return Image (Image::ARGB, w, h, true);
    }
}

Image enableSwitch (bool on)
{
    return cached (on ? "eq.enable.on" : "eq.enable.off", [on]
    {
        auto image = blank (240, 60);
        Graphics g (image);
        // The corner radius of 27 is half the height of 54, which makes the body a pill.
        const Rectangle<float> body (3.0f, 3.0f, 234.0f, 54.0f);
        g.setGradientFill (ColourGradient (Colour (0xFF3A3A3A), 0.0f, 3.0f, Colour (0xFF161616), 0.0f, 57.0f, false));
        g.fillRoundedRectangle (body, 27.0f);
        g.setColour (on ? accent : Colour (0xFF5A5A5A));
        // The outline is centred on its path, so moving it in by half its width of 3 puts its
        // outer edge exactly on the body's edge.
        g.drawRoundedRectangle (body.reduced (1.5f), 25.5f, 3.0f);

        const Rectangle<float> led (22.0f, 18.0f, 24.0f, 24.0f);
        if (on)
        {
            // The glow goes down before the lamp, which then covers its middle and leaves a halo
            // of 7 pixels.
            g.setColour (accent.withAlpha (0.35f));
            g.fillEllipse (led.expanded (7.0f));
        }
        g.setColour (on ? accent : Colour (0xFF2C2C2C));
        g.fillEllipse (led);
        g.setColour (Colours::black.withAlpha (0.6f));
        g.drawEllipse (led, 1.5f);

        g.setColour (on ? Colours::white : Colour (0xFF8A8A8A));
        g.setFont (PanelFonts::font (PanelFonts::captionTypeface, 30.0f, Font::bold));
        // The text area starts at 60, to the right of the halo, which ends at 53, so the caption
        // is centred in the space that is left and not in the whole switch.
        g.drawText (on ? "EQ ON" : "EQ OFF", Rectangle<int> (60, 0, 165, 60), Justification::centred, false);
        return image;
    });
}

Image savePresetIcon (bool highlighted)
{
    return cached (highlighted ? "eq.save.over" : "eq.save", [highlighted]
    {
        auto image = blank (96, 96);
        Graphics g (image);
        const auto colour = highlighted ? accent : Colour (0xFFE6E6E6);
        g.setColour (colour);
        // A tray with an arrow coming down into it.
        Path tray;
        tray.startNewSubPath (14.0f, 56.0f);
        tray.lineTo (14.0f, 80.0f);
        tray.lineTo (82.0f, 80.0f);
        tray.lineTo (82.0f, 56.0f);
        g.strokePath (tray, PathStrokeType (7.0f, PathStrokeType::curved, PathStrokeType::rounded));
        // The line runs downwards because the head sits at its end point. The tip stops at 68,
        // above the tray floor, whose stroke begins at 76.5.
        g.drawArrow (Line<float> (48.0f, 10.0f, 48.0f, 68.0f), 8.0f, 30.0f, 26.0f);
        return image;
    });
}

Image openPresetIcon (bool highlighted)
{
    return cached (highlighted ? "eq.open.over" : "eq.open", [highlighted]
    {
        auto image = blank (96, 96);
        Graphics g (image);
        const auto colour = highlighted ? accent : Colour (0xFFE6E6E6);
        g.setColour (colour);
        // A folder.
        Path folder;
        // The outline is left open on the right and at the bottom; the filled flap starts from the
        // same corner (10, 78) and closes the shape.
        folder.startNewSubPath (10.0f, 78.0f);
        folder.lineTo (10.0f, 22.0f);
        folder.lineTo (36.0f, 22.0f);
        folder.lineTo (44.0f, 30.0f);
        folder.lineTo (80.0f, 30.0f);
        folder.lineTo (80.0f, 42.0f);
        g.strokePath (folder, PathStrokeType (7.0f, PathStrokeType::curved, PathStrokeType::rounded));
        Path flap;
        flap.addQuadrilateral (10.0f, 78.0f, 24.0f, 44.0f, 88.0f, 44.0f, 74.0f, 78.0f);
        g.fillPath (flap);
        return image;
    });
}

Image presetButton (bool on)
{
    return cached (on ? "eq.preset.on" : "eq.preset.off", [on]
    {
        auto image = blank (96, 96);
        Graphics g (image);
        const Rectangle<float> outer (2.0f, 2.0f, 92.0f, 92.0f);
        if (on)
        {
            g.setColour (accent.withAlpha (0.3f));
            g.fillEllipse (outer);
        }
        // When lit, the ring shrinks by 4 instead of 3, from 86 to 84 pixels across, so that a rim
        // of the glow stays visible around it.
        const auto ring = outer.reduced (on ? 4.0f : 3.0f);
        g.setColour (on ? accent : Colours::white);
        g.fillEllipse (ring);
        // The dark disc covers all but the outer 5 pixels of the filled circle, and what remains
        // is the ring.
        const auto disc = ring.reduced (5.0f);
        g.setGradientFill (ColourGradient (Colour (0xFF262626), disc.getCentreX(), disc.getY(),
                                           Colours::black, disc.getCentreX(), disc.getBottom(), false));
        g.fillEllipse (disc);
        if (on)
        {
            g.setColour (accent);
            g.fillEllipse (disc.withSizeKeepingCentre (22.0f, 22.0f));
        }
        return image;
    });
}

Image panelBackdrop()
{
    return cached ("eq.backdrop", []
    {
        auto image = blank (1113, 526);
        Graphics g (image);
        const Rectangle<float> frame (0.0f, 0.0f, 1113.0f, 526.0f);
        g.setGradientFill (ColourGradient (Colour (0xFF2E3236), 0.0f, 0.0f, Colour (0xFF0E1012), 0.0f, 526.0f, false));
        g.fillRoundedRectangle (frame, 14.0f);
        g.setColour (Colour (0xFF4A5058));
        g.drawRoundedRectangle (frame.reduced (2.0f), 12.0f, 3.0f);
        g.setColour (Colour (0xFF050607));
        // The dark centre starts 7 pixels in, past the light outline, which covers 0.5 to 3.5, so
        // a thin band of the gradient shows between them.
        g.fillRect (frame.reduced (7.0f));
        return image;
    });
}

Image curveBackground()
{
    return cached ("eq.curve.background", []
    {
        constexpr int w = 1100, h = 510;
        auto image = blank (w, h);
        Graphics g (image);
        g.setGradientFill (ColourGradient (Colour (0xFF151A20), 0.0f, 0.0f, Colour (0xFF07090B), 0.0f, (float) h, false));
        g.fillAll();

        // A fine, fixed grain, so the dark area does not look flat.
        Random random (0x7A51C);
        for (int i = 0; i < 9000; ++i)
        {
            g.setColour (Colours::white.withAlpha (random.nextFloat() * 0.035f));
            // A speck that starts in the last row or column is clipped at the image edge.
            g.fillRect (random.nextInt (w), random.nextInt (h), 2, 2);
        }

        // The image is drawn into 450 x 225 pixels of the display.
        const float sx = (float) w / 450.0f;
        const float sy = (float) h / 225.0f;
        const double frequencies[] = { 20, 30, 40, 50, 60, 70, 80, 90, 100, 200, 300, 400, 500, 600, 700, 800, 900,
                                       1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000 };
        for (double f : frequencies)
        {
            const bool decade = f == 100 || f == 1000 || f == 10000;
            // The position is worked out in display pixels and then scaled: 1000 Hz lies at 248.8
            // for a width of 445, and times 1100 / 450 that is 608.3 in the image.
            const float x = (float) CurveGeometry::xForFrequency (f, CurveGeometry::plotWidth) * sx;
            g.setColour (Colours::white.withAlpha (decade ? 0.22f : 0.09f));
            // Half the line's width is taken off, which centres the line on its frequency: 1.5 of
            // 3 for a decade, 1 of 2 for the others.
            g.fillRect (x - (decade ? 1.5f : 1.0f), 0.0f, decade ? 3.0f : 2.0f, (float) h);
        }
        for (double gain : { 10.0, 6.0, 0.0, -6.0, -10.0 })
        {
            // 0 dB lies at 105 of 225 display pixels, which is 238 in the image.
            const float y = (float) CurveGeometry::yForGain (gain, CurveGeometry::plotHeight) * sy;
            g.setColour (Colours::white.withAlpha (gain == 0.0 ? 0.16f : 0.06f));
            g.fillRect (0.0f, y - 1.0f, (float) w, 2.0f);
        }
        return image;
    });
}

Image bandHandle (Colour colour)
{
    // The colour string includes the alpha, so two colours that differ in transparency alone still
    // get separate images.
    return cached ("eq.handle." + colour.toDisplayString (true), [colour]
    {
        auto image = blank (36, 36);
        Graphics g (image);
        const Rectangle<float> dot (2.0f, 2.0f, 32.0f, 32.0f);
        g.setColour (Colours::black.withAlpha (0.5f));
        // The dark rim reaches from 0.5 to 35.5 and so just fits the 36 pixel image; a larger one
        // would be cut off flat.
        g.fillEllipse (dot.expanded (1.5f));
        // A radial gradient centred up and left of the middle makes the flat dot look like a lit
        // ball.
        g.setGradientFill (ColourGradient (colour.brighter (0.6f), 12.0f, 10.0f, colour.darker (0.3f), 28.0f, 32.0f, true));
        g.fillEllipse (dot);
        g.setColour (Colours::white.withAlpha (0.85f));
        g.drawEllipse (dot.reduced (1.5f), 3.0f);
        return image;
    });
}
}
