#pragma once

#include "CTavikProcessorEditor.h"

#include <functional>
#include <memory>

class CParamSet;
class TavikEQ_2_LookAndFeel;
class WexaMEQAudioProcessor;
class WexaMEQPanelComponent;

// The equaliser's editor: the equaliser panel and the user's preset handling - the preset
// popup menu, "Save Preset As...", "Load Preset From File" and the menu-slot store. Every
// dialog, alert and menu goes through the application's Dialogs and answers asynchronously.
class WexaMEQAudioProcessorEditor : public CTavikProcessorEditor
{
public:
    explicit WexaMEQAudioProcessorEditor (WexaMEQAudioProcessor& processor);
    ~WexaMEQAudioProcessorEditor() override;

    WexaMEQAudioProcessor& getProcessor() const noexcept { return processor; }

    void showPresetMenu();
    void savePresetAs();

    // Asks for a preset file and reads it into the live settings and into preset slot;
    // onDone hears whether a file was loaded.
    void loadPresetFromFile (int slot, std::function<void (bool loaded)> onDone = {});

    // As loadPresetFromFile, and after a successful load also stores the live settings as
    // the slot's menu-slot file, so that the slot keeps them at the next start.
    void loadPresetIntoMenuSlot (int slot, std::function<void (bool loaded)> onDone = {});

    WexaMEQPanelComponent& getPanel() const noexcept { return *panel; }

    int setViewMode (int mode) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void runMenuResult (int result);

    WexaMEQAudioProcessor& processor;
    CParamSet* parameterSet;
    std::unique_ptr<TavikEQ_2_LookAndFeel> lookAndFeel;   // the preset menu's
    std::unique_ptr<WexaMEQPanelComponent> panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WexaMEQAudioProcessorEditor)
};
