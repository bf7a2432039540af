#pragma once

#include "CommandIds.h"
#include "PairingConfirmRule.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class DovrCommandTreeComponent;
class PanelHost;

// The compact main view, 1024 x 480 on black: the command list, the output-volume strip and
// one main panel at a time (equaliser, audio conditioner, settings view, room correction or
// pairing). Its state is the panel shown (CompactPanel numbers), which the main window
// stores as "panelid". The module panels live in the graph document; the view shows them
// without owning them. Only the settings view and the pairing panel are made on entry and
// deleted on leaving. Message thread only.
class Lumo2MainComponent : public juce::Component,
                           public juce::Button::Listener
{
public:
    // Shows the equaliser panel and the volume strip, and builds the command list. The main
    // content that holds the view is its host, and must outlive it.
    explicit Lumo2MainComponent (PanelHost& owner);
    ~Lumo2MainComponent() override;

    // Shows the settings view; when it is shown and force is false, goes back to the
    // equaliser panel.
    void showSettings (bool force);
    void showEqualizerPanel();
    void showConditionerPanel();

    // Shows a module panel of the graph document (not owned) as the given state; the
    // component shown so far is hidden when the state changes.
    void showPanelComponent (int state, juce::Component* panel);

    // Shows a new pairing panel (owned by the panel viewport) and marks its row; leaving it
    // returns to the equaliser panel and marks the row that was marked before.
    void showPairingPanel();
    void leavePairingPanel();

    // Re-applies translated texts to the settings view.
    void refreshSettingsViewTexts();

    int getState() const noexcept { return state; }

    DovrCommandTreeComponent& getCommandList() const noexcept { return *commandList; }
    juce::Viewport& getPanelViewport() const noexcept { return *panelViewport; }
    juce::Viewport& getVolumeViewport() const noexcept { return *volumeViewport; }
    juce::Viewport& getCommandViewport() const noexcept { return *commandViewport; }
    juce::ImageButton& getSettingsButton() const noexcept { return *settingsButton; }
    juce::Label& getVersionLabel() const noexcept { return *versionLabel; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    void hideShownPanel();
    void showEqualiserEditor();
    void markCommand (int commandId);

    // The preferences panel, owned by the panel viewport while it is shown. It is handed the
    // host's device watcher and the leaving of the settings (both do nothing once this view
    // has gone).
    std::unique_ptr<juce::Component> createSettingsView();

    // The pairing panel of the remote control, for the program's remote manager (or none).
    std::unique_ptr<juce::Component> createPairingPanel();

    PanelHost& owner;
    // Where the user left the focus on the pairing page, kept while the page shows (a
    // phone's request may make the page anew) and forgotten when another panel is shown.
    std::shared_ptr<PairingPageMemory> pairingMemory = std::make_shared<PairingPageMemory>();
    int state = CompactPanel::equaliser;
    int savedCommand = 0;
    std::unique_ptr<DovrCommandTreeComponent> commandList;
    std::unique_ptr<juce::Viewport> panelViewport;
    std::unique_ptr<juce::Viewport> volumeViewport;
    std::unique_ptr<juce::ImageButton> settingsButton;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<juce::Viewport> commandViewport;
    juce::Image logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lumo2MainComponent)
};
