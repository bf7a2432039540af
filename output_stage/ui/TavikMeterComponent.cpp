/*
 * Turns level readings into a bar that jumps up at once and falls back slowly. setLevel stores the
 * latest reading as targetLevel and lifts level when the reading is higher; timerCallback later
 * holds level, then lets it sink towards targetLevel. filledLength converts level to pixels for
 * both the timer and paint, so the timer can tell whether a repaint would change anything. The
 * coloured bar is rendered by setMeterBounds, which must therefore place the meter before paint
 * has a bar to copy.
 */
#include "TavikMeterComponent.h"

#include <cmath>

TavikMeterComponent::TavikMeterComponent (int orientationToUse, int segments, int separator)
    : orientation (orientationToUse),
      numSegments (segments),
      separatorThickness (separator)
{
    setName ("Meter Component");
    showingTimer.setWanted (true);
}

TavikMeterComponent::~TavikMeterComponent()
{
    stopTimer();
}

void TavikMeterComponent::setMeterBounds (int x, int y, int width, int height)
{
    setBounds (x, y, width, height);
    // The old image is dropped first because renderBarImage returns early for a size without area;
    // paint then finds no valid image and draws nothing.
    barImage = {};
    renderBarImage (width - 2 * inset, height - 2 * inset);
}

void TavikMeterComponent::renderBarImage (int w, int h)
{
    // A meter without area has nothing to show (and JUCE makes no empty image).
    if (w <= 0 || h <= 0)
        return;

    barImage = juce::Image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (barImage);
    const float fw = (float) w, fh = (float) h;

    if (orientation == vertical)
    {
        // y grows downwards, so the low colour starts at the bottom. With h = 375, split is 265:
        // green to yellow fills rows 110 to 374, and yellow to red fills rows 0 to 109.
        const int split = (int) (colourSplit * fh);
        const float splitY = (float) (h - split);
        g.setGradientFill (juce::ColourGradient (lowColour, 0.0f, fh, midColour, 0.0f, splitY, false));
        g.fillRect (0, h - split, w, split);
        g.setGradientFill (juce::ColourGradient (midColour, 0.0f, splitY, highColour, 0.0f, 0.0f, false));
        g.fillRect (0, 0, w, h - split);
    }
    else
    {
        const int split = (int) (colourSplit * fw);
        g.setGradientFill (juce::ColourGradient (lowColour, 0.0f, 0.0f, midColour, colourSplit * fw, 0.0f, false));
        g.fillRect (0, 0, split, h);
        g.setGradientFill (juce::ColourGradient (midColour, (float) split, 0.0f, highColour, fw, 0.0f, false));
        g.fillRect (split, 0, w, h);
    }

    if (numSegments <= 0)
        return;

    // Separators are painted into the image in the background colour, so a partial copy of the bar
    // already has its gaps. Two strips along the long sides frame the bar.
    const int t = separatorThickness;
    const int n = numSegments;
    g.setColour (backgroundColour);

    if (orientation == vertical)
    {
        g.fillRect (0, 0, t, h);
        g.fillRect (w - t, 0, t, h);
        for (int i = 0; i <= n; ++i)
            g.fillRoundedRectangle (0.0f, (float) ((h / n) * i), fw, (float) t, 8.0f);
    }
    else
    {
        g.fillRect (0, 0, w, t);
        g.fillRect (0, h - t, w, t);
        for (int i = 0; i <= n; ++i)
            g.fillRect ((w / n) * i, 0, t, h);
    }
}

void TavikMeterComponent::setLevel (float linear)
{
    // jlimit would let NaN through, since its comparisons are false for NaN, and the fall and the
    // pixel conversion would then work on it.
    float c = std::isnan (linear) ? 0.0f : juce::jlimit (0.0f, 1.0f, linear);

    // Computes the root through the logarithm, which zero has to skip. With exponent 3, a reading
    // of 0.125 becomes 0.5.
    if (scaleExponent != 1.0f && c > 0.0f)
        c = (float) std::exp (std::log ((double) c) / (double) scaleExponent);

    // Only a reading above the shown level restarts the hold; an equal or lower one just becomes
    // the target. A short peak between two ticks is therefore kept even if lower readings follow
    // it. Either way targetLevel ends at or below level, so the bar only ever has to fall in the
    // timer.
    if (c > level)
    {
        holdCounter = holdTicks;
        level = c;
        needsRepaint = true;
    }

    targetLevel = c;
}

void TavikMeterComponent::timerCallback()
{
    if (holdCounter > 0)
    {
        --holdCounter;
    }
    else
    {
        // Each tick keeps 90.7 % of the gap to the target: from 0.5 towards 0.4 the next level is
        // 0.4907. Once the remaining gap is 0.01 or less, level snaps to the target, which ends
        // the otherwise endless approach. A fall from 1 to 0 takes 48 ticks after the hold.
        const float d = (level - targetLevel) * decayFactor;
        level = targetLevel + d;

        if (d > 0.01f)
        {
            needsRepaint = true;
        }
        else if (level != targetLevel)
        {
            level = targetLevel;
            needsRepaint = true;
        }
    }

    if (needsRepaint)
    {
        needsRepaint = false;

        // A small change of level often fills the same number of pixels, and then the request is
        // dropped. paintedLength starts at -1, so the first tick does ask for a paint.
        if (filledLength (level) != paintedLength)
            repaint();
    }
}

int TavikMeterComponent::filledLength (float shownLevel) const noexcept
{
    const int w = getWidth() - 2 * inset;
    const int h = getHeight() - 2 * inset;
    const int n = numSegments;

    if (orientation == vertical)
        return n > 0 ? (int) ((float) (int) (shownLevel * (float) n) * (float) h / (float) n)
                     : (int) (shownLevel * (float) h);

    const float fraction = n > 0 ? (float) (int) (shownLevel * (float) n) / (float) n : shownLevel;
    return (int) ((float) w * fraction);
}

void TavikMeterComponent::paint (juce::Graphics& g)
{
    const int w = getWidth() - 2 * inset;
    const int h = getHeight() - 2 * inset;

    const int filled = filledLength (level);
    // Recorded before the early returns, so that a meter with nothing to draw does not ask for a
    // repaint at later ticks.
    paintedLength = filled;

    if (w <= 0 || h <= 0 || ! barImage.isValid())
        return;

    g.setColour (backgroundColour);
    g.fillRect (inset, inset, w, h);
    g.setOpacity (1.0f);

    if (filled <= 0)
        return;

    // Copies the lowest filled rows to their own place without scaling, so each colour stays at
    // its height: with h = 375 and filled = 187, rows 188 to 374 are drawn.
    if (orientation == vertical)
        g.drawImage (barImage, inset, inset + h - filled, w, filled, 0, h - filled, barImage.getWidth(), filled);
    else
        g.drawImage (barImage, inset, inset, filled, h, 0, 0, filled, h);
}
