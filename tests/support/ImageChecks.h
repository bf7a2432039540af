#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstring>

// Checks of drawn images that the panels' tests share.
namespace ImageChecks
{
    // The same format, size and pixels, byte for byte.
    inline bool sameBytes (const juce::Image& a, const juce::Image& b)
    {
        if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
            return false;

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
                return false;

        return true;
    }

    // Whether the artwork under this key has been drawn (ArtworkCache keeps it in JUCE's image cache).
    inline bool inImageCache (const char* artworkKey)
    {
        return juce::ImageCache::getFromHashCode (juce::String (artworkKey).hashCode64()).isValid();
    }
}
