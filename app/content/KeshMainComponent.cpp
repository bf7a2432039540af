/*
 * Holds the audio graph and the panels over it together. Stored text goes into the modules'
 * parameter sets at construction and back into the settings at destruction; in between, the panel
 * methods pair a panel of the compact view with a window size. Construction runs in a fixed order:
 * graph, output stage and room correction sets, compact view, equaliser set, input device with
 * rewiring, stored panel. The panel methods share the compact view's state and the window's
 * present width, and some treat a repeated request as a toggle. Destruction stores first, then
 * lets go of the view before the graph.
 */
#include "KeshMainComponent.h"

#include "AppServices.h"
#include "BBDNParamSet.h"
#include "CParamSet.h"
#include "CommandIds.h"
#include "CTavikProcessor.h"
#include "DefaultChain.h"
#include "DovrCommandTreeComponent.h"
#include "GraphDocumentComponent.h"
#include "Log.h"
#include "Lumo2MainComponent.h"
#include "ModuleAccess.h"
#include "ModuleStateKeys.h"
#include "PanelWidthRule.h"
#include "SettingsKeys.h"
#include "SoundServer.h"
#include "TavikMeterAudioProcessor.h"
#include "TavikZyrAudioProcessorEditor.h"


namespace
{
    void showWarning (const juce::String& title, const juce::String& message)
    {
        if (auto* services = AppServices::get())
            services->dialogs().showAlert (title, message);
        else
            velmor::logLine ("Velmor Lumo: %s %s", title.toRawUTF8(), message.toRawUTF8());
    }

    // Without application services the caller's default comes back, so start-up carries on as if
    // nothing had been stored.
    juce::var setting (const char* key, const juce::var& defaultValue)
    {
        if (auto* services = AppServices::get())
            return services->getSetting (key, defaultValue);

        return defaultValue;
    }

    void store (const char* key, const juce::var& value)
    {
        if (auto* services = AppServices::get())
            services->setSetting (key, value);
    }

    // Reads stored ParamSet text into a set. Text the set refuses leaves it as it was; that
    // is worth a line on standard error, since the module then starts with other settings
    // than the user left it with.
    void restoreSet (CParamSet* set, const char* key)
    {
        if (set == nullptr)
            return;

        // A key that was never stored yields the empty default, and the set then keeps the values
        // the module started with.
        const auto text = setting (key, juce::String()).toString();

        if (text.isEmpty())
            return;

        if (const auto result = set->readXml (text); ! result.ok())
            velmor::logLine ("Velmor Lumo: stored \"%s\" not applied (error %d)", key, result.code);
    }

    void storeSet (CParamSet* set, const char* key)
    {
        if (set == nullptr)
            return;

        juce::String text;

        // Text is stored only after a successful write, so a failing set leaves the previously
        // stored text in place for the next start.
        if (set->writeXml (text).ok())
            store (key, text);
    }

    void setUpHiddenButton (juce::TextButton& button, const juce::String& text, juce::Button::Listener* listener)
    {
        button.setButtonText (juce::translate (text));
        button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                  | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF888888));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::black);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        // A click flips the button's own state, so buttonClicked only has to clear the other
        // button.
        button.setClickingTogglesState (true);
        button.addListener (listener);
    }
}

