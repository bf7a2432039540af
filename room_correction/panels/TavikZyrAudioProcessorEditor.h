#pragma once

#include "CTavikProcessorEditor.h"

#include <memory>

class CParamSet;
class TavikZyrAudioProcessor;
class TavikZyrPanelComponent;
class TavikZyrPanelComponent2;

// The room-correction editor: the compact panel for any nonzero view mode, the wide panel
// for view mode 0. Every setViewMode builds and binds a fresh panel.
class TavikZyrAudioProcessorEditor : public CTavikProcessorEditor
{
public:
    struct ViewMode
    {
        static constexpr int wide = 0;
        static constexpr int compact = 1;   // the one the application shows
    };

    explicit TavikZyrAudioProcessorEditor (TavikZyrAudioProcessor* processor);
    ~TavikZyrAudioProcessorEditor() override;

    // Replaces the panel, sizes the editor to it (340 x 340 compact, 450 x 140 wide) and
    // returns 1.
    int setViewMode (int mode) override;

    void paint (juce::Graphics&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    int getViewMode() const noexcept                        { return viewMode; }
    TavikZyrAudioProcessor* getZyrProcessor() const noexcept { return zyrProcessor; }
    TavikZyrPanelComponent* getWidePanel() const noexcept    { return widePanel.get(); }
    TavikZyrPanelComponent2* getCompactPanel() const noexcept { return compactPanel.get(); }

    CParamSet* paramSet = nullptr;                  // the processor's set, not owned
    juce::Component* mainComponent = nullptr;       // set by the window that shows the editor; not owned

private:
    TavikZyrAudioProcessor* zyrProcessor;
    int viewMode = 0;
    std::unique_ptr<TavikZyrPanelComponent> widePanel;
    std::unique_ptr<TavikZyrPanelComponent2> compactPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikZyrAudioProcessorEditor)
};
