#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <type_traits>

// An image made by the function it was given the first time it is asked for, not when its
// holder is made. The panels' artwork is drawn in code (ArtworkCache), and most panels are
// made at the program's start, some to be shown only later: held this way, their artwork is
// drawn at their first paint instead of while the start builds them. A ready image may be
// given as well. Message thread only, as painting is.
class DeferredImage
{
public:
    using Maker = std::function<juce::Image()>;

    DeferredImage() = default;
    DeferredImage (juce::Image readyImage) : image (std::move (readyImage)) {}

    // Any function of no arguments that returns the image (an artwork function, a lambda).
    template <typename Function, typename = std::enable_if_t<std::is_invocable_r_v<juce::Image, Function&>>>
    DeferredImage (Function maker) : make (std::move (maker)) {}

    // The image, made now if it was not yet.
    const juce::Image& get()
    {
        if (make)
        {
            image = make();
            make = nullptr;
        }

        return image;
    }

    bool isMade() const noexcept { return ! make; }

private:
    Maker make;
    juce::Image image;
};
