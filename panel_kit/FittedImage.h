#pragma once

#include "DeferredImage.h"

#include <juce_graphics/juce_graphics.h>

// Artwork drawn into a rectangle of another size. Resampling a large image at every paint
// was most of a panel's paint (the equaliser's 1100 x 510 grid into 450 x 225, on every
// repaint of the curve), so the image is rescaled once to the rectangle's size in physical
// pixels and then drawn pixel for pixel; again only when that size changes (another
// display scale). The image may be given as the function that draws it (DeferredImage): it is
// then drawn at the first paint. Message thread only, as painting is.
class FittedImage
{
public:
    FittedImage() = default;
    explicit FittedImage (DeferredImage sourceImage) : source (std::move (sourceImage)) {}

    void setImage (DeferredImage sourceImage);

    // Draws the whole image stretched into target, as
    // drawImage (image, x, y, w, h, 0, 0, imageWidth, imageHeight) does.
    void draw (juce::Graphics& g, juce::Rectangle<int> target);

private:
    DeferredImage source;
    juce::Image fitted;
};
