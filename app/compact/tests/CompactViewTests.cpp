#include "MainTestSupport.h"

#include "Bbdn3AudioProcessorEditor.h"
#include "CommandIds.h"
#include "DovrCommandTreeComponent.h"
#include "GraphDocumentComponent.h"
#include "ImageChecks.h"
#include "Lumo2MainComponent.h"
#include "MessageLoop.h"
#include "PanelWidthRule.h"
#include "TavikMeterAudioProcessorEditor.h"
#include "WexaMEQAudioProcessorEditor.h"

#include <gtest/gtest.h>

TEST (PanelWidthRule, WidthFollowsTheShownPanel)
{
    const struct { int state, width, expected; } cases[] = {
        { CompactPanel::settings, 180, 780 },
        { CompactPanel::settings, 1100, 780 },
        { CompactPanel::equaliser, 180, 180 },
        { CompactPanel::equaliser, 199, 180 },
        { CompactPanel::equaliser, 200, 1024 },
        { CompactPanel::equaliser, 800, 1024 },
        { CompactPanel::equaliser, 1100, 1100 },
        { CompactPanel::conditioner, 150, 180 },
        { CompactPanel::conditioner, 300, 480 },
        { CompactPanel::conditioner, 520, 520 },
        { CompactPanel::conditioner, 1100, 1100 },
        { CompactPanel::roomCorrection, 520, 520 },
        { CompactPanel::pairing, 333, 333 },
        { 0, 640, 640 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PanelWidthRule::widthFor (c.state, c.width), c.expected) << "state " << c.state << " width " << c.width;
}

namespace
{
    struct CompactView : ::testing::Test
    {
        void SetUp() override
        {
            rig.start();
            view = rig.main->getCompactView();
            graph = &rig.main->getGraphDocument();
        }

        juce::Component* shown() const { return view->getPanelViewport().getViewedComponent(); }
        // The module editors the graph document made, found without asking it to show them.
        template <typename Editor>
        juce::Component* editorOf() const
        {
            for (auto& panel : graph->panels)
                if (auto* editor = dynamic_cast<Editor*> (panel.getComponent()))
                    return editor;
            return nullptr;
        }

        juce::Component* equaliserEditor() const { return editorOf<WexaMEQAudioProcessorEditor>(); }
        juce::Component* conditionerEditor() const { return editorOf<Bbdn3AudioProcessorEditor>(); }

        MainComponentRig rig;
        Lumo2MainComponent* view = nullptr;
        GraphDocumentComponent* graph = nullptr;
    };
}

TEST_F (CompactView, IsBuiltWithTheEqualiserTheVolumeStripAndTheCommandList)
{
    EXPECT_EQ (view->getWidth(), 1024);
    EXPECT_EQ (view->getHeight(), 480);
    EXPECT_EQ (view->getState(), CompactPanel::equaliser);
    EXPECT_EQ (view->getVersionLabel().getText(), "2.3.2293");
    EXPECT_FALSE (view->getSettingsButton().getToggleState());

    EXPECT_NE (dynamic_cast<WexaMEQAudioProcessorEditor*> (shown()), nullptr);
    EXPECT_TRUE (shown()->isVisible());

    auto* volume = dynamic_cast<TavikMeterAudioProcessorEditor*> (view->getVolumeViewport().getViewedComponent());
    ASSERT_NE (volume, nullptr);
    EXPECT_EQ (volume->getViewMode(), 3);

    EXPECT_EQ (view->getCommandViewport().getViewedComponent(), &view->getCommandList());
    EXPECT_EQ (view->getCommandList().getBounds(), juce::Rectangle<int> (0, 0, 192, 600));

    const struct { juce::Component* child; juce::Rectangle<int> bounds; } layout[] = {
        { &view->getPanelViewport(), { 180, 0, 832, 480 } },
        { &view->getVolumeViewport(), { 80, 60, 95, 420 } },
        { &view->getSettingsButton(), { 888, 536, 91, 52 } },
        { &view->getVersionLabel(), { 184, 510, 35, 13 } },
        { &view->getCommandViewport(), { 0, 60, 80, 420 } },
    };
    for (const auto& l : layout)
        EXPECT_EQ (l.child->getBounds(), l.bounds) << l.child->getName();

    for (auto* viewport : { &view->getPanelViewport(), &view->getVolumeViewport(), &view->getCommandViewport() })
    {
        EXPECT_FALSE (viewport->isVerticalScrollBarShown());
        EXPECT_FALSE (viewport->isHorizontalScrollBarShown());
    }
}

// The conditioner's editor is made at the start, bound to the stored settings, and shown
// only when asked for: until it is painted it has drawn none of its artwork (artwork that
// nobody holds leaves the image cache; a panel that drew its artwork when it was made holds it).
TEST_F (CompactView, TheConditionerMadeAtTheStartDrawsItsArtworkWhenPainted)
{
    using ImageChecks::inImageCache;
    const char* const keys[] = { "nr.knob.filmstrip", "nr.knob.background" };
    juce::ImageCache::releaseUnusedImages();

    for (auto* key : keys)
        EXPECT_FALSE (inImageCache (key)) << key;

    auto* conditioner = conditionerEditor();
    ASSERT_NE (conditioner, nullptr);
    EXPECT_FALSE (conditioner->isShowing());
    conditioner->createComponentSnapshot (conditioner->getLocalBounds());

    for (auto* key : keys)
        EXPECT_TRUE (inImageCache (key)) << key;
}

TEST_F (CompactView, SettingsViewIsMadeOnEntryAndGoesOnLeaving)
{
    auto& list = view->getCommandList();

    view->showConditionerPanel();
    EXPECT_EQ (view->getState(), CompactPanel::conditioner);
    EXPECT_EQ (list.getCurrentCommand(), CommandIds::showConditioner);
    EXPECT_EQ (shown(), conditionerEditor());
    EXPECT_EQ (dynamic_cast<Bbdn3AudioProcessorEditor*> (shown())->mainComponent, rig.main.get());

    view->showSettings (false);
    EXPECT_EQ (view->getState(), CompactPanel::settings);
    EXPECT_TRUE (view->getSettingsButton().getToggleState());
    EXPECT_EQ (list.getCurrentCommand(), CommandIds::showSettings);
    EXPECT_FALSE (conditionerEditor()->isVisible());
    juce::Component::SafePointer<juce::Component> first (shown());
    ASSERT_NE (first.getComponent(), nullptr);

    // Forced again: a new settings view replaces the old one.
    view->showSettings (true);
    EXPECT_EQ (view->getState(), CompactPanel::settings);
    EXPECT_EQ (first.getComponent(), nullptr);
    juce::Component::SafePointer<juce::Component> second (shown());
    ASSERT_NE (second.getComponent(), nullptr);

    // Leaving always leads to the equaliser, whatever was shown before.
    view->showSettings (false);
    EXPECT_EQ (second.getComponent(), nullptr);
    EXPECT_EQ (view->getState(), CompactPanel::equaliser);
    EXPECT_EQ (shown(), equaliserEditor());
    EXPECT_TRUE (shown()->isVisible());
    EXPECT_FALSE (view->getSettingsButton().getToggleState());
    EXPECT_EQ (list.getCurrentCommand(), CommandIds::showEqualiser);

    // The settings button toggles the same way.
    view->getSettingsButton().triggerClick();
    MessageLoop::runFor (40);
    EXPECT_EQ (view->getState(), CompactPanel::settings);
    view->getSettingsButton().triggerClick();
    MessageLoop::runFor (40);
    EXPECT_EQ (view->getState(), CompactPanel::equaliser);
}

TEST_F (CompactView, PanelStatesFollowEveryOperationFromEveryState)
{
    using Op = std::function<void()>;
    auto& main = *rig.main;
    const struct { const char* name; Op op; int state; } ops[] = {
        { "equaliser", [&] { view->showEqualizerPanel(); }, CompactPanel::equaliser },
        { "conditioner", [&] { view->showConditionerPanel(); }, CompactPanel::conditioner },
        { "settings", [&] { view->showSettings (true); }, CompactPanel::settings },
        { "room correction", [&] { main.showZyrPanel (true); }, CompactPanel::roomCorrection },
        { "pairing", [&] { main.showPairingPanel (true); }, CompactPanel::pairing },
    };

    for (const auto& from : ops)
    {
        for (const auto& to : ops)
        {
            from.op();
            to.op();
            EXPECT_EQ (view->getState(), to.state) << from.name << " -> " << to.name;
            EXPECT_EQ (view->getSettingsButton().getToggleState(), to.state == CompactPanel::settings) << from.name << " -> " << to.name;

            if (auto* panel = shown())
                EXPECT_TRUE (panel->isVisible()) << from.name << " -> " << to.name;

            // Only the panel shown stays visible among the module editors.
            for (auto* editor : { equaliserEditor(), conditionerEditor() })
                if (editor != shown() && view->getPanelViewport().isParentOf (editor))
                    EXPECT_FALSE (editor->isVisible()) << from.name << " -> " << to.name;
        }
    }
}

TEST_F (CompactView, PairingPanelClosesBackToTheEqualiserAndItsRow)
{
    auto& main = *rig.main;
    auto& list = view->getCommandList();
    view->showConditionerPanel();

    main.showPairingPanel (true);
    EXPECT_EQ (view->getState(), CompactPanel::pairing);
    EXPECT_EQ (list.getCurrentCommand(), CommandIds::showPairing);
    juce::Component::SafePointer<juce::Component> pairing (shown());
    ASSERT_NE (pairing.getComponent(), nullptr);

    main.showPairingPanel (false);
    EXPECT_EQ (pairing.getComponent(), nullptr);
    EXPECT_EQ (view->getState(), CompactPanel::equaliser);
    EXPECT_EQ (shown(), equaliserEditor());
    EXPECT_EQ (list.getCurrentCommand(), CommandIds::showConditioner);
    EXPECT_EQ (rig.window.width, 180);
}

TEST_F (CompactView, WindowWidthFollowsTheShownPanel)
{
    auto& main = *rig.main;

    rig.window.width = 800;
    main.fitWidthToPanel();
    EXPECT_EQ (rig.window.width, 1024);

    rig.window.width = 180;
    main.fitWidthToPanel();
    EXPECT_EQ (rig.window.width, 180);

    view->showConditionerPanel();
    rig.window.width = 1100;
    main.fitWidthToPanel();
    EXPECT_EQ (rig.window.width, 1100);

    view->showSettings (true);
    main.fitWidthToPanel();
    EXPECT_EQ (rig.window.width, 780);
    EXPECT_EQ (rig.window.height, 480);
}
