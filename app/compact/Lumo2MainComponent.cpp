/*
 * Swaps one panel at a time into the main viewport and keeps the state number, the settings
 * button's toggle and the marked row of the command list in step with it. Panels from the graph
 * document are handed to the viewport without ownership, so they survive a swap and are hidden and
 * shown again. The settings view and the pairing page come from the create functions and are
 * handed over with ownership, so the next swap deletes them. The show methods compare the state
 * with its old value before they overwrite it, because that decides what is hidden, rebuilt or
 * kept.
 */
#include "Lumo2MainComponent.h"

#include "KeshPairingComponent.h"

#include "Bbdn3AudioProcessorEditor.h"
#include "CPreferencesComponent.h"
#include "CommandIds.h"
#include "CompactArtwork.h"
#include "DovrCommandTreeComponent.h"
#include "GraphDocumentComponent.h"
#include "PanelHost.h"
#include "ProductInfo.h"
#include "TavikMeterAudioProcessorEditor.h"
#include "WindowGeometry.h"

namespace
{
    // With both bars off and scrolling without bars off too, the user cannot scroll the content:
    // what exceeds the viewport is clipped.
    std::unique_ptr<juce::Viewport> makeViewport()
    {
        auto viewport = std::make_unique<juce::Viewport> ("new viewport");
        viewport->setScrollBarsShown (false, false, false, false);
        return viewport;
    }

    // Stands in for a panel that is not implemented yet.
    class EmptyPanel : public juce::Component
    {
    public:
        explicit EmptyPanel (const juce::String& name) : juce::Component (name) { setSize (844, 480); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };
}

Lumo2MainComponent::Lumo2MainComponent (PanelHost& mainComponent)
    : owner (mainComponent)
{
    panelViewport = makeViewport();
    addAndMakeVisible (*panelViewport);
    volumeViewport = makeViewport();
    addAndMakeVisible (*volumeViewport);

    settingsButton = std::make_unique<juce::ImageButton> ("new button");
    addAndMakeVisible (*settingsButton);
    settingsButton->addListener (this);
    // The hover image is left empty, so the button keeps its normal image under the mouse. The
    // third image serves both for pressed and for toggled on, which is how the button shows that
    // the settings are open.
    settingsButton->setImages (false, true, true,
                               CompactArtwork::settingsButton (false), 1.0f, juce::Colours::transparentBlack,
                               juce::Image(), 1.0f, juce::Colours::transparentBlack,
                               CompactArtwork::settingsButton (true), 1.0f, juce::Colours::transparentBlack, 0.0f);

    versionLabel = std::make_unique<juce::Label> (juce::String(), "2.0");   // the version replaces it below
    addAndMakeVisible (*versionLabel);
    versionLabel->setFont (juce::Font (10.0f, juce::Font::plain));
    versionLabel->setJustificationType (juce::Justification::centred);
    versionLabel->setEditable (false, false, false);
    versionLabel->setColour (juce::Label::textColourId, juce::Colour (0xFFEEEEEE));
    versionLabel->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    versionLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);

    commandViewport = makeViewport();
    addAndMakeVisible (*commandViewport);

    logo = CompactArtwork::logo();
    versionLabel->setText (ProductInfo::applicationVersion, juce::dontSendNotification);

    // A click flips the toggle before buttonClicked runs; showSettings then sets it again to match
    // the panel really shown.
    settingsButton->setClickingTogglesState (true);
    settingsButton->setToggleState (false, juce::dontSendNotification);

    auto& graphDocument = owner.getGraphDocument();
    // The equaliser is put up by hand here: showEqualizerPanel would end in markCommand, which
    // dereferences the command list, and that is made only further down.
    state = CompactPanel::equaliser;
    panelViewport->setViewedComponent (graphDocument.showPanel (GraphDocumentComponent::equaliserCompactPanel), false);
    showEqualiserEditor();

    // The conditioner's editor is made now, so that it binds to the stored settings at
    // start; it is shown later.
    graphDocument.showPanel (GraphDocumentComponent::noiseReductionPanel);

    auto* volume = graphDocument.showPanel (GraphDocumentComponent::outputStagePanel);

    // The cast also yields null for a null panel, so a missing output stage just leaves the strip
    // empty.
    if (auto* meterEditor = dynamic_cast<TavikMeterAudioProcessorEditor*> (volume))
        meterEditor->setViewMode (TavikMeterAudioProcessorEditor::Layout::strip);

