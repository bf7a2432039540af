/*
 * Couples a slider to the gain parameter in both directions and passes the processor's levels to
 * two meters. A slider move goes through sliderValueChanged into gainValue, which shares its
 * source with the parameter; a change made elsewhere comes back through valueChanged. Until bind
 * has been called, slider moves are ignored and timer ticks feed nothing. Sizes, ranges and timing
 * come from the Layout given by the derived panel.
 */
#include "TavikMeterPanelBase.h"

#include "CParamSet.h"
#include "TavikMeterAudioProcessor.h"

namespace
{
    constexpr float meterDisplayExponent = 3.0f;
}

TavikMeterPanelBase::TavikMeterPanelBase (const Layout& l)
    : layout (l),
      meterLeft (l.meterOrientation, l.meterSegments, l.meterSeparator),
      meterRight (l.meterOrientation, l.meterSegments, l.meterSeparator)
{
    slider.setSliderStyle (layout.style);
    slider.setTextBoxStyle (layout.textBox, false, layout.textBoxWidth, layout.textBoxHeight);
    slider.setRange (layout.minimum, 0.0, 1.0);
    slider.setSkewFactor (layout.skew);
    slider.setTooltip (layout.tooltip);
    slider.addListener (this);
    addAndMakeVisible (slider);

    meterLeft.setScaleExponent (meterDisplayExponent);
    meterRight.setScaleExponent (meterDisplayExponent);
    addAndMakeVisible (meterLeft);
    addAndMakeVisible (meterRight);

    // This calls resized, but during this constructor a derived override is not reached; a panel
    // with its own resized must call it again.
    setSize (layout.width, layout.height);
}

TavikMeterPanelBase::~TavikMeterPanelBase()
{
    stopTimer();
    gainValue.removeListener (this);
    slider.removeListener (this);
}

void TavikMeterPanelBase::bind (TavikMeterAudioProcessorEditor* newEditor, TavikMeterAudioProcessor* newProcessor, CParamSet* set)
{
    editor = newEditor;
    processor = newProcessor;
    paramSet = set;

    if (paramSet != nullptr && paramSet->at (MeterPosition::gain) != nullptr)
    {
        // From here on, writing gainValue writes the parameter. The listener is added after the
        // switch of source, so binding itself does not move the slider.
        gainValue.referTo (paramSet->at (MeterPosition::gain)->getValueObject());
        gainValue.addListener (this);
    }
}

void TavikMeterPanelBase::sliderValueChanged (juce::Slider* changed)
{
    if (changed != &slider || paramSet == nullptr)
        return;

    gainValue = slider.getValue();
}

void TavikMeterPanelBase::valueChanged (juce::Value& changed)
{
    if (changed.refersToSameSourceAs (gainValue))
        slider.setValue ((double) changed.getValue(), layout.followGain);
}

void TavikMeterPanelBase::timerCallback()
{
    if (processor == nullptr || processor->getNumLevels() < 2)
        return;

    // The layouts feed every 24 to 40 ms, faster than the meters' 60 ms ticks, so several readings
    // may arrive per tick; setLevel keeps the highest of them visible.
    meterLeft.setLevel (processor->getLinearLevel (0));
    meterRight.setLevel (processor->getLinearLevel (1));
}

void TavikMeterPanelBase::resized()
{
    slider.setBounds (layout.sliderBounds);
    const auto& l = layout.leftMeterBounds;
    const auto& r = layout.rightMeterBounds;
    // setMeterBounds is used instead of setBounds because it also renders the bar image for the
    // new size.
    meterLeft.setMeterBounds (l.getX(), l.getY(), l.getWidth(), l.getHeight());
    meterRight.setMeterBounds (r.getX(), r.getY(), r.getWidth(), r.getHeight());
}
