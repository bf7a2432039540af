/*
 * Draws the noise reduction's control images in code at fixed pixel sizes. Each public image
 * function passes a key and a drawing lambda to cached, so whatever alters the picture, such as a
 * state or command, has to appear in the key. Glyph helpers paint in the colour their caller has
 * already set. knobAngle gives the ring marks, lit arc and pointer one shared geometry, and the
 * strip's frame size and order must agree with the knob's look-and-feel.
 */
#include "NoiseArtwork.h"

#include "ArtworkCache.h"
#include <PanelFonts.h>

using namespace juce;

namespace NoiseArtwork
{
namespace
{
    using ArtworkCache::cached;

    Image blank (int w, int h)
    {
        // Cleared to transparent, so what lies behind shows around the rounded shapes.
        return Image (Image::ARGB, w, h, true);
    }

    Font captionFont (float height, int style = Font::bold)
    {
        return PanelFonts::font (PanelFonts::captionTypeface, height, style);
    }

    void drawOpenGlyph (Graphics& g, Rectangle<float> r)
    {
        // A folder with an arrow leaving it.
        Path folder;
        // The outline runs clockwise from the tab, whose top is at 25% of the height, and slopes
        // to the body's top edge at 38%. In commandButton's 36 x 30 box at (30, 20) those are y =
        // 27.5 and 31.4.
        folder.startNewSubPath (r.getX(), r.getY() + r.getHeight() * 0.25f);
        folder.lineTo (r.getX() + r.getWidth() * 0.35f, r.getY() + r.getHeight() * 0.25f);
        folder.lineTo (r.getX() + r.getWidth() * 0.45f, r.getY() + r.getHeight() * 0.38f);
        folder.lineTo (r.getRight(), r.getY() + r.getHeight() * 0.38f);
        folder.lineTo (r.getRight(), r.getBottom());
        folder.lineTo (r.getX(), r.getBottom());
        folder.closeSubPath();
        g.strokePath (folder, PathStrokeType (4.0f, PathStrokeType::curved, PathStrokeType::rounded));
    }

    void drawSaveGlyph (Graphics& g, Rectangle<float> r)
    {
        // A tray with an arrow going down into it.
        Path tray;
        tray.startNewSubPath (r.getX(), r.getY() + r.getHeight() * 0.55f);
        tray.lineTo (r.getX(), r.getBottom());
        tray.lineTo (r.getRight(), r.getBottom());
        tray.lineTo (r.getRight(), r.getY() + r.getHeight() * 0.55f);
        g.strokePath (tray, PathStrokeType (4.0f, PathStrokeType::curved, PathStrokeType::rounded));

        const float cx = r.getCentreX();
        Path arrow;
        arrow.startNewSubPath (cx, r.getY());
        arrow.lineTo (cx, r.getY() + r.getHeight() * 0.7f);
        // The head is a second subpath, so no line joins it to the shaft's end. Its point at 70%
        // of the height lies below the tray's rim at 55%, which puts the arrow inside: y = 41
        // against 36.5 in commandButton's box.
        arrow.startNewSubPath (cx - r.getWidth() * 0.22f, r.getY() + r.getHeight() * 0.45f);
        arrow.lineTo (cx, r.getY() + r.getHeight() * 0.7f);
        arrow.lineTo (cx + r.getWidth() * 0.22f, r.getY() + r.getHeight() * 0.45f);
        g.strokePath (arrow, PathStrokeType (4.0f, PathStrokeType::curved, PathStrokeType::rounded));
    }

    void drawResetGlyph (Graphics& g, Rectangle<float> r)
    {
        // An open circle with an arrow head.
        Path arc;
        // Angles run clockwise from the top in radians. Starting at 0.6 and stopping 0.2 short of
        // a full turn leaves a gap of 0.8, about 46 degrees.
        arc.addCentredArc (r.getCentreX(), r.getCentreY(), r.getWidth() * 0.45f, r.getHeight() * 0.45f,
                           0.0f, 0.6f, MathConstants<float>::twoPi - 0.2f, true);
        g.strokePath (arc, PathStrokeType (4.0f, PathStrokeType::curved, PathStrokeType::rounded));

        // The arrow head sits on the arc's end point. Its offsets are fixed pixels, so it keeps
        // its size when r changes.
        const auto tip = arc.getCurrentPosition();
        Path head;
        head.addTriangle (tip.x - 7.0f, tip.y - 9.0f, tip.x + 7.0f, tip.y - 3.0f, tip.x - 2.0f, tip.y + 7.0f);
        g.fillPath (head);
    }