    volumeViewport->setViewedComponent (volume, false);

    commandList = std::make_unique<DovrCommandTreeComponent> (owner, *this);
    // The list is larger than its 80 x 420 viewport, so at the start position its left 80 columns
    // and top 420 rows show.
    commandList->setBounds (0, 0, 192, 600);
    commandViewport->setViewedComponent (commandList.get(), false);

    // This calls resized at once, which dereferences the viewports, the button and the label, so
    // it must follow their creation.
    setSize (WindowGeometry::fullWidth, WindowGeometry::compactHeight);
}

Lumo2MainComponent::~Lumo2MainComponent()
{
    // The viewports give back the module panels (the graph document keeps them) and delete
    // the settings view or pairing panel they own.
    panelViewport->setViewedComponent (nullptr);
    // The volume panel and the command list are not owned by their viewports; detaching them first
    // means that no viewport still refers to the list when it is deleted last.
    volumeViewport->setViewedComponent (nullptr);
    commandViewport->setViewedComponent (nullptr);
    panelViewport = nullptr;
    volumeViewport = nullptr;
    settingsButton = nullptr;
    versionLabel = nullptr;
    commandViewport = nullptr;
    commandList = nullptr;
}

void Lumo2MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::black);

    if (logo.isValid())
        g.drawImage (logo, { 27.0f, 5.0f, 120.0f, 40.0f }, juce::RectanglePlacement::centred);
}

void Lumo2MainComponent::resized()
{
    // The positions are fixed and ignore the current size. From the left come the commands (x 0 to
    // 80), the volume strip (80 to 175) and the panel (180 to 1012), each ending at y 480.
    panelViewport->setBounds (180, 0, 832, 480);
    volumeViewport->setBounds (80, 60, 95, 420);
    settingsButton->setBounds (888, 536, 91, 52);
    versionLabel->setBounds (184, 510, 35, 13);
    commandViewport->setBounds (0, 60, 80, 420);
}

void Lumo2MainComponent::buttonClicked (juce::Button* button)
{
    if (button == settingsButton.get())
        showSettings (false);
}

void Lumo2MainComponent::hideShownPanel()
{
    if (auto* shown = panelViewport->getViewedComponent())
        shown->setVisible (false);
}

void Lumo2MainComponent::markCommand (int commandId)
{
    commandList->setCurrentCommand (commandId);
}

// Undoes hideShownPanel for whatever the viewport holds, so call it after setViewedComponent. A
// viewport given the component it already holds does nothing, and a hidden panel would stay
// hidden.
void Lumo2MainComponent::showEqualiserEditor()
{
    if (auto* editor = panelViewport->getViewedComponent())
        editor->setVisible (true);
}

void Lumo2MainComponent::showSettings (bool force)
{
    savedCommand = commandList->getCurrentCommand();

    // With force, a settings view already on screen is replaced by a new one, and the viewport
    // deletes the old one.
    if (force || state != CompactPanel::settings)
    {
        state = CompactPanel::settings;
        hideShownPanel();
        panelViewport->setViewedComponent (createSettingsView().release(), true);
        // Set without notification, as a notified change would count as a click and lead back into
        // this method through buttonClicked.
        settingsButton->setToggleState (true, juce::dontSendNotification);
        markCommand (CommandIds::showSettings);
        return;
    }

    // Leaving the settings view always leads to the equaliser, so its row is the one marked.
    state = CompactPanel::equaliser;
    // Nothing is hidden first, since the viewport deletes the settings view as the equaliser
    // replaces it.
    panelViewport->setViewedComponent (owner.getGraphDocument().showPanel (GraphDocumentComponent::equaliserCompactPanel), false);
    showEqualiserEditor();
    settingsButton->setToggleState (false, juce::dontSendNotification);
    markCommand (CommandIds::showEqualiser);
}

void Lumo2MainComponent::showEqualizerPanel()
{
    // When the equaliser is already the state, it is not hidden, so a repeated call does not make
    // it flicker.
    if (state != CompactPanel::equaliser)
        hideShownPanel();

    state = CompactPanel::equaliser;
    panelViewport->setViewedComponent (owner.getGraphDocument().showPanel (GraphDocumentComponent::equaliserCompactPanel), false);
    showEqualiserEditor();
    settingsButton->setToggleState (false, juce::dontSendNotification);
    markCommand (CommandIds::showEqualiser);
}

