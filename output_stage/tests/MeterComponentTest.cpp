#include "TavikMeterComponent.h"

#include <gtest/gtest.h>

namespace
{
    // A meter whose own timer stays off: the tests run its ticks themselves.
    struct Meter : TavikMeterComponent
    {
        Meter (int orientation, int segments, int separator, int w, int h)
            : TavikMeterComponent (orientation, segments, separator)
        {
            stopTimer();
            setMeterBounds (0, 0, w, h);
        }

        int ticksUntil (float wanted, int limit = 1000)
        {
            for (int n = 1; n <= limit; ++n)
            {
                timerCallback();
                if (getLevel() == wanted)
                    return n;
            }
            return -1;
        }

        juce::Image render()
        {
            juce::Image image (juce::Image::ARGB, getWidth(), getHeight(), true);
            juce::Graphics g (image);
            paint (g);
            return image;
        }
    };

    bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    const juce::Colour green { 0xFF008000 }, yellow { 0xFFFFFF00 }, red { 0xFFFF0000 }, black { 0xFF000000 };
}

TEST (MeterComponent, FullScaleHoldsFourTicksThenFallsForFortyEight)
{
    Meter meter (TavikMeterComponent::vertical, 0, 0, 10, 100);
    EXPECT_EQ (meter.getName(), "Meter Component");

    meter.setLevel (1.0f);
    meter.setLevel (0.0f);
    EXPECT_EQ (meter.getLevel(), 1.0f);
    EXPECT_EQ (meter.getTargetLevel(), 0.0f);
    EXPECT_EQ (meter.getHoldCounter(), 4);

    for (int tick = 0; tick < 4; ++tick)
    {
        meter.timerCallback();
        EXPECT_EQ (meter.getLevel(), 1.0f) << tick;
    }

    meter.timerCallback();
    EXPECT_NEAR (meter.getLevel(), 0.907f, 1e-6f);
    EXPECT_EQ (meter.ticksUntil (0.0f), 47);   // 48 falling ticks in all, the last one snaps
}

TEST (MeterComponent, PeaksRestartTheHoldAndLowerReadingsOnlyMoveTheTarget)
{
    Meter meter (TavikMeterComponent::vertical, 0, 0, 10, 100);
    meter.setLevel (0.5f);
    meter.timerCallback();
    meter.timerCallback();
    EXPECT_EQ (meter.getHoldCounter(), 2);

    meter.setLevel (0.25f);
    EXPECT_EQ (meter.getLevel(), 0.5f);
    EXPECT_EQ (meter.getHoldCounter(), 2);
    EXPECT_EQ (meter.getTargetLevel(), 0.25f);

    meter.setLevel (0.75f);
    EXPECT_EQ (meter.getLevel(), 0.75f);
    EXPECT_EQ (meter.getHoldCounter(), 4);

    // The bar decays towards the latest reading, not to zero.
    meter.setLevel (0.25f);
    EXPECT_GT (meter.ticksUntil (0.25f), 4);
}

TEST (MeterComponent, ReadingsAreClampedAndShownThroughTheExponent)
{
    struct Case { float reading; float shown; };
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (auto k : { Case { 2.0f, 1.0f }, Case { -0.5f, 0.0f }, Case { nan, 0.0f }, Case { 0.0f, 0.0f },
                    Case { 1.0f, 1.0f }, Case { 0.1f, 0.46415888f }, Case { 0.001f, 0.1f } })
    {
        Meter meter (TavikMeterComponent::vertical, 0, 0, 10, 100);
        meter.setScaleExponent (3.0f);
        meter.setLevel (k.reading);
        EXPECT_NEAR (meter.getTargetLevel(), k.shown, 1e-6f) << k.reading;
    }
}

TEST (MeterComponent, LevelsFillWholeSegments)
{
    Meter narrow (TavikMeterComponent::vertical, 48, 2, 17, 375);
    EXPECT_EQ (narrow.filledLength (0.5f), 187);
    EXPECT_EQ (narrow.filledLength (0.51f), 187);    // 24.48 segments: still 24
    EXPECT_EQ (narrow.filledLength (1.0f), 375);
    EXPECT_EQ (narrow.filledLength (0.0f), 0);

    Meter wide (TavikMeterComponent::horizontal, 100, 1, 240, 15);
    EXPECT_EQ (wide.filledLength (0.505f), 120);
    EXPECT_EQ (wide.filledLength (0.999f), 237);     // 99 segments of 2.4 pixels

    Meter continuous (TavikMeterComponent::vertical, 0, 0, 10, 100);
    EXPECT_EQ (continuous.filledLength (0.333f), 33);
}

TEST (MeterComponent, PaintsTheGradientUpToTheLevel)
{
    Meter meter (TavikMeterComponent::vertical, 0, 0, 10, 100);
    meter.setLevel (1.0f);
    auto full = meter.render();
    EXPECT_TRUE (near (full.getPixelAt (5, 99), green, 40));
    EXPECT_TRUE (near (full.getPixelAt (5, 100 - 70), yellow, 30));   // the split at 0.707
    EXPECT_TRUE (near (full.getPixelAt (5, 0), red, 30));

    Meter half (TavikMeterComponent::vertical, 0, 0, 10, 100);
    half.setLevel (0.5f);
    auto image = half.render();
    EXPECT_EQ (image.getPixelAt (5, 49), black);
    EXPECT_NE (image.getPixelAt (5, 51), black);

    Meter silent (TavikMeterComponent::vertical, 0, 0, 10, 100);
    auto empty = silent.render();
    EXPECT_EQ (empty.getPixelAt (5, 99), black);
}

