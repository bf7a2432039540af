#include "MainTestSupport.h"

#include "CommandIds.h"
#include "CParamSet.h"
#include "DefaultChain.h"
#include "DovrCommandTreeComponent.h"
#include "Lumo2MainComponent.h"
#include "MessageLoop.h"
#include "ModuleAccess.h"
#include "SettingsKeys.h"

#include <gtest/gtest.h>

namespace
{
    struct CommandList : ::testing::Test
    {
        void SetUp() override
        {
            rig.start();
            list = &rig.main->getCompactView()->getCommandList();
            view = rig.main->getCompactView();
            MessageLoop::runFor (40);   // the tree view makes its rows on the message loop
        }

        // The row component the tree view made for a command, or null.
        DovrCommandComponent* row (int command) const
        {
            auto* root = list->getRootItem();

            for (int i = 0; i < root->getNumSubItems(); ++i)
                if (auto* item = dynamic_cast<CommandTreeViewItem*> (root->getSubItem (i)); item != nullptr && item->commandId == command)
                    if (auto* holder = list->getTreeView()->getItemComponent (item))   // JUCE's row holds ours
                        for (auto* child : holder->getChildren())
                            if (auto* ours = dynamic_cast<DovrCommandComponent*> (child))
                                return ours;

            return nullptr;
        }

        bool lit (int command) const
        {
            auto* r = row (command);
            return r != nullptr && r->isLit();
        }

        MainComponentRig rig;
        DovrCommandTreeComponent* list = nullptr;
        Lumo2MainComponent* view = nullptr;
    };
}

