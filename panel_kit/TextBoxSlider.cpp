/*
 * Keeps a number and the text of a label in step while the user drags, scrolls or types. Mouse
 * gestures and typed text both end in setValue, which passes the number through constrain and
 * returns early when nothing changes. A drag also keeps an unsnapped position in dragValue, so
 * that small moves add up across events. The editor callbacks first close the text editor and then
 * let applyEditedText read the label's text. Change messages come from the gesture and editor
 * handlers, not from setValue.
 */
#include "TextBoxSlider.h"

#include <cmath>

namespace
{
    // A drag of this many pixels in one event counts as the largest move.
    constexpr int maxDragPixels = 66;
    // At 66 pixels the curve in mouseDrag is 66 * 66 - 2 = 4354, and 4354 / 8712 is just under
    // half of the range for one event.
    constexpr double dragScale = 1.0 / (2.0 * maxDragPixels * maxDragPixels);
}

TextBoxSlider::TextBoxSlider (const juce::String& componentName)
    : juce::Label (componentName, "0")
{
    setRepaintsOnMouseActivity (true);
    setEnabled (true);
}

TextBoxSlider::~TextBoxSlider() = default;

int TextBoxSlider::decimalPlacesForInterval (double step)
{
    // The step's decimals: 1 and 5 give 0, 0.1 gives 1, 0.25 gives 2, 10 gives -1 (below 1
    // an integer is shown). Steps below 1e-7 show seven decimals, huge ones integers.
    if (! std::isfinite (step) || step == 0.0)
        return 7;
    // Counts the step in units of 1e-7, so its decimals can be read off the trailing zeros: 0.25
    // becomes 2500000, and stripping five zeros leaves 7 - 5 = 2 places.
    const double scaled = std::abs (step) * 1.0e7;
    // Checked before rounding, because a larger number might not fit a long long.
    if (scaled >= 1.0e18)
        return 0;
    auto n = (long long) std::llround (scaled);
    // Zero has to leave here: 0 % 10 is 0, so the loop below would never end.
    if (n == 0 || n % 10 != 0)
        return 7;
    int places = 7;
    while (n % 10 == 0)
    {
        n /= 10;
        --places;
    }
    return places;
}

double TextBoxSlider::constrain (double x) const noexcept
{
    // Tested first, so an empty or inverted range yields the minimum for whatever x is.
    if (x <= minimum || minimum >= maximum)
        return minimum;
    if (x >= maximum)
        return maximum;
    if (interval <= 0.0)
        return x;
    // Steps are counted from the minimum, not from zero, and halves go up: with minimum 1 and
    // interval 5, 8 gives 1 + 5 * floor (1.9) = 6.
    return minimum + interval * std::floor ((x - minimum) / interval + 0.5);
}

juce::String TextBoxSlider::textForValue (double v) const
{
    if (numDecimalPlaces < 1)
        return juce::String (juce::roundToInt (v));
    return juce::String (v, numDecimalPlaces);
}

double TextBoxSlider::textToValue (const juce::String& text)
{
    const auto trimmed = text.trimStart();
    // Reading stops at the first other character, so "12.5 dB" gives 12.5 and "1,5" gives 1; text
    // without a leading number gives 0.
    return trimmed.initialSectionContainingOnly ("0123456789.-").getDoubleValue();
}

void TextBoxSlider::setNumDecimalPlaces (int places)
{
    numDecimalPlaces = places;
    refreshText();
}

void TextBoxSlider::refreshText()
{
    setText (textForValue (value), juce::dontSendNotification);
}

void TextBoxSlider::setRange (double newMinimum, double newMaximum, double newInterval)
{
    minimum = newMinimum;
    maximum = newMaximum;
    interval = newInterval;
    numDecimalPlaces = decimalPlacesForInterval (newInterval);

    // constrain reads the members, so the new limits must be stored before this call.
    const double constrained = constrain (value);
    if (constrained != value)
    {
        hideEditor (true);
        value = constrained;
        repaint();
    }
    // Needed even when the value stays, since the number of decimals may have changed.
    refreshText();
}

