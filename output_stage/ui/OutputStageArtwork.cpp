#include "OutputStageArtwork.h"

#include "ArtworkCache.h"

#include <cmath>

namespace OutputStageArtwork
{
namespace
{
    const juce::Colour frame { 0xFF3A3D42 };
    const juce::Colour scaleText { 0xFFB8BCC2 };
    const juce::Colour accent { 0xFF29ACE9 };

    using ArtworkCache::cached;

    // The bar fraction of a level in dB as the meters show it (display exponent 3).
    float barFraction (float db) { return std::pow (10.0f, db / 60.0f); }

    constexpr float scaleMarks[] = { 0.0f, -3.0f, -6.0f, -10.0f, -20.0f, -30.0f, -40.0f, -60.0f };
}

juce::Image tallBackground()
{
    return cached (0x7a11b0a5, 660, 1683, [] (juce::Graphics& g) {
        // A rounded frame; the meters and the slider show through its open middle.
        g.setColour (frame);
        g.drawRoundedRectangle (8.0f, 8.0f, 644.0f, 1667.0f, 28.0f, 10.0f);

        // Meter bars (in panel units 104..128 and 164..188 of 198) run over 8..496 of 505.
        const float scaleX = 660.0f / 198.0f, scaleY = 1683.0f / 505.0f;
        const float top = 8.0f * scaleY, height = 488.0f * scaleY;
        g.setFont (juce::Font (38.0f, juce::Font::bold));
        for (float db : scaleMarks)
        {
            const float y = top + height * (1.0f - barFraction (db));
            g.setColour (scaleText.withAlpha (0.7f));
            g.fillRect (130.0f * scaleX, y - 2.0f, 32.0f * scaleX, 4.0f);
            g.setColour (scaleText);
            g.drawText (juce::String ((int) db), juce::Rectangle<float> (130.0f * scaleX, y + 6.0f, 32.0f * scaleX, 44.0f),
                        juce::Justification::centredTop);
        }
    });
}

juce::Image meterScale()
{
    return cached (0x7a11b0a6, 688, 137, [] (juce::Graphics& g) {
        // Drawn into (14, 14, 255, 40) with the meters over x 22..262, y 18..50: only the
        // strips above and below the meters show, so the scale is ticks there.
        const float sx = 688.0f / 255.0f;
        const float left = (22.0f - 14.0f) * sx, width = 240.0f * sx;
        for (float db : scaleMarks)
        {
            const float x = left + width * barFraction (db);
            g.setColour (scaleText.withAlpha (db == 0.0f ? 1.0f : 0.7f));
            g.fillRect (x - 2.0f, 0.0f, 4.0f, 11.0f);
            g.fillRect (x - 2.0f, 126.0f, 4.0f, 11.0f);
        }
        g.setColour (juce::Colour (0xFFFF4040));
        g.fillRect (left + width - 2.0f, 0.0f, 4.0f, 11.0f);
    });
}

juce::Image muteButton (bool on)
{
    return cached (on ? 0x7a11b0a8 : 0x7a11b0a7, 96, 96, [on] (juce::Graphics& g) {
        const juce::Rectangle<float> disc (8.0f, 8.0f, 80.0f, 80.0f);
        g.setColour (juce::Colour (0xFF202226));
        g.fillEllipse (disc);
        g.setColour (on ? accent : scaleText.withAlpha (0.5f));
        g.drawEllipse (disc.reduced (3.0f), 5.0f);
        juce::Path power;
        power.addCentredArc (48.0f, 50.0f, 20.0f, 20.0f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
        power.startNewSubPath (48.0f, 24.0f);
        power.lineTo (48.0f, 48.0f);
        g.strokePath (power, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    });
}
}
