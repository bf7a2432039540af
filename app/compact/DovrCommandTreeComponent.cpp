/*
 * Builds a one-level tree of icon rows from a fixed table and turns a click on a row into a panel
 * call on the host. When the tree view asks an item for its row component, the item also
 * subscribes the list to the on/off Value of the module behind it. A change of that Value, or of
 * the current command, only repaints the tree; the rows work out whether they are lit while
 * painting, so no lit state is stored. The null checks on treeView matter because the destructor
 * takes the tree down in steps.
 */
#include "DovrCommandTreeComponent.h"

#include "CommandIds.h"
#include "CommandListArtwork.h"
#include "GraphDocumentComponent.h"
#include "Lumo2MainComponent.h"
#include "ModuleAccess.h"
#include "PanelHost.h"
#include "WindowGeometry.h"

namespace
{
    struct Row
    {
        const char* name;
        int command;
    };

    // The order here is the order on screen. NEEDS_TRANS only marks a name for translation; the
    // constructor translates it when it builds the rows.
    constexpr Row rows[] = {
        { NEEDS_TRANS ("Equalizer"), CommandIds::showEqualiser },
        { "Zyr", CommandIds::showRoomCorrection },
        { NEEDS_TRANS ("Audio Conditioner"), CommandIds::showConditioner },
        { NEEDS_TRANS ("Settings"), CommandIds::showSettings },
        { NEEDS_TRANS ("Remote"), CommandIds::showPairing },
    };

    // Callers fetch the graph on each use and keep no reference to it, so they work on the one the
    // document holds at that moment.
    const juce::AudioProcessorGraph& graphOf (const PanelHost& host)
    {
        return host.getGraphDocument().graph.graph;
    }
}

DovrCommandTreeView::DovrCommandTreeView (const juce::String& name, DovrCommandTreeComponent& ownerList)
    : juce::TreeView (name), owner (ownerList)
{
}

void DovrCommandTreeView::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::TreeView::backgroundColourId));
}

DovrCommandComponent::DovrCommandComponent (DovrCommandTreeView& view, DovrCommandTreeComponent& list)
    : treeView (view), owner (list), commandId (CommandIds::none)
{
    label.setFont (juce::Font ("Arial Unicode MS", 15.0f, juce::Font::plain));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setEditable (false, false, false);
    addChildComponent (label);
    setSize (600, 400);
    setInterceptsMouseClicks (false, false);
}

bool DovrCommandComponent::isLit() const
{
    // Settings and pairing have no module state, so their rows can be lit only by the first test.
    return commandId == owner.getCurrentCommand() || owner.isCommandActive (commandId);
}

void DovrCommandComponent::paint (juce::Graphics& g)
{
    const auto& image = isLit() ? activeIcon : icon;

    if (image.isNull() || activeIcon.isNull())
        return;

    // Both states take their drawn size from the active icon, so a row does not change size when
    // it lights up: 70 x 86 becomes 42 x 51, with the fraction cut off. This is why both images
    // must be valid even when the plain one is drawn.
    g.drawImage (image, 15, 0, (int) (activeIcon.getWidth() * 0.6), (int) (activeIcon.getHeight() * 0.6),
                 0, 0, image.getWidth(), image.getHeight());
}

void DovrCommandComponent::resized()
{
    label.setBounds (32, 0, 118, 72);
    label.setVisible (false);
}

CommandTreeViewItem::CommandTreeViewItem (DovrCommandTreeComponent& ownerList, DovrCommandTreeView& view,
                                          const juce::String& itemName, const juce::Image& itemIcon,
                                          const juce::Image& itemActiveIcon, int command)
    : owner (ownerList), treeView (view), name (itemName), icon (itemIcon), activeIcon (itemActiveIcon), commandId (command)
{
}

std::unique_ptr<juce::Component> CommandTreeViewItem::createItemComponent()
{
    auto row = std::make_unique<DovrCommandComponent> (treeView, owner);
    row->label.setText (name, juce::dontSendNotification);

    if (icon.isValid() && commandId != CommandIds::none)
    {
        row->icon = icon.createCopy();
        row->activeIcon = activeIcon;
    }

    row->commandId = commandId;
    // The tree view can ask for a row's component more than once, so this call repeats;
    // watchCommandState() leaves a Value it follows already as it is.
    owner.watchCommandState (commandId);
    return row;
}

void CommandTreeViewItem::itemClicked (const juce::MouseEvent&)
{
    owner.performCommand (commandId);
}

DovrCommandTreeComponent::DovrCommandTreeComponent (PanelHost& panelHost, const Lumo2MainComponent& compactView)
    : host (panelHost), view (compactView)
{
    treeView = std::make_unique<DovrCommandTreeView> (juce::String(), *this);
    treeView->setSize (192, 400);
    treeView->setSize (600, 400);
    treeView->setIndentSize (10);
    treeView->setOpenCloseButtonsVisible (false);
    addAndMakeVisible (*treeView);
    // This calls resized(), which replaces the tree's sizes set above with its fixed bounds.
    setSize (192, 200);

    rootItem = std::make_unique<CommandTreeViewItem> (*this, *treeView, "ROOT", juce::Image(), juce::Image(), CommandIds::none);
    treeView->setRootItem (rootItem.get());
    treeView->setRootItemVisible (false);
    rootItem->clearSubItems();

    // addSubItem() takes ownership of each new item, while the tree view does not own its root:
    // that stays with rootItem.
    for (const auto& row : rows)
        rootItem->addSubItem (new CommandTreeViewItem (*this, *treeView, juce::translate (row.name),
                                                       CommandListArtwork::icon (row.command, false),
                                                       CommandListArtwork::icon (row.command, true), row.command));

    // A hidden root still has to be open for its rows to show.
    rootItem->setOpen (true);
}

