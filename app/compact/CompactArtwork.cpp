/*
 * Draws the pictures in code and hands them out through one lookup that runs a drawing lambda just
 * when the cache has no image under its key. The cache knows images by number alone, so every
 * different picture needs a key of its own.
 */
#include "CompactArtwork.h"

#include "ProductInfo.h"

namespace CompactArtwork
{
namespace
{
    const juce::Colour accent { 0xFF29ACE9 };

    juce::Image cached (juce::int64 key, const std::function<juce::Image()>& draw)
    {
        auto image = juce::ImageCache::getFromHashCode (key);

        if (image.isNull())
        {
            // JUCE drops cached images that have gone unused for a while, so this can run again:
            // draw must give the same picture each time.
            image = draw();
            juce::ImageCache::addImageToCache (image, key);
        }

        return image;
    }
}

juce::Image logo()
{
    return cached (0x7D0000001LL, []
    {
        juce::Image image (juce::Image::ARGB, 190, 44, true);
        juce::Graphics g (image);
        g.setColour (accent);
        g.fillEllipse (4.0f, 8.0f, 28.0f, 28.0f);
        g.setColour (juce::Colours::black);
        g.fillEllipse (12.0f, 16.0f, 12.0f, 12.0f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (24.0f, juce::Font::bold));
        // The text starts 6 pixels right of the disc, which ends at 4 + 28 = 32, and fills the
        // rest: 38 + 152 = 190.
        g.drawText (ProductInfo::applicationName, 38, 0, 152, 44, juce::Justification::centredLeft);
        return image;
    });
}

juce::Image settingsButton (bool pressed)
{
    return cached (pressed ? 0x7D0000003LL : 0x7D0000002LL, [pressed]
    {
        juce::Image image (juce::Image::ARGB, 76, 76, true);
        juce::Graphics g (image);
        g.setColour (pressed ? accent : juce::Colour (0xFF8A8A8A));
        g.drawEllipse (8.0f, 8.0f, 60.0f, 60.0f, 4.0f);
        g.fillEllipse (30.0f, 30.0f, 16.0f, 16.0f);
        return image;
    });
}
}
