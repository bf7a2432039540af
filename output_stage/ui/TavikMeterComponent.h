#pragma once

#include "ShowingTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One bar of a level meter: shows a level between 0 and 1 as a bar (optionally cut into
// segments) coloured green to yellow to red. A new peak shows at once and is held for four
// ticks of the meter's 60 ms timer; then the bar falls back exponentially towards the
// latest reading. The owner feeds readings with setLevel as often as it likes and gives
// the meter its size with setMeterBounds; the bar is rendered once per size into an image,
// so a repaint copies part of it. The timer runs only while the meter shows, and a tick
// repaints only when the bar's filled length changed since the last paint.
//
// Message thread only.
class TavikMeterComponent : public juce::Component,
                            public juce::Timer
{
public:
    enum Orientation
    {
        vertical = 0,     // fills bottom-up
        horizontal = 1    // fills left to right
    };

    static constexpr int timerPeriodMs = 60;

    // numSegments 0 gives a continuous bar.
    TavikMeterComponent (int orientation, int numSegments, int separatorThickness);
    ~TavikMeterComponent() override;

    // Places the meter and renders the bar image for its new size (also for the same size).
    void setMeterBounds (int x, int y, int width, int height);

    // One reading as a linear amplitude; clamped to 0..1. Never repaints by itself.
    void setLevel (float linear);

    // A linear reading x is shown as x^(1 / exponent); the output-stage panels use 3, which
    // shows 10^(dB / 60) of the bar.
    void setScaleExponent (float exponent) noexcept { scaleExponent = exponent; }

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    float getLevel() const noexcept        { return level; }
    float getTargetLevel() const noexcept  { return targetLevel; }
    int getHoldCounter() const noexcept    { return holdCounter; }
    bool isRepaintPending() const noexcept { return needsRepaint; }
    int getPaintedLength() const noexcept  { return paintedLength; }
    const juce::Image& getBarImage() const noexcept { return barImage; }

    // Rows (vertical) or columns (horizontal) of the bar that a level fills.
    int filledLength (float shownLevel) const noexcept;

private:
    void renderBarImage (int w, int h);

    bool needsRepaint = true;
    int paintedLength = -1;   // the filled length of the last paint
    juce::Image barImage;
    float level = 0.0f;
    float scaleExponent = 1.0f;
    float colourSplit = 0.707f;
    int orientation;
    int numSegments;
    int separatorThickness;
    int inset = 0;
    juce::Colour lowColour { 0xFF008000 };
    juce::Colour midColour { 0xFFFFFF00 };
    juce::Colour highColour { 0xFFFF0000 };
    juce::Colour backgroundColour { 0xFF000000 };
    float decayFactor = 0.907f;
    float targetLevel = 0.0f;
    int holdTicks = 4;
    int holdCounter = 0;
    ShowingTimer showingTimer { *this, *this, timerPeriodMs };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikMeterComponent)
};