void Lumo2MainComponent::showConditionerPanel()
{
    settingsButton->setToggleState (false, juce::dontSendNotification);

    if (state != CompactPanel::conditioner)
        hideShownPanel();

    state = CompactPanel::conditioner;
    auto* panel = owner.getGraphDocument().showPanel (GraphDocumentComponent::noiseReductionPanel);
    panelViewport->setViewedComponent (panel, false);

    // Without a panel the viewport is left empty, but the state and the marked row still change to
    // the conditioner.
    if (panel != nullptr)
    {
        panel->setVisible (true);

        // The editor gets the host as a plain component; the pointer is null if the host is not
        // one.
        if (auto* editor = dynamic_cast<Bbdn3AudioProcessorEditor*> (panel))
            editor->mainComponent = dynamic_cast<juce::Component*> (&owner);
    }

    markCommand (CommandIds::showConditioner);
}

// Unlike the other show methods this marks no row in the command list, so the caller has to do
// that. A null panel empties the viewport.
void Lumo2MainComponent::showPanelComponent (int newState, juce::Component* panel)
{
    settingsButton->setToggleState (false, juce::dontSendNotification);

    if (state != newState)
        hideShownPanel();

    state = newState;
    panelViewport->setViewedComponent (panel, false);
}

void Lumo2MainComponent::showPairingPanel()
{
    // Must run before the state is overwritten. Coming from the equaliser, the page starts with a
    // fresh memory; when a request calls this while the page is up, the old memory goes on to the
    // new page.
    if (state != CompactPanel::pairing)
        pairingMemory = std::make_shared<PairingPageMemory>();

    savedCommand = commandList->getCurrentCommand();
    state = CompactPanel::pairing;
    settingsButton->setToggleState (false, juce::dontSendNotification);
    hideShownPanel();

    auto panel = createPairingPanel();
    // Kept because release hands the page to the viewport and empties the unique_ptr, while the
    // page is still needed below.
    auto* shown = panel.get();
    panelViewport->setViewedComponent (panel.release(), true);
    // The page takes the keyboard focus itself (where the user left it on the page shown
    // before), and only in a focused window: a phone's request never takes the keyboard
    // from another program, nor gives it to the code field.
    shown->toFront (false);
    markCommand (CommandIds::showPairing);
}

void Lumo2MainComponent::leavePairingPanel()
{
    // showEqualizerPanel marks the equaliser's row, so the saved row is marked after it. If the
    // page was opened with the conditioner's row marked, that row is marked again although the
    // equaliser shows.
    const int marked = savedCommand;
    showEqualizerPanel();
    markCommand (marked);
}

void Lumo2MainComponent::refreshSettingsViewTexts()
{
    // The settings view exists only while it is shown, so in other states there is nothing to
    // refresh.
    if (state != CompactPanel::settings)
        return;

    if (auto* preferences = dynamic_cast<CPreferencesComponent*> (panelViewport->getViewedComponent()))
    {
        preferences->refreshTranslatedTexts();
        preferences->fillLanguageList();
    }
}

std::unique_ptr<juce::Component> Lumo2MainComponent::createSettingsView()
{
    // The callbacks hold a SafePointer instead of this, because it turns null when the view is
    // deleted. They reach the host through the view, which is valid as the host outlives it.
    const juce::Component::SafePointer<Lumo2MainComponent> view (this);
    CPreferencesComponent::Host host;
    host.routing = [view]() -> TavikHardwareDevice* { return view != nullptr ? view->owner.getHardwareDevice() : nullptr; };
    host.leave = [view]
    {
        if (view != nullptr)
            view->owner.showSettingsPanel (false);
    };

    return std::make_unique<CPreferencesComponent> (owner.getGraphDocument(), std::move (host));
}

std::unique_ptr<juce::Component> Lumo2MainComponent::createPairingPanel()
{
    // The page shares ownership of the memory, so replacing pairingMemory later does not pull it
    // from under a page that still exists. A null manager is allowed: the page then says where to
    // switch pairing on.
    return std::make_unique<KeshPairingComponent> (sharedRemotePairing, pairingMemory);
}
