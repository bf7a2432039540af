#pragma once

#include "CTavikProcessorEditor.h"

#include <memory>

class CParamSet;
class TavikMeterAudioProcessor;
class TavikMeterPanelBase;
class TavikMeterPanelComponent;
class TavikMeterPanelComponent1;
class TavikMeterPanelComponent2;

// The output stage's editor: the volume control and level display. It shows one of three
// panels, chosen by layout number (Layout). Every setViewMode builds a fresh panel.
class TavikMeterAudioProcessorEditor : public CTavikProcessorEditor
{
public:
    // The layout numbers setViewMode takes.
    struct Layout
    {
        static constexpr int wide = 0;    // the wide panel
        static constexpr int tall = 1;    // the tall panel
        static constexpr int strip = 3;   // the narrow strip the application shows
    };

    explicit TavikMeterAudioProcessorEditor (TavikMeterAudioProcessor& processor);
    ~TavikMeterAudioProcessorEditor() override;

    // Replaces the panel by the one of layout (a Layout number) and returns 1; any other
    // layout leaves the editor empty, keeps the layout number and returns 0.
    int setViewMode (int layout) override;

    void paint (juce::Graphics&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    int getViewMode() const noexcept { return viewMode; }
    // The panel shown, whichever layout it is; null when none.
    TavikMeterPanelBase* getPanel() const noexcept;

    CParamSet* paramSet = nullptr;   // the processor's own set, not owned

private:
    TavikMeterAudioProcessor& meterProcessor;
    int viewMode = 0;
    std::unique_ptr<TavikMeterPanelComponent> standardPanel;
    std::unique_ptr<TavikMeterPanelComponent2> tallPanel;
    std::unique_ptr<TavikMeterPanelComponent1> narrowPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikMeterAudioProcessorEditor)
};
