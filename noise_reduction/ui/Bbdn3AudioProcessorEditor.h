#pragma once

#include "ShowingTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class Bbdn3AudioProcessor;
class BBDNParamSet;
class BBDNPanelComponent;

// While any instance exists, one tooltip window serves every noise-reduction editor. An
// editor holds one only while it shows: the window's timer looks at the mouse several times
// a second.
class ReferenceCountedTooltipWindow : public juce::ReferenceCountedObject
{
public:
    ReferenceCountedTooltipWindow();
    ~ReferenceCountedTooltipWindow() override;

    static juce::TooltipWindow* getSharedWindow() noexcept { return sharedWindow; }

private:
    static std::atomic<int> instances;
    static juce::TooltipWindow* sharedWindow;

    JUCE_DECLARE_NON_COPYABLE (ReferenceCountedTooltipWindow)
};

// The noise reduction's editor: the audio-conditioner panel on black, bound to the
// processor's settings model, and the two operations that apply and remember a preset
// level and a preset mode.
class Bbdn3AudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int editorWidth = 1024;
    static constexpr int editorHeight = 620;

    explicit Bbdn3AudioProcessorEditor (Bbdn3AudioProcessor& owner);
    ~Bbdn3AudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

    // Applies `level` of the current mode (unless it is current) and stores it as "nrpreset".
    void setPresetLevel (BBDNParamSet* settings, int level);

    // Makes `mode` (0 to 2) current and applies its entry at the current level; stores
    // "nrmode" in every case.
    void setPresetModeGroup (BBDNParamSet* settings, int mode);

    // The narrow layout of the compact view: 640 x 724.
    void showCompactLayout();

    BBDNParamSet* getParamSet() const noexcept { return paramSet; }
    Bbdn3AudioProcessor& getProcessor() const noexcept { return processor; }
    BBDNPanelComponent& getPanel() const noexcept { return *panel; }

    // The application's main content component, set by the compact view when it shows
    // this editor; not owned.
    juce::Component* mainComponent = nullptr;

private:
    Bbdn3AudioProcessor& processor;
    BBDNParamSet* paramSet = nullptr;
    std::unique_ptr<BBDNPanelComponent> panel;
    std::unique_ptr<ReferenceCountedTooltipWindow> tooltipWindow;   // while the editor shows
    std::unique_ptr<WhileShowing> tooltipWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Bbdn3AudioProcessorEditor)
};
