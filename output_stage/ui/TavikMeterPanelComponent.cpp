/*
 * Adds to the shared panel a scale image, a mute toggle, its own look-and-feel and a start value
 * from the settings. attachToProcessor binds first and then moves the slider, whose handler
 * carries the stored figure into the gain. The toggle writes the gain bypass parameter in the same
 * set. The meter feed already starts in the constructor, and ticks before binding do nothing.
 */
#include "TavikMeterPanelComponent.h"

#include "AppServices.h"
#include "CParamSet.h"
#include "OutputStageArtwork.h"
#include "SettingsKeys.h"
#include "TavikMeterAudioProcessor.h"

namespace
{
    // The values follow the order of Layout's fields. With dontSendNotification, a gain changed
    // elsewhere moves this slider without its handler writing the figure back.
    const TavikMeterPanelBase::Layout wideLayout {
        280, 100, "Main Gain",
        juce::Slider::LinearHorizontal, -100.0, 4.0,
        juce::Slider::TextBoxRight, 50, 24,
        { 11, 65, 260, 20 },
        TavikMeterComponent::horizontal, 100, 1,
        { 22, 18, 240, 15 }, { 22, 35, 240, 15 },
        40, juce::dontSendNotification
    };
}

TavikMeterPanelComponent::TavikMeterPanelComponent()
    : TavikMeterPanelBase (wideLayout),
      scaleImage (OutputStageArtwork::meterScale)
{
    const auto off = OutputStageArtwork::muteButton (false);
    const auto on = OutputStageArtwork::muteButton (true);
    // An ImageButton shows its down image while toggled on, so the "on" artwork goes there and the
    // "off" artwork serves both normal and over.
    muteButton.setImages (false, true, true,
                          off, 1.0f, {},
                          off, 1.0f, {},
                          on, 1.0f, {});
    muteButton.setClickingTogglesState (true);
    // The toggle starts on without a notification, so building the panel does not write the bypass
    // parameter.
    muteButton.setToggleState (true, juce::dontSendNotification);
    muteButton.setTooltip ("On/Off Mutes audio");
    muteButton.addListener (this);
    addAndMakeVisible (muteButton);

    setLookAndFeel (&lookAndFeel);
    // The base constructor's setSize reached only the base version of resized, so the mute button
    // is placed by this call.
    resized();
    startMeterFeed();
}

TavikMeterPanelComponent::~TavikMeterPanelComponent()
{
    muteButton.removeListener (this);
    // The slider belongs to the base class and outlives the lookAndFeel member, so the look is
    // detached before that member is destroyed.
    setLookAndFeel (nullptr);
}

void TavikMeterPanelComponent::attachToProcessor (TavikMeterAudioProcessorEditor* newEditor,
                                                  TavikMeterAudioProcessor* newProcessor, CParamSet* set)
{
    bind (newEditor, newProcessor, set);

    // Without services the slider is set to 0, the top of its range.
    int stored = 0;
    if (auto* services = AppServices::get())
        stored = (int) services->getSetting (SettingsKeys::maingain, 0);
    slider.setValue (stored, juce::sendNotificationAsync);
}

void TavikMeterPanelComponent::paint (juce::Graphics& g)
{
    scaleImage.draw (g, { 14, 14, 255, 40 });
}

void TavikMeterPanelComponent::resized()
{
    TavikMeterPanelBase::resized();
    // Out of the mouse's reach: the mute toggle is kept for its state, not shown.
    muteButton.setBounds (-1425, 366, 36, 36);
}

void TavikMeterPanelComponent::buttonClicked (juce::Button* button)
{
    if (button != &muteButton || paramSet == nullptr || paramSet->at (MeterPosition::gainBypass) == nullptr)
        return;

    // The parameter is the inverse of the toggle: on writes 0, off writes 1.
    paramSet->at (MeterPosition::gainBypass)->setValue (muteButton.getToggleState() ? 0 : 1);
}
