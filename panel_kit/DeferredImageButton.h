#pragma once

#include "DeferredImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// An image button whose images are drawn at its first paint (see DeferredImage), for panels
// made long before they are shown. It looks and behaves as a juce::ImageButton given the
// same images with setImages (the images scaled to the button, in proportion or stretched,
// not resizing it, every point of it taking clicks), and draws through the look-and-feel's
// drawImageButton as that does. It paints them itself: setImages asks for a repaint, which
// made in a paint would paint the button a second time over a clip of its own, and that is
// not always the same pixels. Message thread only.
class DeferredImageButton : public juce::ImageButton
{
public:
    using juce::ImageButton::ImageButton;

    struct Look
    {
        DeferredImage image;
        float opacity = 1.0f;
        juce::Colour overlay;
    };

    // A look without an image stands for the next one: "over" for "down", "normal" for "over".
    void setDeferredImages (bool preserveImageProportions, Look normal, Look over, Look down);

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    bool preserveProportions = true;
    Look normalLook, overLook, downLook;

    const juce::Image& imageFor (Look& look, Look* fallback, Look* lastFallback);
};