void TextBoxSlider::setValue (double newValue, bool updateText, bool synchronous)
{
    const double constrained = constrain (newValue);
    if (constrained == value)
        return;

    hideEditor (true);
    value = constrained;
    // This notification reaches the Label's own listeners, not the change listeners.
    if (updateText)
        setText (textForValue (value), synchronous ? juce::sendNotificationSync : juce::sendNotificationAsync);
    repaint();
}

bool TextBoxSlider::acceptsGestures() const
{
    return isEnabled() && maximum > minimum;
}

bool TextBoxSlider::hasFocusWithin() const
{
    // True counts child components too, so an open text editor with the focus is included.
    return hasKeyboardFocus (true);
}

void TextBoxSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! acceptsGestures())
        return;

    hideEditor (true);
    lastMouseY = e.y;

    if (! e.mods.isAltDown())
    {
        dragValue = value;
        return;
    }

    // Forces the text to be rewritten even when the default equals the old value.
    value = 0.1;
    setValue (defaultValue, true, false);
    dragValue = value;
    repaint();
}

void TextBoxSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! acceptsGestures())
        return;

    const int dy = e.y - lastMouseY;
    const int c = juce::jlimit (-maxDragPixels, maxDragPixels, dy);
    const double step = e.mods.isShiftDown() ? interval * 10.0 : interval;

    if (c != 0)
    {
        const int curve = c * c - 2;
        // The quadratic part makes fast drags travel further; half a step is added so slow ones
        // still move. With range 0 to 127 and step 1, 10 pixels give 98 / 8712 * 127 + 0.5, about
        // 1.93, and a single pixel gives 0.5.
        double d = (curve > 0 ? curve * dragScale : 0.0) * (maximum - minimum) + step * 0.5;
        if (dy < 0)
            d = -d;
        dragValue -= d;
    }

    // Clamping the running position stops overshoot from piling up, so a drag that turns back at a
    // limit takes effect at once.
    dragValue = dragValue < minimum ? minimum : std::min (dragValue, maximum);
    setValue (dragValue, true, false);
    // The next event measures from here, so the distance reflects the speed of the drag and not
    // its total length.
    lastMouseY = e.y;
    sendChangeMessage();
}

// Replaces Label's handler, which can open the editor on a single click.
void TextBoxSlider::mouseUp (const juce::MouseEvent&) {}

void TextBoxSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    showEditor();
}

void TextBoxSlider::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (! acceptsGestures() || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;

    const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    if (delta == 0.0f)
        return;

    hideEditor (false);
    // The reverse of dragging: here Shift selects the fine step, and the plain wheel moves ten
    // steps.
    const double step = juce::ModifierKeys::currentModifiers.isShiftDown() ? interval : interval * 10.0;
    setValue (value + (delta > 0.0f ? step : -step), true, true);
}

void TextBoxSlider::applyEditedText (bool force, bool refresh)
{
    // Read before setValue, which may close the editor and so change where the focus is.
    const bool focused = hasFocusWithin();
    if (force || ! focused)
        setValue (textToValue (getText()), true, true);

    if (force || refresh)
    {
        if (focused)
            grabKeyboardFocus();
        refreshText();
    }
}

void TextBoxSlider::textEditorTextChanged (juce::TextEditor&)
{
    if (! hasFocusWithin())
        setValue (textToValue (getText()), true, true);
}

void TextBoxSlider::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // False keeps what was typed: it moves into the label, where applyEditedText reads it through
    // getText.
    hideEditor (false);
    applyEditedText (true, false);
    sendChangeMessage();
}

void TextBoxSlider::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    // True discards what was typed, so the label's earlier text is what gets read next.
    hideEditor (true);
    applyEditedText (false, true);
    sendChangeMessage();
}

void TextBoxSlider::textEditorFocusLost (juce::TextEditor&)
{
    hideEditor (false);
    applyEditedText (false, true);
    sendChangeMessage();
}
