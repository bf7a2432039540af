#pragma once

#include "ShowingTimer.h"
#include "TavikMeterComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CParamSet;
class TavikMeterAudioProcessor;
class TavikMeterAudioProcessorEditor;

// What the three volume panels share: a slider bound to the output stage's "Gain" (the
// application keeps the setting "maingain" after it), and two meters (channel 0 and 1) fed from the processor's levels on
// the panel's timer. The panels differ only in layout and extras.
//
// Message thread only.
class TavikMeterPanelBase : public juce::Component,
                            public juce::Timer,
                            public juce::Value::Listener,
                            public juce::Slider::Listener
{
public:
    struct Layout
    {
        int width, height;
        const char* tooltip;
        juce::Slider::SliderStyle style;
        double minimum;
        double skew;
        juce::Slider::TextEntryBoxPosition textBox;
        int textBoxWidth, textBoxHeight;
        juce::Rectangle<int> sliderBounds;
        int meterOrientation, meterSegments, meterSeparator;
        juce::Rectangle<int> leftMeterBounds, rightMeterBounds;
        int timerPeriodMs;
        juce::NotificationType followGain;   // how the slider follows "Gain" changed elsewhere
    };

    explicit TavikMeterPanelBase (const Layout& layout);
    ~TavikMeterPanelBase() override;

    // Keeps the three pointers (none owned) and starts following "Gain" (position 0 of set).
    void bind (TavikMeterAudioProcessorEditor* editor, TavikMeterAudioProcessor* processor, CParamSet* set);

    // Feeds the meters at the panel's period from now on, while the panel shows.
    void startMeterFeed() { feedTimer.setWanted (true); }

    juce::Slider& getSlider() noexcept                { return slider; }
    TavikMeterComponent& getMeterLeft() noexcept      { return meterLeft; }
    TavikMeterComponent& getMeterRight() noexcept     { return meterRight; }
    const Layout& getLayout() const noexcept          { return layout; }

    void sliderValueChanged (juce::Slider*) override;
    void valueChanged (juce::Value&) override;
    void timerCallback() override;
    void resized() override;

protected:
    const Layout layout;
    TavikMeterAudioProcessorEditor* editor = nullptr;
    TavikMeterAudioProcessor* processor = nullptr;
    CParamSet* paramSet = nullptr;
    juce::Value gainValue;   // refers to "Gain"; its listener ends with the panel
    juce::Slider slider;
    TavikMeterComponent meterLeft, meterRight;
    ShowingTimer feedTimer { *this, *this, layout.timerPeriodMs };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikMeterPanelBase)
};