TEST (MeterComponent, SegmentSeparatorsAreBackground)
{
    Meter vertical (TavikMeterComponent::vertical, 48, 2, 17, 375);
    vertical.setLevel (1.0f);
    auto v = vertical.render();
    EXPECT_EQ (v.getPixelAt (8, 7 * 10), black);       // a separator every 375 div 48 = 7 rows
    EXPECT_NE (v.getPixelAt (8, 7 * 10 + 4), black);   // inside a segment
    EXPECT_EQ (v.getPixelAt (0, 200), black);          // border strips
    EXPECT_EQ (v.getPixelAt (16, 200), black);

    Meter horizontal (TavikMeterComponent::horizontal, 10, 2, 100, 15);
    horizontal.setLevel (1.0f);
    auto h = horizontal.render();
    EXPECT_EQ (h.getPixelAt (20, 7), black);
    EXPECT_NE (h.getPixelAt (25, 7), black);
    EXPECT_TRUE (near (h.getPixelAt (5, 7), green, 60));
    EXPECT_EQ (h.getPixelAt (25, 0), black);
}

TEST (MeterComponent, ZeroSizeDrawsNothingAndEverySizingRebuildsTheImage)
{
    Meter meter (TavikMeterComponent::vertical, 48, 2, 0, 375);
    EXPECT_FALSE (meter.getBarImage().isValid());
    meter.setLevel (1.0f);
    juce::Image target (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (target);
    meter.paint (g);   // no image, no area: nothing to draw, nothing to fail
    EXPECT_EQ (target.getPixelAt (1, 1), juce::Colour (0x00000000));

    meter.setMeterBounds (0, 0, 17, 0);
    EXPECT_FALSE (meter.getBarImage().isValid());

    meter.setMeterBounds (0, 0, 17, 375);
    const auto first = meter.getBarImage();
    ASSERT_TRUE (first.isValid());
    meter.setMeterBounds (0, 0, 17, 375);
    EXPECT_TRUE (meter.getBarImage().isValid());
    EXPECT_NE (meter.getBarImage(), first);
}

TEST (MeterComponent, RepaintsOnlyWhenTheShownLevelMoved)
{
    Meter meter (TavikMeterComponent::vertical, 0, 0, 10, 100);
    meter.timerCallback();   // the first tick takes the construction's pending repaint
    EXPECT_FALSE (meter.isRepaintPending());
    meter.setLevel (0.0f);
    EXPECT_FALSE (meter.isRepaintPending());
    meter.setLevel (0.3f);
    EXPECT_TRUE (meter.isRepaintPending());
    meter.timerCallback();
    EXPECT_FALSE (meter.isRepaintPending());
}

namespace
{
    // A meter that counts its paints; its timer is left to the meter.
    struct CountingMeter : TavikMeterComponent
    {
        CountingMeter() : TavikMeterComponent (vertical, 0, 0) {}
        void paint (juce::Graphics& g) override { ++paints; TavikMeterComponent::paint (g); }
        int paints = 0;
    };
}

TEST (MeterComponent, TicksOnlyWhileShownAndRepaintsOnlyWhenTheBarMoves)
{
    juce::Component window;
    window.setSize (40, 120);
    CountingMeter meter;
    EXPECT_FALSE (meter.isTimerRunning());   // on no window

    window.addAndMakeVisible (meter);
    meter.setMeterBounds (0, 0, 10, 100);
    EXPECT_FALSE (meter.isTimerRunning());   // the window is not on the screen

    window.addToDesktop (0);
    window.setVisible (true);
    EXPECT_TRUE (meter.isTimerRunning());

    window.setVisible (false);
    EXPECT_FALSE (meter.isTimerRunning());
    window.setVisible (true);
    EXPECT_TRUE (meter.isTimerRunning());
    meter.setVisible (false);
    EXPECT_FALSE (meter.isTimerRunning());
    meter.setVisible (true);
    EXPECT_TRUE (meter.isTimerRunning());

    // From here the test drives the ticks itself: a tick of the running timer between two
    // checks would move the bar on its own.
    meter.stopTimer();

    // Lets the window finish what it put on the screen, then paints what is pending.
    auto paintNow = [&]
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        if (auto* peer = window.getPeer())
            peer->performAnyPendingRepaintsNow();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    };
    // A busy display server may send the window's exposures late; each one repaints the whole
    // window. Wait until a quarter of a second passes with no paint (at most ten seconds).
    auto settle = [&]
    {
        const auto giveUp = juce::Time::getMillisecondCounter() + 10000;
        for (int quietRounds = 0; quietRounds < 2 && juce::Time::getMillisecondCounter() < giveUp;)
        {
            const int paintsBefore = meter.paints;
            paintNow();
            quietRounds = meter.paints == paintsBefore ? quietRounds + 1 : 0;
        }
    };
    meter.repaint();
    paintNow();
    settle();
    ASSERT_GT (meter.paints, 0);
    ASSERT_EQ (meter.getPaintedLength(), 0);

    // A peak below one row of the bar changes nothing that shows.
    const int before = meter.paints;
    meter.setLevel (0.004f);
    meter.timerCallback();
    paintNow();
    EXPECT_EQ (meter.paints, before);

    // A bar that moves is painted. Under load the window system sometimes paints the window
    // a second time some 20 ms after (the same content), so the count is a lower bound.
    meter.setLevel (0.5f);
    meter.timerCallback();
    paintNow();
    EXPECT_GE (meter.paints, before + 1);
    EXPECT_EQ (meter.getPaintedLength(), 50);

    window.removeChildComponent (&meter);
    EXPECT_FALSE (meter.isTimerRunning());
}
