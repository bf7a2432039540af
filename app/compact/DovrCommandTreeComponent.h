#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

class DovrCommandTreeComponent;
class Lumo2MainComponent;
class PanelHost;

// The tree view of the module command list: rows of icons, no open/close buttons, and no
// keys of its own, so keys reach the main window's bindings.
class DovrCommandTreeView : public juce::TreeView,
                            public juce::ChangeListener,
                            public juce::ChangeBroadcaster,
                            public juce::DragAndDropContainer
{
public:
    DovrCommandTreeView (const juce::String& name, DovrCommandTreeComponent& owner);

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override { return false; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    DovrCommandTreeComponent& owner;
};

// One row of the list: the command's icon, lit while its module processes or its panel is
// shown. Clicks pass through to the tree view, which turns them into the item's click.
class DovrCommandComponent : public juce::Component,
                             private juce::Timer
{
public:
    DovrCommandComponent (DovrCommandTreeView& treeView, DovrCommandTreeComponent& owner);

    // Whether the row shows its active icon now.
    bool isLit() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    DovrCommandTreeView& treeView;
    DovrCommandTreeComponent& owner;
    juce::Image icon;          // a copy of the item's icon
    juce::Image activeIcon;    // shared with the item
    int commandId;
    juce::Label label { "new label", "label text" };   // replaced by the item's name before it shows

private:
    void timerCallback() override {}
};

// An entry of the list; the root entry "ROOT" is invisible and holds the five rows.
class CommandTreeViewItem : public juce::TreeViewItem
{
public:
    CommandTreeViewItem (DovrCommandTreeComponent& owner, DovrCommandTreeView& treeView, const juce::String& name,
                         const juce::Image& icon, const juce::Image& activeIcon, int commandId);

    bool mightContainSubItems() override { return true; }
    juce::String getUniqueName() const override { return name; }
    int getItemWidth() const override { return 56; }
    int getItemHeight() const override { return 68; }
    bool canBeSelected() const override { return false; }
    bool customComponentUsesTreeViewMouseHandler() const override { return true; }
    std::unique_ptr<juce::Component> createItemComponent() override;
    void itemClicked (const juce::MouseEvent&) override;
    void itemOpennessChanged (bool) override {}
    void paintItem (juce::Graphics&, int, int) override {}
    void itemDoubleClicked (const juce::MouseEvent&) override {}
    void itemSelectionChanged (bool) override {}
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&) override { return false; }

    DovrCommandTreeComponent& owner;
    DovrCommandTreeView& treeView;
    const juce::String name;
    const juce::Image icon, activeIcon;
    const int commandId;
};

// The module command list at the side of the compact view: one row each for the
// equaliser, the room correction, the audio conditioner, the settings view and remote
// pairing. A click opens the row's panel, or collapses the window when that panel is shown
// already. A row is lit while its module processes or its panel is shown, and the list
// follows module changes made anywhere. Message thread only.
class DovrCommandTreeComponent : public juce::Component,
                                 public juce::ChangeListener,
                                 public juce::Value::Listener,
                                 public juce::ChangeBroadcaster
{
public:
    // view is the compact view that owns this list and host the main content that holds the
    // view; both outlive the list.
    DovrCommandTreeComponent (PanelHost& host, const Lumo2MainComponent& view);
    ~DovrCommandTreeComponent() override;

    // Runs a row's command: opens its panel or collapses the window. The on/off commands
    // of the modules switch the module (ModuleSwitches). Other numbers only repaint.
    void performCommand (int commandId);

    // Whether the module behind a panel command processes now.
    bool isCommandActive (int commandId) const;

    // Follows the on/off Value of the module behind a panel command, so that the rows
    // repaint when the module is switched anywhere.
    void watchCommandState (int commandId);

    // The command of the panel shown now; its row is lit.
    int getCurrentCommand() const noexcept { return currentCommand; }
    void setCurrentCommand (int commandId);

    DovrCommandTreeView* getTreeView() const noexcept { return treeView.get(); }
    CommandTreeViewItem* getRootItem() const noexcept { return rootItem.get(); }

    void paint (juce::Graphics&) override {}
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void valueChanged (juce::Value&) override;

    PanelHost& host;

private:
    const Lumo2MainComponent& view;
    std::unique_ptr<DovrCommandTreeView> treeView;
    std::unique_ptr<CommandTreeViewItem> rootItem;
    int currentCommand = 0;

    // Own Values referring to the modules' on/off Values, one per command: they go with
    // this list, so no module Value can call a list that no longer exists.
    std::map<int, juce::Value> watched;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DovrCommandTreeComponent)
};