KeshMainComponent::KeshMainComponent (MainWindowHost& window, juce::AudioPluginFormatManager& formatManager,
                                      juce::AudioDeviceManager& devices)
    : mainWindow (window), deviceManager (devices)
{
    addAndMakeVisible (contentViewport);
    setUpHiddenButton (filePlayerButton, NEEDS_TRANS ("File Player"), this);
    setUpHiddenButton (compactViewButton, "Lumo2", this);
    addAndMakeVisible (filePlayerButton);
    addAndMakeVisible (compactViewButton);

    // The engine: from here on the device's audio runs through the graph.
    graphDocument = std::make_unique<GraphDocumentComponent> (formatManager, &deviceManager);
    DefaultChain::build (graphDocument->graph, &deviceManager);
    graphDocument->setBounds (0, 0, 3096, 2048);
    graphDocument->currentPanel = GraphDocumentComponent::noPanel;
    // The window gets a plain pointer; ownership stays here, and the destructor sets it back to
    // null before deleting the graph document.
    mainWindow.setGraphDocument (graphDocument.get());

    auto& graph = graphDocument->graph.graph;
    restoreSet (ModuleAccess::outputStageSet (graph), SettingsKeys::ditherparams);
    restoreSet (ModuleAccess::roomCorrectionSet (graph), SettingsKeys::zyrparams);

    // The compact view makes the module editors; the equaliser's binds to its stored preset,
    // so the stored live settings are read after it.
    compactView = std::make_unique<Lumo2MainComponent> (*this);
    restoreSet (ModuleAccess::equaliserSet (graph), SettingsKeys::eqparams);

    // The device runs already. The stored values reach the processing through their change
    // notices, which come when the message loop gets to them, after the rest of the start and
    // the window's first paint: on a busy machine seconds after the hand-over had moved the
    // sound into the program, which played it with the modules' first settings until then.
    // The equaliser and the output stage follow them now; the room correction is left to the
    // notices (following its set would load its filter file here, before the hand-over).
    for (auto* set : { ModuleAccess::equaliserSet (graph), ModuleAccess::outputStageSet (graph) })
        if (set != nullptr && set->owner != nullptr)
            set->owner->followParameterSet();

    // Runs after all three sets are restored, because the watch and the state keys it installs
    // should start from the restored modules.
    restoreModuleSettings();

    setSize (1200, 800);
    // With the mode at none, the next call counts as a change, so the chain is rewired once even
    // though no panel has been shown yet.
    inputMode = InputMode::none;
    setInputMode (InputMode::tavikStream);
    setSize (WindowGeometry::fullWidth, WindowGeometry::compactHeight);

    showStoredPanel();

    filePlayerButton.setToggleState (true, juce::dontSendNotification);
    compactViewButton.setToggleState (false, juce::dontSendNotification);
}

KeshMainComponent::~KeshMainComponent()
{
    // Must come first: it reads the sets out of the graph and uses moduleStateKeys, both of which
    // are gone a few lines below.
    storeModuleSettings();

    // The viewport shows the compact view without owning it, so it is detached before the view is
    // deleted. The view goes before the graph because the module editors it holds must not outlive
    // their processors.
    contentViewport.setViewedComponent (nullptr, false);
    removeChildComponent (&contentViewport);
    compactView = nullptr;

    // Module look-ups through the application end before the graph goes.
    moduleStateKeys = nullptr;
    mainWindow.setGraphDocument (nullptr);
    graphDocument = nullptr;
}

void KeshMainComponent::restoreModuleSettings()
{
    auto& graph = graphDocument->graph.graph;

    // Overwrites whatever the key held: a chain that has a room correction set starts with true
    // here, even if false was stored.
    if (ModuleAccess::roomCorrectionSet (graph) != nullptr)
        store (SettingsKeys::enablezyr, true);

    if (auto* meter = ModuleAccess::outputStage (graph))
        meter->watchBypassValues (ModuleAccess::equaliserBypass (graph), ModuleAccess::roomCorrectionBypass (graph),
                                  ModuleAccess::noiseReductionBypass (graph));

    // From here on the on/off keys and "maingain" follow the modules' Values.
    moduleStateKeys = std::make_unique<ModuleStateKeys> (graph);
}

void KeshMainComponent::storeModuleSettings()
{
    // Each call writes the complete current state, so calling it early and again from the
    // destructor just stores the later values.
    if (graphDocument == nullptr)
        return;

    auto& graph = graphDocument->graph.graph;

    storeSet (ModuleAccess::outputStageSet (graph), SettingsKeys::ditherparams);
    storeSet (ModuleAccess::equaliserSet (graph), SettingsKeys::eqparams);
    storeSet (ModuleAccess::roomCorrectionSet (graph), SettingsKeys::zyrparams);

    if (moduleStateKeys != nullptr)
        moduleStateKeys->writeAll();
}

