#pragma once

#include "FakeAppServices.h"
#include "FakeCoordinator.h"
#include "MessageLoop.h"
#include "VelmorRemoteListener.h"
#include "VelmorRemoteManager.h"

#include <memory>

// A manager on a fake coordinator with settings in memory; the graph is given by the test.
struct BridgeRig
{
    explicit BridgeRig (juce::AudioProcessorGraph* graph = nullptr, bool make = true)
    {
        environment.service = &coordinator;
        environment.graph = [graph] { return graph; };
        environment.showPairingPanel = [this] { ++panelsShown; };
        environment.applicationName = "Velmor Lumo+";
        environment.hostName = "studio.LOCAL";

        if (make)
            create();
    }

    ~BridgeRig() { destroy(); }

    void create() { manager = std::make_unique<VelmorRemoteManager> (environment); }
    void destroy() { manager = nullptr; MessageLoop::runFor (5); }

    VelmorRemoteListener& listener() { return *static_cast<VelmorRemoteListener*> (coordinator.remoteListener); }

    // A remote asks to pair, as the library reports it, and the message thread handles it.
    void ask (int code, const char* name, const char* address = "")
    {
        coordinator.waiting.insert (code);
        ConnectionData data;
        data.code = code;
        std::strncpy (data.name, name, sizeof (data.name) - 1);
        std::strncpy (data.address, address, sizeof (data.address) - 1);
        listener().onAuthenticationRequest (data);
        MessageLoop::runFor (30);
    }

    // Marks a remote as paired in slot (0 or 1) with code, as a confirmation leaves it.
    void paired (int slot, int code, const juce::String& name)
    {
        services.setSetting ("remotename" + juce::String (slot + 1), name);
        services.setSetting ("remotecode" + juce::String (slot + 1), code);
        coordinator.confirmed.insert (code);
    }

    juce::String text (const juce::String& key) { return services.getSetting (key, "").toString(); }
    int number (const juce::String& key) { return (int) services.getSetting (key, 0); }

    FakeAppServices services;
    FakeCoordinator coordinator;
    VelmorRemoteManager::Environment environment;
    std::unique_ptr<VelmorRemoteManager> manager;
    int panelsShown = 0;
};
