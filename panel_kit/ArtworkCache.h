#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// The panels' artwork is drawn in code the first time it is asked for and then kept in
// JUCE's image cache under a key, so every panel of a kind shares one image.
namespace ArtworkCache
{
    inline juce::Image cached (juce::int64 key, const std::function<juce::Image()>& make)
    {
        auto image = juce::ImageCache::getFromHashCode (key);
        if (image.isNull())
        {
            image = make();
            juce::ImageCache::addImageToCache (image, key);
        }
        return image;
    }

    inline juce::Image cached (const juce::String& key, const std::function<juce::Image()>& make)
    {
        return cached ((juce::int64) key.hashCode64(), make);
    }

    // A transparent image of the given size, drawn by draw.
    inline juce::Image cached (juce::int64 key, int width, int height, const std::function<void (juce::Graphics&)>& draw)
    {
        return cached (key, [&] {
            juce::Image image (juce::Image::ARGB, width, height, true);
            juce::Graphics g (image);
            draw (g);
            return image;
        });
    }
}