void KeshMainComponent::showStoredPanel()
{
    // Done for any stored value, for two reasons: it puts the compact view into the viewport,
    // which the conditioner and settings methods do not do themselves, and it is the result for 0
    // or an unknown number. A stored conditioner thus sizes the window to 1024 first, then to 520.
    showEqualizerPanel (true);

    // Pairing is not brought back: its panel belongs to a request of a remote, and none
    // is pending at a start.
    switch ((int) setting (SettingsKeys::panelid, 0))
    {
        case CompactPanel::conditioner:    showConditionerPanel (true); break;
        case CompactPanel::settings:       showSettingsPanel (true); break;
        case CompactPanel::roomCorrection: showZyrPanel (true); break;
        default: break;
    }
}

void KeshMainComponent::setInputMode (int mode)
{
    // The check relies on the modes being consecutive: 0 to 2 pass, while -1 or 3 leave device,
    // chain and mode untouched.
    if (mode < InputMode::none || mode > InputMode::rewired)
        return;

    if (mode == InputMode::tavikStream)
    {
        const auto previous = deviceManager.getAudioDeviceSetup();
        // Working on a copy keeps the output device, sample rate and buffer size as they are, and
        // leaves the old setup at hand for the fallback.
        auto setup = previous;
        setup.inputDeviceName = SoundServer::streamSinkName;
        setup.useDefaultInputChannels = true;

        // The true marks this setup as a deliberate choice for the device manager's saved state;
        // the fallback below passes false, as it merely returns to what was there.
        const auto error = deviceManager.setAudioDeviceSetup (setup, true);

        if (error.isNotEmpty())
        {
            // JUCE has closed the device by now; the one that played before is opened
            // again, so that a refused input does not silence the program.
            deviceManager.setAudioDeviceSetup (previous, false);
            showWarning (juce::translate ("Error setting device."), juce::translate (error));
        }
    }

    // Reached after a refused device too. Asking for the same mode again retries the device but
    // does not rewire.
    if (inputMode != mode)
        graphDocument->rewireProcessingChain();

    inputMode = mode;
}

int KeshMainComponent::getPanelHeight() const
{
    if (compactView == nullptr)
        return WindowGeometry::compactHeight;

    // The viewport's top is added so that the window would still show the whole view if the
    // viewport were moved down; resized() puts it at 0, which makes the sum the view's own height.
    return compactView->getHeight() + contentViewport.getY();
}

bool KeshMainComponent::isWindowCollapsed() const
{
    // The panel toggles depend on this limit lying above the collapsed 180 and not above 520, the
    // narrowest expanded width.
    return mainWindow.getMainWindowWidth() < WindowGeometry::collapsedLimit;
}

void KeshMainComponent::showCompactViewInViewport()
{
    if (compactView == nullptr)
        return;

    // Visibility matters beyond display: resized() takes the view's size for the viewport only
    // while the view is visible.
    compactView->setVisible (true);
    contentViewport.setViewedComponent (compactView.get(), false);
}

void KeshMainComponent::sizeComponentAndWindow (int width)
{
    // Read once, before setSize() triggers resized(), so that component and window get the same
    // height. The collapsing branches bypass this method and set only the window's size.
    const int height = getPanelHeight();
    setSize (width, height);
    mainWindow.setMainWindowSize (width, height);
}

void KeshMainComponent::showEqualizerPanel (bool expand)
{
    showCompactViewInViewport();

    if (expand)
        sizeComponentAndWindow (WindowGeometry::fullWidth);
    else
        mainWindow.setMainWindowSize (WindowGeometry::collapsedWidth, getPanelHeight());

    if (compactView != nullptr)
        compactView->showEqualizerPanel();
}

void KeshMainComponent::showConditionerPanel (bool show)
{
    if (compactView == nullptr)
        return;

    // True opens at 520 whatever the width. False toggles: a window at 180 goes to 520, one at 520
    // or 1024 goes to 180.
    if (show)
        sizeComponentAndWindow (WindowGeometry::halfWidth);
    else
        mainWindow.setMainWindowSize (isWindowCollapsed() ? WindowGeometry::halfWidth : WindowGeometry::collapsedWidth, getPanelHeight());

    compactView->showConditionerPanel();
}

