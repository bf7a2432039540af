#pragma once

#include "FittedImage.h"
#include "TavikLookAndFeelMeter.h"
#include "TavikMeterPanelBase.h"

// The wide volume panel: a horizontal "Main Gain" slider that starts from the stored
// "maingain", two horizontal meters over a dB scale, and a mute toggle.
class TavikMeterPanelComponent : public TavikMeterPanelBase,
                                 public juce::Button::Listener
{
public:
    TavikMeterPanelComponent();
    ~TavikMeterPanelComponent() override;

    // Binds the panel and moves the slider to the stored "maingain" (as a whole number),
    // so that the slider handler then writes that figure into "Gain".
    void attachToProcessor (TavikMeterAudioProcessorEditor* editor, TavikMeterAudioProcessor* processor, CParamSet* set);

    juce::ImageButton& getMuteButton() noexcept { return muteButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    FittedImage scaleImage;
    juce::ImageButton muteButton;
    TavikLookAndFeelMeter lookAndFeel;   // the slider's value box takes its label font

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikMeterPanelComponent)
};
