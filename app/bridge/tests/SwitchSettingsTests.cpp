// The main content as the program runs it, with the bridge on its graph: a phone's module
// switches and volume leave the settings as the same changes made here do, and the status
// icon ticks what the modules do.
#include "CommandIds.h"
#include "DovrCommandTreeComponent.h"
#include "DovrTaskBarComponent.h"
#include "FakeCoordinator.h"
#include "Lumo2MainComponent.h"
#include "MainTestSupport.h"
#include "MessageLoop.h"
#include "ModuleAccess.h"
#include "RemoteMappings.h"
#include "VelmorRemoteListener.h"
#include "VelmorRemoteManager.h"

#include <gtest/gtest.h>

namespace
{
    struct IconHost final : DovrTaskBarComponent::Host
    {
        explicit IconHost (juce::AudioProcessorGraph& g) : graph (g) {}

        juce::AudioDeviceManager* getDeviceManager() override { return nullptr; }
        juce::AudioProcessorGraph* getGraph() override { return &graph; }
        TavikHardwareDevice* getRouting() override { return nullptr; }
        void showApplication() override {}
        void quitApplication() override {}

        juce::AudioProcessorGraph& graph;
    };

    struct Outcome
    {
        std::map<juce::String, juce::String> settings;
        std::map<juce::String, bool> ticks;
        double gain = 0.0;   // the output stage's, as the volume slider left it
    };

    // The equaliser and the audio conditioner off, room correction on, the volume at the
    // phone's level 50: from the phone, or from here (the switches of the command list and
    // the status icon, the volume slider).
    Outcome switchEverything (bool fromPhone)
    {
        MainComponentRig main;
        main.start();
        auto& graph = main.graph();

        FakeCoordinator coordinator;
        VelmorRemoteManager::Environment environment;
        environment.service = &coordinator;
        environment.graph = [&graph] { return &graph; };
        environment.applicationName = "Velmor Lumo+";
        environment.hostName = "studio.LOCAL";
        auto manager = std::make_unique<VelmorRemoteManager> (environment);
        main.services.setSetting ("remotename1", "A");   // paired as a confirmation leaves it
        main.services.setSetting ("remotecode1", 4711);
        coordinator.confirmed.insert (4711);
        MessageLoop::runFor (40);

        // A known start: everything on, at 0 dB.
        *ModuleAccess::equaliserBypass (graph) = 0;
        *ModuleAccess::roomCorrectionBypass (graph) = 0;
        *ModuleAccess::noiseReductionBypass (graph) = true;
        *ModuleAccess::outputGain (graph) = 0.0;
        MessageLoop::runFor (40);

        if (fromPhone)
        {
            auto& phone = *static_cast<VelmorRemoteListener*> (coordinator.remoteListener);
            bool off = false, on = true;
            int level = 50;
            phone.onSetEQState (off);
            phone.onSetACState (off);
            phone.onSetZyrState (off);
            phone.onSetZyrState (on);
            phone.onSetVolumeLevel (level);
        }
        else
        {
            auto& list = main.main->getCompactView()->getCommandList();
            list.performCommand (CommandIds::equaliserOnOff);
            IconHost host (graph);
            DovrTaskBarComponent icon (host);
            DovrTaskBarComponent::menuResult (CommandIds::conditionerOnOff, &icon);
            ModuleSwitches::toggle (graph, CommandIds::roomCorrectionOnOff);
            ModuleSwitches::toggle (graph, CommandIds::roomCorrectionOnOff);
            *ModuleAccess::outputGain (graph) = RemoteMappings::volumeLevelToGain (50);
        }

        MessageLoop::runFor (40);

        Outcome outcome;
        outcome.settings = main.services.settingsAsText();
        outcome.gain = (double) ModuleAccess::outputGain (graph)->getValue();

        IconHost host (graph);
        DovrTaskBarComponent icon (host);
        for (juce::PopupMenu::MenuItemIterator it (icon.getMenu()); it.next();)
            if (! it.getItem().isSeparator)
                outcome.ticks[it.getItem().text] = it.getItem().isTicked;

        manager = nullptr;
        MessageLoop::runFor (40);
        return outcome;
    }
}

TEST (SwitchSettings, APhonesSwitchesAndLocalSwitchesLeaveTheSameSettings)
{
    const auto phone = switchEverything (true);
    const auto local = switchEverything (false);

    EXPECT_EQ (phone.settings.at ("eqbypass"), "1");
    EXPECT_EQ (phone.settings.at ("nrbypass"), "1");
    EXPECT_EQ (phone.settings.at ("zyrbypass"), "0");
    EXPECT_NEAR (phone.gain, RemoteMappings::volumeLevelToGain (50), 0.5);
    EXPECT_EQ (phone.settings.at ("maingain").getDoubleValue(), phone.gain);

    for (auto& [key, text] : local.settings)
    {
        ASSERT_EQ (phone.settings.count (key), 1u) << key;
        EXPECT_EQ (phone.settings.at (key), text) << key;
    }

    EXPECT_EQ (phone.settings.size(), local.settings.size());
    EXPECT_FALSE (phone.ticks.at ("EQ"));
    EXPECT_FALSE (phone.ticks.at ("AC"));
    EXPECT_TRUE (phone.ticks.at ("Zyr"));
    EXPECT_EQ (phone.ticks, local.ticks);
}