DovrCommandTreeComponent::~DovrCommandTreeComponent()
{
    if (treeView != nullptr)
    {
        // The tree view holds a plain pointer to the root item, so the root is detached before it
        // is deleted, and the view goes last. From then on a null treeView tells the other methods
        // to do nothing.
        rootItem->clearSubItems();
        treeView->setRootItem (nullptr);
        rootItem = nullptr;
        treeView = nullptr;
    }

    watched.clear();
}

void DovrCommandTreeComponent::resized()
{
    // The bounds do not depend on the list's own size. Five rows of 68 need 340 of the 600 pixels
    // in height.
    if (treeView != nullptr)
        treeView->setBounds (0, 0, 55, 600);
}

// Moves the highlight without calling the host or opening a panel. The number is not checked; one
// that no row carries lights no row.
void DovrCommandTreeComponent::setCurrentCommand (int commandId)
{
    currentCommand = commandId;

    if (treeView != nullptr)
        treeView->repaint();
}

void DovrCommandTreeComponent::valueChanged (juce::Value&)
{
    // Which Value changed does not matter, since each row asks for its module's state again when
    // it paints.
    if (treeView != nullptr)
        treeView->repaint();
}

bool DovrCommandTreeComponent::isCommandActive (int commandId) const
{
    if (treeView == nullptr)
        return false;

    const auto& graph = graphOf (host);

    switch (commandId)
    {
        case CommandIds::showEqualiser:
            // The Value is true while the module is bypassed, so it is negated: bypass true gives
            // false here, and the row is then lit only if it is the current command. A graph
            // without the module also counts as not active.
            if (auto* bypass = ModuleAccess::equaliserBypass (graph))
                return ! (bool) bypass->getValue();
            return false;

        case CommandIds::showConditioner:
            // Its Value says whether it processes.
            if (auto* processing = ModuleAccess::noiseReductionBypass (graph))
                return (bool) processing->getValue();
            return false;

        case CommandIds::showRoomCorrection:
            if (auto* bypass = ModuleAccess::roomCorrectionBypass (graph))
                return ! (bool) bypass->getValue();
            return false;

        default:
            return false;
    }
}

void DovrCommandTreeComponent::watchCommandState (int commandId)
{
    const auto& graph = graphOf (host);
    juce::Value* moduleValue = nullptr;

    switch (commandId)
    {
        case CommandIds::showEqualiser:      moduleValue = ModuleAccess::equaliserBypass (graph); break;
        case CommandIds::showConditioner:    moduleValue = ModuleAccess::noiseReductionBypass (graph); break;
        case CommandIds::showRoomCorrection: moduleValue = ModuleAccess::roomCorrectionBypass (graph); break;
        default: break;
    }

    // Without a module there is nothing new to follow, and a Value followed earlier for this
    // command stays connected.
    if (moduleValue == nullptr)
        return;

    // A graph loaded from a file brings new modules: follow the Value of the one there now.
    auto& ours = watched[commandId];

    // On the first call the map has just made a Value with a source of its own, so the test fails
    // and it gets connected. Later calls for the same module change nothing.
    if (! ours.refersToSameSourceAs (*moduleValue))
    {
        // referTo() calls the listeners attached at that time, so this list comes off first;
        // otherwise the mere switch to another module's Value would be reported as a change.
        ours.removeListener (this);
        ours.referTo (*moduleValue);
        ours.addListener (this);
    }
}

void DovrCommandTreeComponent::performCommand (int commandId)
{
    if (treeView == nullptr)
        return;

    const int shown = view.getState();
    const bool collapsed = host.getMainWindowWidth() < WindowGeometry::collapsedLimit;
    // False only when the panel is already shown in a window that is not collapsed, so that a
    // second click closes it. With settings shown, a click on Settings passes false in a wide
    // window but true below collapsedLimit, where the panel has to be opened again; a click on
    // another row passes true at either width.
    const auto opens = [&] (int panel) { return shown != panel || collapsed; };

    switch (commandId)
    {
        case CommandIds::showSettings:
            host.showSettingsPanel (opens (CompactPanel::settings));
            // Set after the host call, so this value stands even if that call changes the current
            // command.
            currentCommand = commandId;
            break;

        case CommandIds::showEqualiser:
            host.showEqualizerPanel (opens (CompactPanel::equaliser));
            currentCommand = commandId;
            break;

        case CommandIds::showConditioner:
            host.showConditionerPanel (opens (CompactPanel::conditioner));
            currentCommand = commandId;
            break;

        case CommandIds::showRoomCorrection:
            host.showZyrPanel (opens (CompactPanel::roomCorrection));
            currentCommand = commandId;
            break;

        case CommandIds::showPairing:
            host.showPairingPanel (opens (CompactPanel::pairing));
            currentCommand = commandId;
            break;

        // No row in the table carries these commands. They switch a module and leave the current
        // command alone, since the panel on show does not change.
        case CommandIds::equaliserOnOff:
        case CommandIds::conditionerOnOff:
        case CommandIds::roomCorrectionOnOff:
        case CommandIds::headphoneBypassOnOff:
            ModuleSwitches::toggle (graphOf (host), commandId);
            break;

        default:
            break;
    }

    treeView->repaint();
}