TEST_F (CommandList, HoldsFiveRowsUnderAnInvisibleRoot)
{
    auto* root = list->getRootItem();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->name, "ROOT");
    EXPECT_EQ (root->commandId, CommandIds::none);
    EXPECT_FALSE (list->getTreeView()->isRootItemVisible());

    const struct { const char* name; int command; } expected[] = {
        { "Equalizer", CommandIds::showEqualiser },
        { "Zyr", CommandIds::showRoomCorrection },
        { "Audio Conditioner", CommandIds::showConditioner },
        { "Settings", CommandIds::showSettings },
        { "Remote", CommandIds::showPairing },
    };

    ASSERT_EQ (root->getNumSubItems(), 5);

    for (int i = 0; i < 5; ++i)
    {
        auto* item = dynamic_cast<CommandTreeViewItem*> (root->getSubItem (i));
        ASSERT_NE (item, nullptr);
        EXPECT_EQ (item->name, expected[i].name);
        EXPECT_EQ (item->commandId, expected[i].command);
        EXPECT_EQ (item->icon.getWidth(), 70);
        EXPECT_EQ (item->activeIcon.getHeight(), 86);

        auto* component = row (expected[i].command);
        ASSERT_NE (component, nullptr) << expected[i].name;
        EXPECT_EQ (component->commandId, expected[i].command);
        EXPECT_EQ (component->label.getText(), expected[i].name);
        EXPECT_FALSE (component->label.isVisible());
    }

    EXPECT_FALSE (list->getTreeView()->keyPressed (juce::KeyPress ('e', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (list->getTreeView()->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
}

TEST_F (CommandList, RowClickOpensItsPanelOrCollapsesTheWindow)
{
    // Started on the equaliser in a wide window.
    const struct { int command, state, width; } clicks[] = {
        { CommandIds::showEqualiser, CompactPanel::equaliser, 180 },        // shown: collapse
        { CommandIds::showEqualiser, CompactPanel::equaliser, 1024 },       // collapsed: open
        { CommandIds::showConditioner, CompactPanel::conditioner, 520 },
        { CommandIds::showConditioner, CompactPanel::conditioner, 180 },
        { CommandIds::showRoomCorrection, CompactPanel::roomCorrection, 520 },
        { CommandIds::showRoomCorrection, CompactPanel::roomCorrection, 180 },
        { CommandIds::showSettings, CompactPanel::settings, 780 },
        { CommandIds::showSettings, CompactPanel::settings, 180 },
        { CommandIds::showPairing, CompactPanel::pairing, 1024 },
        { CommandIds::showPairing, CompactPanel::equaliser, 180 },          // pairing closes to the equaliser
        { CommandIds::showPairing, CompactPanel::pairing, 1024 },
        { CommandIds::showEqualiser, CompactPanel::equaliser, 1024 },
    };

    for (const auto& click : clicks)
    {
        list->performCommand (click.command);
        EXPECT_EQ (view->getState(), click.state) << std::hex << click.command;
        EXPECT_EQ (rig.window.width, click.width) << std::hex << click.command;
        EXPECT_EQ (list->getCurrentCommand(), click.command);
    }

    list->performCommand (0x12345);
    EXPECT_EQ (list->getCurrentCommand(), CommandIds::showEqualiser);
    EXPECT_TRUE (rig.services.fakeDialogs.alerts.empty());
}

TEST_F (CommandList, RowsAreLitByTheirModuleOrWhileTheirPanelIsShown)
{
    auto& graph = rig.graph();
    *ModuleAccess::equaliserBypass (graph) = 0;
    *ModuleAccess::roomCorrectionBypass (graph) = 1;
    *ModuleAccess::noiseReductionBypass (graph) = false;
    MessageLoop::runFor (40);

    EXPECT_TRUE (lit (CommandIds::showEqualiser));
    EXPECT_FALSE (lit (CommandIds::showRoomCorrection));
    EXPECT_FALSE (lit (CommandIds::showConditioner));
    EXPECT_FALSE (lit (CommandIds::showSettings));
    EXPECT_FALSE (lit (CommandIds::showPairing));

    // Switched off elsewhere (its own panel): the row follows at once.
    *ModuleAccess::equaliserBypass (graph) = 1;
    list->performCommand (CommandIds::showConditioner);
    EXPECT_FALSE (lit (CommandIds::showEqualiser));
    EXPECT_TRUE (lit (CommandIds::showConditioner));   // its panel is shown

    list->performCommand (CommandIds::showSettings);
    EXPECT_TRUE (lit (CommandIds::showSettings));
    EXPECT_FALSE (lit (CommandIds::showConditioner));
    list->performCommand (CommandIds::showPairing);
    EXPECT_TRUE (lit (CommandIds::showPairing));
    EXPECT_FALSE (lit (CommandIds::showSettings));

    // A missing module leaves its row unlit.
    graph.removeNode (juce::AudioProcessorGraph::NodeID (DefaultChain::roomCorrectionNode));
    EXPECT_FALSE (list->isCommandActive (CommandIds::showRoomCorrection));
}

TEST_F (CommandList, OnOffCommandsSwitchTheModuleAndItsKeyTogether)
{
    auto& graph = rig.graph();
    const struct { int command; const char* key; juce::Value* value; bool valueMeansOn; } switches[] = {
        { CommandIds::equaliserOnOff, SettingsKeys::eqbypass, ModuleAccess::equaliserBypass (graph), false },
        { CommandIds::conditionerOnOff, SettingsKeys::nrbypass, ModuleAccess::noiseReductionBypass (graph), true },
        { CommandIds::roomCorrectionOnOff, SettingsKeys::zyrbypass, ModuleAccess::roomCorrectionBypass (graph), false },
        { CommandIds::headphoneBypassOnOff, SettingsKeys::headphoneBypass, ModuleAccess::headphoneBypass (graph), false },
    };

    for (const auto& s : switches)
    {
        ASSERT_NE (s.value, nullptr) << s.key;
        const bool wasOn = (bool) s.value->getValue() == s.valueMeansOn;

        for (int round = 1; round <= 2; ++round)
        {
            list->performCommand (s.command);
            const bool on = (bool) s.value->getValue() == s.valueMeansOn;
            EXPECT_EQ (on, round == 1 ? ! wasOn : wasOn) << s.key << " round " << round;

            // The key follows once the change is heard.
            MessageLoop::runFor (40);
            const auto stored = rig.services.getSetting (s.key);
            EXPECT_TRUE (stored.isInt()) << s.key;
            EXPECT_EQ ((int) stored, on ? 0 : 1) << s.key << " round " << round;
        }
    }

    // The module lights the conditioner row at once.
    list->performCommand (CommandIds::showEqualiser);
    const bool acOn = (bool) ModuleAccess::noiseReductionBypass (graph)->getValue();
    EXPECT_EQ (list->isCommandActive (CommandIds::showConditioner), acOn);
    list->performCommand (CommandIds::conditionerOnOff);
    EXPECT_EQ (list->isCommandActive (CommandIds::showConditioner), ! acOn);

    // Without the module nothing changes.
    graph.removeNode (juce::AudioProcessorGraph::NodeID (DefaultChain::equaliserNode));
    rig.services.setSetting (SettingsKeys::eqbypass, 7);
    EXPECT_FALSE (ModuleSwitches::toggle (graph, CommandIds::equaliserOnOff));
    EXPECT_EQ ((int) rig.services.getSetting (SettingsKeys::eqbypass), 7);
    EXPECT_FALSE (ModuleSwitches::toggle (graph, CommandIds::showEqualiser));
}
