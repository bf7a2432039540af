/*
 * Supplies the narrow panel's layout and leaves all behaviour to the base class; the meter feed
 * starts only when the owner calls startMeterFeed.
 */
#include "TavikMeterPanelComponent1.h"

namespace
{
    // Skew 4 makes mid-travel 0.5^(1/4) = 0.84 of the range, about -16 on this -100 to 0 slider.
    const TavikMeterPanelBase::Layout narrowLayout {
        90, 520, "Main Volume",
        juce::Slider::LinearVertical, -100.0, 4.0,
        juce::Slider::TextBoxAbove, 50, 26,
        { 0, 4, 40, 380 },
        TavikMeterComponent::vertical, 48, 2,
        { 47, 4, 17, 375 }, { 72, 4, 17, 375 },
        32, juce::sendNotificationAsync
    };
}

TavikMeterPanelComponent1::TavikMeterPanelComponent1()
    : TavikMeterPanelBase (narrowLayout)
{
}
