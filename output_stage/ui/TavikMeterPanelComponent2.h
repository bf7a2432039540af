#pragma once

#include "FittedImage.h"
#include "TavikMeterPanelBase.h"

// The tall volume panel: a linear "Main Gain" slider reaching down to -144, two fine
// segmented meters and background artwork.
class TavikMeterPanelComponent2 : public TavikMeterPanelBase,
                                  public juce::Button::Listener
{
public:
    TavikMeterPanelComponent2();

    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override {}

private:
    FittedImage backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikMeterPanelComponent2)
};
