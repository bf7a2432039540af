#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A one-line numeric field that works like a slider: drag up or down to change the number,
// Alt-click to restore the default, turn the wheel to step it, double-click to type it.
// It keeps its own value, range and step and knows nothing of what it edits: the owner
// copies values in with setValue (which never notifies) and hears the user's changes as
// change messages, then reads getValue.
class TextBoxSlider : public juce::Label,
                      public juce::ChangeBroadcaster
{
public:
    explicit TextBoxSlider (const juce::String& componentName = {});
    ~TextBoxSlider() override;

    // Stores the range and step, derives the decimals shown from the step, re-clamps the
    // value and rewrites the text, without notification.
    void setRange (double newMinimum, double newMaximum, double newInterval);

    // Clamps and snaps newValue; when that changes the value, closes the text editor,
    // stores it and (with updateText) rewrites the text. Sends no change message.
    void setValue (double newValue, bool updateText, bool synchronous);
    double getValue() const noexcept { return value; }

    // Store the step or the default only: nothing else is recomputed.
    void setInterval (double newInterval) noexcept { interval = newInterval; }
    void setDefaultValue (double newDefault) noexcept { defaultValue = newDefault; }
    void setNumDecimalPlaces (int places);

    double getMinimum() const noexcept { return minimum; }
    double getMaximum() const noexcept { return maximum; }
    double getInterval() const noexcept { return interval; }
    double getDefaultValue() const noexcept { return defaultValue; }
    int getNumDecimalPlaces() const noexcept { return numDecimalPlaces; }

    // The clamp-and-snap rule, the text of a value and the reading of typed text.
    double constrain (double proposed) const noexcept;
    juce::String textForValue (double v) const;
    static double textToValue (const juce::String& text);
    static int decimalPlacesForInterval (double interval);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

protected:
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

private:
    bool acceptsGestures() const;
    bool hasFocusWithin() const;
    void applyEditedText (bool force, bool refresh);
    void refreshText();

    double value = 0.0;
    double minimum = 0.0;
    double maximum = 127.0;
    double interval = 1.0;
    double defaultValue = 0.0;
    double dragValue = 0.0;
    int numDecimalPlaces = 0;
    int lastMouseY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextBoxSlider)
};