    void drawLearnGlyph (Graphics& g, Rectangle<float> r)
    {
        // A small noise trace under a horizontal mark: "take the floor from here".
        Path trace;
        const int steps = 12;

        for (int i = 0; i <= steps; ++i)
        {
            const float x = r.getX() + r.getWidth() * (float) i / (float) steps;
            // Even points go above the centre and odd ones below. (i * 7) % 3 cycles through 0, 1,
            // 2, so the swings are 12%, 22% and 32% of the height: the trace looks irregular but
            // is the same at each drawing.
            const float y = r.getCentreY() + ((i % 2 == 0) ? -1.0f : 1.0f) * r.getHeight() * (0.12f + 0.1f * (float) ((i * 7) % 3));

            if (i == 0)
                trace.startNewSubPath (x, y);
            else
                trace.lineTo (x, y);
        }

        g.strokePath (trace, PathStrokeType (3.0f, PathStrokeType::mitered, PathStrokeType::rounded));
        g.drawLine (r.getX(), r.getY() + r.getHeight() * 0.15f, r.getRight(), r.getY() + r.getHeight() * 0.15f, 3.0f);
    }

    Path knobPointer (float cx, float cy, float radius, float angle)
    {
        Path p;
        // Built upright around the origin, then rotated, then moved; moving first would swing it
        // around the image corner. With radius 56 it spans 56 to 30.8 pixels from the centre.
        p.addRoundedRectangle (-4.0f, -radius, 8.0f, radius * 0.45f, 4.0f);
        p.applyTransform (AffineTransform::rotation (angle).translated (cx, cy));
        return p;
    }
}

// Radians clockwise from the top, not wrapped at a full turn: level 2 gives 1.5 pi (left), level 4
// gives 2 pi (top), level 7 gives 2.75 pi. Because the value keeps growing, knobFilmstrip can
// sweep its arc clockwise from level 0.
float knobAngle (int level)
{
    // Level 0 at the bottom, then clockwise in eighths of a turn.
    return MathConstants<float>::pi + (float) level * MathConstants<float>::twoPi / 8.0f;
}

Image onOffSwitch (bool on)
{
    return cached (on ? "nr.switch.on" : "nr.switch.off", [on]
    {
        auto image = blank (160, 40);
        Graphics g (image);
        const Rectangle<float> body (2.0f, 2.0f, 156.0f, 36.0f);
        g.setGradientFill (ColourGradient (Colour (0xFF3A3A3A), 0.0f, 2.0f, Colour (0xFF141414), 0.0f, 38.0f, false));
        g.fillRoundedRectangle (body, 18.0f);
        g.setColour (on ? accent : Colour (0xFF555555));
        g.drawRoundedRectangle (body.reduced (1.5f), 16.5f, 3.0f);

        const Rectangle<float> led (14.0f, 12.0f, 16.0f, 16.0f);

        if (on)
        {
            // A 26-pixel halo for the 16-pixel lamp, painted first so that the lamp covers its
            // middle.
            g.setColour (accent.withAlpha (0.35f));
            g.fillEllipse (led.expanded (5.0f));
        }

        g.setColour (on ? accent : Colour (0xFF2A2A2A));
        g.fillEllipse (led);
        g.setColour (on ? Colours::white : Colour (0xFF8A8A8A));
        g.setFont (captionFont (22.0f));
        g.drawText (on ? "ON" : "OFF", Rectangle<int> (40, 0, 110, 40), Justification::centred, false);
        return image;
    });
}

Image modeButton (Mode mode, bool on)
{
    // Indexed by Mode's numeric value, so the order must follow the enum and a new mode needs a
    // name here.
    const char* names[] = { "MUSIC", "VIDEO", "VOICE" };
    const auto name = String (names[(int) mode]);

    return cached ("nr.mode." + name + (on ? ".on" : ".off"), [name, on]
    {
        auto image = blank (90, 48);
        Graphics g (image);
        const Rectangle<float> body (2.0f, 2.0f, 86.0f, 44.0f);
        g.setColour (on ? accent.withAlpha (0.25f) : Colour (0xFF1E1E1E));
        g.fillRoundedRectangle (body, 8.0f);
        g.setColour (on ? accent : Colour (0xFF505050));
        g.drawRoundedRectangle (body.reduced (1.0f), 7.0f, 2.5f);
        g.setColour (on ? Colours::white : Colour (0xFF9A9A9A));
        g.setFont (captionFont (19.0f));
        g.drawText (name, image.getBounds(), Justification::centred, false);
        return image;
    });
}

Image commandButton (Command command, State state)
{
    return cached ("nr.command." + String ((int) command) + "." + String ((int) state), [command, state]
    {
        auto image = blank (96, 96);
        Graphics g (image);
        const Rectangle<float> disc (4.0f, 4.0f, 88.0f, 88.0f);

        const auto rim = state == State::down ? accent : state == State::over ? Colour (0xFFBBBBBB) : Colour (0xFF5C5C5C);
        g.setGradientFill (ColourGradient (Colour (0xFF383838), 0.0f, 4.0f, Colour (0xFF121212), 0.0f, 92.0f, false));
        g.fillEllipse (disc);
        g.setColour (rim);
        g.drawEllipse (disc.reduced (2.0f), 4.0f);

        const auto ink = state == State::down ? accent : Colour (0xFFE0E0E0);
        // Must precede the switch: the glyph helpers and the caption text use the current colour.
        g.setColour (ink);

        const Rectangle<float> glyph (30.0f, 20.0f, 36.0f, 30.0f);
        const char* caption = "";

        // Estimate and settings commands share the open and save glyphs, and both resets share
        // one, so only the caption tells those apart.
        switch (command)
        {
            case Command::learn:          drawLearnGlyph (g, glyph); caption = "LEARN"; break;
            case Command::resetEstimate:  drawResetGlyph (g, glyph); caption = "RESET"; break;
            case Command::resetAll:       drawResetGlyph (g, glyph); caption = "ALL"; break;
            case Command::openEstimate:   drawOpenGlyph (g, glyph); caption = "EST"; break;
            case Command::saveEstimate:   drawSaveGlyph (g, glyph); caption = "EST"; break;
            case Command::openParameters: drawOpenGlyph (g, glyph); caption = "SET"; break;
            case Command::saveParameters: drawSaveGlyph (g, glyph); caption = "SET"; break;
        }

        g.setFont (captionFont (17.0f));
        g.drawText (caption, Rectangle<int> (10, 54, 76, 22), Justification::centred, false);
        return image;
    });
}

Image fieldFrame()
{
    return cached ("nr.field", []
    {
        auto image = blank (108, 48);
        Graphics g (image);
        g.setColour (Colour (0xFF101010));
        g.fillRoundedRectangle (2.0f, 2.0f, 104.0f, 44.0f, 8.0f);
        g.setColour (Colour (0xFF4A4A4A));
        g.drawRoundedRectangle (3.0f, 3.0f, 102.0f, 42.0f, 7.0f, 2.5f);
        return image;
    });
}

Image knobBackground()
{
    return cached ("nr.knob.background", []
    {
        // The knob draws this image scaled into 320 x 320 at its top-left corner; the
        // ring is laid out in those coordinates around the knob's centre (130, 94).
        auto image = blank (196, 196);
        Graphics g (image);
        // Maps the 320-unit layout onto 196 pixels, a factor of 0.6125: the centre (130, 94) lands
        // near pixel (79.6, 57.6).
        g.addTransform (AffineTransform::scale (196.0f / 320.0f));
        const float cx = 130.0f, cy = 94.0f;

        for (int level = 0; level < 8; ++level)
        {
            const float angle = knobAngle (level);
            const float inner = 83.0f, outer = 93.0f;
            // Sine for x and minus cosine for y, because the angle starts at the top and y grows
            // downward. Level 2 has sine -1, so its mark runs from (47, 94) to (37, 94).
            const Point<float> a (cx + inner * std::sin (angle), cy - inner * std::cos (angle));
            const Point<float> b (cx + outer * std::sin (angle), cy - outer * std::cos (angle));
            g.setColour (level == 0 ? Colour (0xFF7A7A7A) : accent.withAlpha (0.45f + 0.07f * (float) level));
            g.drawLine (Line<float> (a, b), 5.0f);
        }

        g.setColour (Colour (0xFF2A2A2A));
        g.drawEllipse (cx - 76.0f, cy - 76.0f, 152.0f, 152.0f, 2.0f);
        return image;
    });
}

Image knobFilmstrip()
{
    return cached ("nr.knob.filmstrip", []
    {
        // Eight frames of 160 x 160 stacked downward, one per level. drawRotarySlider multiplies
        // the level by the slider's height to find a frame, so this size and the slider's bounds
        // must change together.
        auto image = blank (160, 1280);
        Graphics g (image);

        for (int level = 0; level < 8; ++level)
        {
            // Level 3 starts at y = 480 and has its centre at 560. The widest shape, the lit arc,
            // reaches 72.5 pixels from the centre, so a frame does not spill into its neighbour.
            const float top = 160.0f * (float) level;
            const float cx = 80.0f, cy = top + 80.0f;
            const Rectangle<float> body (cx - 62.0f, cy - 62.0f, 124.0f, 124.0f);

            g.setColour (Colours::black.withAlpha (0.5f));
            g.fillEllipse (body.translated (0.0f, 4.0f));
            g.setGradientFill (ColourGradient (Colour (0xFF4A4A4A), cx, cy - 62.0f, Colour (0xFF161616), cx, cy + 62.0f, false));
            g.fillEllipse (body);
            g.setColour (Colour (0xFF666666));
            g.drawEllipse (body.reduced (1.0f), 2.0f);

            // The lit arc grows with the level.
            if (level > 0)
            {
                Path arc;
                // At level 0 both ends would coincide, hence the guard; at level 4 the sweep runs
                // from pi to 2 pi, the left half.
                arc.addCentredArc (cx, cy, 70.0f, 70.0f, 0.0f, knobAngle (0), knobAngle (level), true);
                g.setColour (accent);
                g.strokePath (arc, PathStrokeType (5.0f, PathStrokeType::curved, PathStrokeType::rounded));
            }

            g.setColour (level == 0 ? Colour (0xFFBBBBBB) : Colours::white);
            g.fillPath (knobPointer (cx, cy, 56.0f, knobAngle (level)));
        }

        return image;
    });
}

Image curveNode (bool pressed)
{
    return cached (pressed ? "nr.node.down" : "nr.node.up", [pressed]
    {
        auto image = blank (75, 75);
        Graphics g (image);
        g.setColour (pressed ? accent : Colour (0xFFFFD27A));
        // The 10-pixel margin leaves room for the outline, which reaches 3 pixels outside this
        // circle.
        g.fillEllipse (10.0f, 10.0f, 55.0f, 55.0f);
        g.setColour (Colours::black.withAlpha (0.7f));
        g.drawEllipse (10.0f, 10.0f, 55.0f, 55.0f, 6.0f);
        return image;
    });
}

Image curveBackground()
{
    return cached ("nr.curve.background", []
    {
        auto image = Image (Image::RGB, 700, 350, true);
        Graphics g (image);
        g.setGradientFill (ColourGradient (Colour (0xFF231010), 0.0f, 0.0f, Colour (0xFF0E0606), 0.0f, 350.0f, false));
        g.fillAll();

        // Level lines every 30 dB (the editor shows 0 to -150 dB).
        g.setColour (Colour (0xFF4A2A2A));

        // 350 pixels over 150 dB make 70 pixels per 30 dB, so -30 dB lies at y = 70 and -120 dB at
        // 280. Subtracting 1 centres the 2-pixel line.
        for (int i = 1; i < 5; ++i)
            g.fillRect (0, i * 70 - 1, 700, 2);

        // Decade lines of the 11 Hz to 22 kHz axis.
        const double low = std::log10 (11.0), high = std::log10 (22050.0);

        // The axis is logarithmic: 1000 Hz lies (3 - 1.041) / (4.343 - 1.041), or 59.3%, of the
        // way across, at x = 415, so its line starts at 414.
        for (double f : { 100.0, 1000.0, 10000.0 })
            g.fillRect ((int) ((std::log10 (f) - low) / (high - low) * 700.0) - 1, 0, 2, 350);

        g.setColour (Colour (0xFF5A3434));
        // Drawn last, so the border covers the ends of the grid lines.
        g.drawRect (0, 0, 700, 350, 2);
        return image;
    });
}
}
