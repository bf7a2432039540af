/*
 * Paints an image button from three looks whose images are made when a paint first needs them.
 * setDeferredImages only stores the looks; paintButton picks one by the button's state, and
 * imageFor makes its image or falls back to another look's. The result is then fitted to the
 * button and handed to the look-and-feel.
 */
#include "DeferredImageButton.h"

void DeferredImageButton::setDeferredImages (bool preserveImageProportions, Look normal, Look over, Look down)
{
    preserveProportions = preserveImageProportions;
    normalLook = std::move (normal);
    overLook = std::move (over);
    downLook = std::move (down);
    repaint();
}

// Each step moves the fallbacks up by one, so "down" tries "over" and then "normal", and the last
// look's image is returned even if it is invalid. An image is made only when its look is reached,
// so a button never hovered or pressed makes just the normal one.
const juce::Image& DeferredImageButton::imageFor (Look& look, Look* fallback, Look* lastFallback)
{
    const auto& image = look.image.get();

    if (image.isValid() || fallback == nullptr)
        return image;

    return imageFor (*fallback, lastFallback, nullptr);
}

void DeferredImageButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (! isEnabled())
        shouldDrawButtonAsHighlighted = shouldDrawButtonAsDown = false;

    // The image follows the button's state, the opacity and overlay what is drawn, as with
    // an ImageButton.
    auto image = isDown() || getToggleState() ? imageFor (downLook, &overLook, &normalLook)
                      : isOver()                     ? imageFor (overLook, &normalLook, nullptr)
                                                     : imageFor (normalLook, nullptr, nullptr);
    // Besides having nothing to draw, a null image has zero width, which the ratio below divides
    // by.
    if (image.isNull())
        return;

    // Opacity and overlay come from the look of the state even when the image was borrowed: a
    // "down" look without an image shows the "over" image with its own overlay.
    const auto& look = shouldDrawButtonAsDown || getToggleState() ? downLook
                     : shouldDrawButtonAsHighlighted             ? overLook
                                                                 : normalLook;

    // The whole button, or the largest part of it with the image's proportions, centred.
    auto place = getLocalBounds();

    if (preserveProportions)
    {
        const auto imageRatio = (float) image.getHeight() / (float) image.getWidth();

        // A relatively taller image is limited by the button's height, any other by its width. A
        // 96 x 96 image in a 60 x 36 button has ratio 1 against 0.6, so it is drawn 36 x 36 in the
        // centre.
        if (imageRatio > (float) place.getHeight() / (float) place.getWidth())
            place = place.withSizeKeepingCentre (juce::roundToInt ((float) place.getHeight() / imageRatio), place.getHeight());
        else
            place = place.withSizeKeepingCentre (place.getWidth(), juce::roundToInt ((float) place.getWidth() * imageRatio));
    }

    getLookAndFeel().drawImageButton (g, &image, place.getX(), place.getY(), place.getWidth(),
                                      place.getHeight(), look.overlay, look.opacity, *this);
}