void KeshMainComponent::showSettingsPanel (bool force)
{
    if (compactView == nullptr)
        return;

    // A second request folds the panel away, and force does not prevent it: settings open at 780
    // go to 180, and the next call finds the window collapsed and opens them at 780 again.
    if (! isWindowCollapsed() && compactView->getState() == CompactPanel::settings)
    {
        mainWindow.setMainWindowSize (WindowGeometry::collapsedWidth, getPanelHeight());
        return;
    }

    compactView->showSettings (force);
    sizeComponentAndWindow (WindowGeometry::settingsWidth);
}

void KeshMainComponent::showZyrPanel (bool expand)
{
    showCompactViewInViewport();

    if (expand)
        sizeComponentAndWindow (WindowGeometry::halfWidth);
    else
        mainWindow.setMainWindowSize (WindowGeometry::collapsedWidth, getPanelHeight());

    if (compactView != nullptr)
    {
        compactView->showPanelComponent (CompactPanel::roomCorrection,
                                         graphDocument->showPanel (GraphDocumentComponent::roomCorrectionPanel));

        // The viewport may hold another component or none; the cast then gives null and the set-up
        // is skipped.
        if (auto* editor = dynamic_cast<TavikZyrAudioProcessorEditor*> (compactView->getPanelViewport().getViewedComponent()))
        {
            editor->setBounds (compactView->getBounds());
            editor->setVisible (true);
            editor->mainComponent = this;
        }

        compactView->getCommandList().setCurrentCommand (CommandIds::showRoomCorrection);
    }

    // Runs on every call, collapsing ones included, and without a compact view as well. A false
    // result only leads to the warning; the panel stays shown.
    if (! graphDocument->rewireProcessingChain())
        showWarning ("Velmor Lumo: Audio Device Mismatch",
                     "Input and output devices should be stereo and support same sample rates.");
}

void KeshMainComponent::showPairingPanel (bool expand)
{
    if (expand)
        sizeComponentAndWindow (WindowGeometry::fullWidth);
    else
        mainWindow.setMainWindowSize (WindowGeometry::collapsedWidth, getPanelHeight());

    if (compactView == nullptr)
        return;

    // With expand false this toggles: another panel is replaced by pairing, while pairing already
    // shown is left. With expand true, pairing is shown in either case.
    if (expand || compactView->getState() != CompactPanel::pairing)
        compactView->showPairingPanel();
    else
        compactView->leavePairingPanel();
}

void KeshMainComponent::fitWidthToPanel()
{
    // Without a compact view the equaliser's rule applies. The present width goes in as well, so
    // the result can depend on whether the window is collapsed.
    const int width = PanelWidthRule::widthFor (compactView != nullptr ? compactView->getState() : CompactPanel::equaliser,
                                                mainWindow.getMainWindowWidth());
    mainWindow.setMainWindowSize (width, getPanelHeight());
}

void KeshMainComponent::refreshTranslatedLabels (Lumo2MainComponent* view)
{
    if (view != nullptr && view->getState() == CompactPanel::settings)
        view->refreshSettingsViewTexts();
}

void KeshMainComponent::resized()
{
    // The viewport's size does not follow this component's: it is fixed first, then replaced by
    // the compact view's size if that is visible.
    contentViewport.setBounds (0, 0, WindowGeometry::fullWidth, 800);
    // The negative positions keep both buttons out of sight: the first ends at -225 + 95 = -130,
    // the second at -121 + 95 = -26, both left of 0.
    filePlayerButton.setBounds (-225, 8, 95, 24);
    compactViewButton.setBounds (-121, 8, 95, 24);

    if (compactView != nullptr && compactView->isVisible())
        contentViewport.setSize (compactView->getWidth(), compactView->getHeight());
}

void KeshMainComponent::buttonClicked (juce::Button* button)
{
    if (button == &filePlayerButton)
    {
        // The two buttons exclude each other by hand. Without dontSendNotification, clearing one
        // could call this listener again for the other button.
        compactViewButton.setToggleState (false, juce::dontSendNotification);
    }
    else if (button == &compactViewButton)
    {
        showCompactViewInViewport();
        mainWindow.setMainWindowSize (WindowGeometry::collapsedWidth, getPanelHeight());

        if (compactView != nullptr)
            compactView->showEqualizerPanel();

        filePlayerButton.setToggleState (false, juce::dontSendNotification);
    }
}
