/*
 * Supplies the tall panel's layout and paints its artwork behind the slider and meters, which are
 * child components and so draw afterwards. Value and level handling stay in the base class.
 */
#include "TavikMeterPanelComponent2.h"

#include "OutputStageArtwork.h"
#include "PanelFonts.h"

namespace
{
    // Skew 1 keeps the slider linear, so mid-travel is -72. A meter level of 0.5 fills 50 of 100
    // segments, which is 244 of the 488 rows.
    const TavikMeterPanelBase::Layout tallLayout {
        198, 505, "Main Gain",
        juce::Slider::LinearVertical, -144.0, 1.0,
        juce::Slider::NoTextBox, 0, 0,
        { 32, 8, 24, 496 },
        TavikMeterComponent::vertical, 100, 1,
        { 104, 8, 24, 488 }, { 164, 8, 24, 488 },
        24, juce::sendNotificationAsync
    };
}

TavikMeterPanelComponent2::TavikMeterPanelComponent2()
    : TavikMeterPanelBase (tallLayout),
      backgroundImage (OutputStageArtwork::tallBackground)
{
}

void TavikMeterPanelComponent2::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont (PanelFonts::font ("Myriad Pro", 15.0f));
    g.drawText ("LF", 12, 398, 60, 30, juce::Justification::centred);
    // The 660 x 1683 artwork fits this area at a scale of 0.3, giving 198 x 504.9.
    backgroundImage.draw (g, { 0, 0, 198, 505 });
}
