#include "FittedImage.h"

#include <gtest/gtest.h>

namespace
{
    // Bands and a checkerboard: detail that resampling can get wrong, and flat areas whose
    // colour it must keep.
    juce::Image artwork (int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colours::darkblue, 0.0f, 0.0f, juce::Colours::orange, (float) width, 0.0f, false));
        g.fillAll();
        g.setColour (juce::Colours::white);

        for (int y = 0; y < height / 2; y += 8)
            for (int x = (y / 8) % 2 * 8; x < width; x += 16)
                g.fillRect (x, y, 8, 8);

        g.setColour (juce::Colours::green);
        g.fillRect (0, height * 3 / 4, width, height / 4);
        return image;
    }

    // What the panels drew before: the whole image resampled into the place at every paint.
    juce::Image paintedDirectly (const juce::Image& source, juce::Rectangle<int> place, float scale, juce::Rectangle<int> canvas)
    {
        juce::Image out (juce::Image::ARGB, juce::roundToInt (canvas.getWidth() * scale), juce::roundToInt (canvas.getHeight() * scale), true);
        juce::Graphics g (out);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.drawImage (source, place.getX(), place.getY(), place.getWidth(), place.getHeight(), 0, 0, source.getWidth(), source.getHeight());
        return out;
    }

    juce::Image paintedFitted (FittedImage& fitted, juce::Rectangle<int> place, float scale, juce::Rectangle<int> canvas)
    {
        juce::Image out (juce::Image::ARGB, juce::roundToInt (canvas.getWidth() * scale), juce::roundToInt (canvas.getHeight() * scale), true);
        juce::Graphics g (out);
        g.addTransform (juce::AffineTransform::scale (scale));
        fitted.draw (g, place);
        return out;
    }

    int largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int largest = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                for (const int d : { p.getRed() - q.getRed(), p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue(), p.getAlpha() - q.getAlpha() })
                    largest = juce::jmax (largest, std::abs (d));
            }

        return largest;
    }
}

// Every paint after the first draws the once-rescaled image, and it looks as the image
// resampled at each paint did, twice in a row, at display scales 1, 2 and 1.5. At 1.5 the
// place's edges fall on half pixels and the image is drawn on whole ones, so there only its
// flat areas are compared.
TEST (FittedImage, LooksAsTheImageResampledAtEachPaintDid)
{
    const auto source = artwork (1100, 510);
    const juce::Rectangle<int> canvas (0, 0, 480, 260), place (10, 20, 450, 225);

    for (const float scale : { 1.0f, 2.0f, 1.5f })
    {
        SCOPED_TRACE ("display scale " + juce::String (scale));
        FittedImage fitted (source);
        const auto reference = paintedDirectly (source, place, scale, canvas);

        for (int paint = 0; paint < 2; ++paint)
        {
            const auto drawn = paintedFitted (fitted, place, scale, canvas);
            const auto physicalPlace = (place.toFloat() * scale).getSmallestIntegerContainer();

            if (scale != 1.5f)
                EXPECT_LE (largestDifference (drawn, reference, physicalPlace), 3);

            EXPECT_EQ (largestDifference (drawn, reference, drawn.getBounds().withTrimmedLeft (physicalPlace.getRight() + 1)), 0) << "nothing beside";

            // Outside the place nothing is drawn; the flat green stays green.
            EXPECT_EQ (drawn.getPixelAt (2, 2).getAlpha(), 0);
            const auto green = drawn.getPixelAt (juce::roundToInt (200 * scale), juce::roundToInt ((20 + 215) * scale));
            EXPECT_EQ (green.getARGB(), juce::Colours::green.getARGB());
        }
    }
}

TEST (FittedImage, AnImageOfThePlacesSizeIsDrawnPixelForPixelAndANewImageReplacesTheOld)
{
    const auto source = artwork (450, 225);
    FittedImage fitted (source);
    const juce::Rectangle<int> canvas (0, 0, 450, 225);
    EXPECT_EQ (largestDifference (paintedFitted (fitted, canvas, 1.0f, canvas), source, canvas), 0);

    juce::Image red (juce::Image::ARGB, 900, 450, true);
    red.clear (red.getBounds(), juce::Colours::red);
    fitted.setImage (red);
    EXPECT_EQ (paintedFitted (fitted, canvas, 1.0f, canvas).getPixelAt (100, 50).getARGB(), juce::Colours::red.getARGB())
        << "not the image rescaled before";

    fitted.setImage ({});
    EXPECT_EQ (paintedFitted (fitted, canvas, 1.0f, canvas).getPixelAt (100, 50).getAlpha(), 0) << "no image, nothing drawn";
}

// Artwork given as the function that draws it is drawn at the first paint, once, and looks
// byte for byte as the same artwork given ready; a paint into an empty place draws nothing
// and does not draw the artwork either.
TEST (FittedImage, ArtworkGivenAsItsFunctionIsDrawnAtTheFirstPaintAndLooksTheSame)
{
    const juce::Rectangle<int> canvas (0, 0, 480, 260), place (10, 20, 450, 225);

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE ("display scale " + juce::String (scale));
        int drawn = 0;
        FittedImage deferred ([&drawn] { ++drawn; return artwork (1100, 510); });
        FittedImage ready (artwork (1100, 510));
        EXPECT_EQ (drawn, 0) << "drawn when given";

        paintedFitted (deferred, {}, scale, canvas);
        EXPECT_EQ (drawn, 0) << "drawn for an empty place";

        for (int paint = 0; paint < 2; ++paint)
        {
            const auto painted = paintedFitted (deferred, place, scale, canvas);
            EXPECT_EQ (drawn, 1);
            EXPECT_EQ (largestDifference (painted, paintedFitted (ready, place, scale, canvas), painted.getBounds()), 0);
        }
    }

    FittedImage none ([] { return juce::Image(); });
    EXPECT_EQ (paintedFitted (none, canvas, 1.0f, canvas).getPixelAt (100, 50).getAlpha(), 0) << "no image, nothing drawn";
}
