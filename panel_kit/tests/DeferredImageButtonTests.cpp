/*
 * Paints a DeferredImageButton and a plain juce::ImageButton with equal settings and compares the
 * snapshots byte by byte. The looks are made once, then handed to one button as counting functions
 * and to the other as ready images. Sixteen combinations of over image, proportions and size each
 * get a fresh pair of buttons and a fresh counter. The counter is checked before the first paint
 * and after the last, which shows when and how often the looks were drawn.
 */
#include "DeferredImageButton.h"
#include "ImageChecks.h"

#include <gtest/gtest.h>

using ImageChecks::sameBytes;

namespace
{
    // The ellipse's smooth edge and the text leave partly transparent pixels, so differences in
    // scaling, opacity or overlay show up in the bytes.
    juce::Image look (juce::Colour colour, int width, int height)
    {
        // True clears the pixels, so everything outside the ellipse starts fully transparent.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.setColour (colour);
        g.fillEllipse (image.getBounds().toFloat().reduced (3.0f));
        g.setColour (juce::Colours::white);
        g.drawText ("ok", image.getBounds(), juce::Justification::centred);
        return image;
    }

    // Forces the state without a mouse and renders the button off screen at scale 1. For the
    // deferred button, the first call is also its first paint.
    juce::Image painted (juce::Button& button, juce::Button::ButtonState state)
    {
        button.setState (state);
        return button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
    }
}

// A button given its looks as the functions that draw them draws none until its first paint,
// each one once, and paints byte for byte as an image button given the same looks ready: in
// each state, toggled on, disabled, with the images stretched or kept in proportion in
// buttons wider and taller than the images, the opacities and overlays applied, and a look
// without an image standing for the next one.
TEST (DeferredImageButton, DrawsItsLooksAtTheFirstPaintAndPaintsAsAnImageButton)
{
    // The three colours differ, so picking the wrong look for a state cannot pass unnoticed.
    const juce::Image normal = look (juce::Colours::darkblue, 96, 60), over = look (juce::Colours::orange, 96, 60),
                      down = look (juce::Colours::green, 96, 60);
    const auto overOverlay = juce::Colours::red.withAlpha (0.25f), downOverlay = juce::Colours::black.withAlpha (0.5f);

    for (const bool withOverImage : { true, false })
        for (const bool preserveProportions : { false, true })
            for (const auto size : { juce::Rectangle<int> (70, 50), juce::Rectangle<int> (33, 61), juce::Rectangle<int> (96, 60),
                                     juce::Rectangle<int> (161, 40) })
            {
                SCOPED_TRACE (juce::String (preserveProportions ? "kept in proportion in " : "stretched into ") + size.toString()
                              + (withOverImage ? "" : ", no over image"));
                int drawn = 0;
                // The inner function holds its own juce::Image but refers to the counter, so drawn
                // must outlive the button; it is declared first for that reason.
                const auto counted = [&drawn] (const juce::Image& image) { return [&drawn, image] { ++drawn; return image; }; };

                DeferredImageButton deferred;
                // Each group is a look, its opacity and its overlay colour, and must match the
                // values given to setImages below. A default DeferredImage stands for the missing
                // over image.
                deferred.setDeferredImages (preserveProportions, { counted (normal), 1.0f, {} },
                                            { withOverImage ? DeferredImage (counted (over)) : DeferredImage(), 0.8f, overOverlay },
                                            { counted (down), 0.9f, downOverlay });
                deferred.setBounds (size);
                EXPECT_EQ (drawn, 0) << "drawn when given";

                juce::ImageButton ready;
                // The leading false keeps setImages from resizing the button, whose size is set by
                // setBounds; the true lets the images be rescaled to it.
                ready.setImages (false, true, preserveProportions, normal, 1.0f, {}, withOverImage ? over : juce::Image(), 0.8f,
                                 overOverlay, down, 0.9f, downOverlay);
                ready.setBounds (size);

                for (const auto state : { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown })
                {
                    EXPECT_TRUE (sameBytes (painted (deferred, state), painted (ready, state))) << "state " << (int) state;

                    for (auto* button : { (juce::Button*) &deferred, (juce::Button*) &ready })
                        button->setToggleState (true, juce::dontSendNotification);

                    // An image button that is toggled on shows its down image in whichever state
                    // it is, so this exercises a different choice of look.
                    EXPECT_TRUE (sameBytes (painted (deferred, state), painted (ready, state))) << "toggled on, state " << (int) state;

                    for (auto* button : { (juce::Button*) &deferred, (juce::Button*) &ready })
                        button->setToggleState (false, juce::dontSendNotification);
                }

                // Comes after the loop over the states because the buttons stay disabled until
                // they are destroyed.
                deferred.setEnabled (false);
                ready.setEnabled (false);
                EXPECT_TRUE (sameBytes (painted (deferred, juce::Button::buttonNormal), painted (ready, juce::Button::buttonNormal)))
                    << "disabled";

                // The deferred button has been painted seven times by now: twice in each of three
                // states and once disabled.
                EXPECT_EQ (drawn, withOverImage ? 3 : 2) << "each look drawn once";
                // The point lies in a corner that the ellipse leaves transparent.
                EXPECT_TRUE (static_cast<juce::Component&> (deferred).hitTest (1, 1)) << "the whole button takes clicks";
            }
}
