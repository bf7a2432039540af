#include "FittedImage.h"

void FittedImage::setImage (DeferredImage sourceImage)
{
    source = std::move (sourceImage);
    fitted = {};
}

void FittedImage::draw (juce::Graphics& g, juce::Rectangle<int> target)
{
    if (target.isEmpty())
        return;

    const auto& image = source.get();

    if (image.isNull())
        return;

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = juce::jmax (1, juce::roundToInt ((float) target.getWidth() * scale));
    const auto height = juce::jmax (1, juce::roundToInt ((float) target.getHeight() * scale));

    if (fitted.isNull() || fitted.getWidth() != width || fitted.getHeight() != height)
        fitted = image.getWidth() == width && image.getHeight() == height
                   ? image
                   : image.rescaled (width, height, juce::Graphics::highResamplingQuality);

    // Drawn in physical pixels, at the place's corner rounded to one: the transform is then
    // only a shift, and the image is copied rather than resampled again.
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));
    g.drawImageAt (fitted, juce::roundToInt ((float) target.getX() * scale), juce::roundToInt ((float) target.getY() * scale));
}
