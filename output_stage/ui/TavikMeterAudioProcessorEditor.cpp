/*
 * Swaps the output stage's volume panels: each setViewMode call destroys the current panel and,
 * for a known layout, builds a new one, binds it to the processor and its parameter set, and
 * resizes the editor. At most one of the three panel pointers is set at a time, which is why
 * getPanel can return the first it finds. The editor owns the panels, while they hold plain
 * pointers back to it.
 */
#include "TavikMeterAudioProcessorEditor.h"

#include "TavikMeterAudioProcessor.h"
#include "TavikMeterPanelComponent.h"
#include "TavikMeterPanelComponent1.h"
#include "TavikMeterPanelComponent2.h"

TavikMeterAudioProcessorEditor::TavikMeterAudioProcessorEditor (TavikMeterAudioProcessor& owner)
    : CTavikProcessorEditor (owner),
      paramSet (owner.getParameterSet()),
      meterProcessor (owner)
{
    setSize (390, 100);
}

// The panels hold a plain pointer to this editor, so they are destroyed while it is still whole.
TavikMeterAudioProcessorEditor::~TavikMeterAudioProcessorEditor()
{
    standardPanel.reset();
    tallPanel.reset();
    narrowPanel.reset();
}

TavikMeterPanelBase* TavikMeterAudioProcessorEditor::getPanel() const noexcept
{
    if (narrowPanel != nullptr) return narrowPanel.get();
    if (tallPanel != nullptr)   return tallPanel.get();
    return standardPanel.get();
}

int TavikMeterAudioProcessorEditor::setViewMode (int layout)
{
    standardPanel.reset();
    tallPanel.reset();
    narrowPanel.reset();

    // A missing or empty set gives 0.0, the top of the slider's range; the size is checked because
    // the gain is read by position.
    auto gainNow = [this] {
        return paramSet != nullptr && paramSet->size() > 0 ? (double) paramSet->at (MeterPosition::gain)->getValue() : 0.0;
    };

    switch (layout)
    {
        case Layout::strip:
            viewMode = Layout::strip;
            narrowPanel = std::make_unique<TavikMeterPanelComponent1>();
            narrowPanel->startMeterFeed();
            addAndMakeVisible (*narrowPanel);
            narrowPanel->bind (this, &meterProcessor, paramSet);
            // bind makes the slider follow later gain changes but does not move it, so the current
            // figure is set here. If that moves the slider, its handler runs later and writes the
            // figure back into the bound gain.
            narrowPanel->getSlider().setValue (gainNow(), juce::sendNotificationAsync);
            setSize (198, 505);
            return 1;

        case Layout::tall:
            viewMode = Layout::tall;
            tallPanel = std::make_unique<TavikMeterPanelComponent2>();
            tallPanel->startMeterFeed();
            addAndMakeVisible (*tallPanel);
            tallPanel->bind (this, &meterProcessor, paramSet);
            setSize (198, 505);
            return 1;

        case Layout::wide:
            viewMode = Layout::wide;
            // The wide panel starts its meter feed in its own constructor and takes its first
            // slider value from the stored setting, so neither is done here.
            standardPanel = std::make_unique<TavikMeterPanelComponent>();
            addAndMakeVisible (*standardPanel);
            standardPanel->attachToProcessor (this, &meterProcessor, paramSet);
            setSize (390, 110);
            return 1;

        default:
            return 0;
    }
}
