#pragma once

#include "DeviceTypes.h"
#include "MessageLoop.h"
#include "PrivateSoundServer.h"
#include "PulseSoundServer.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

// The routing hears of a change through the sound server's events and refills what it shows
// in answer (the settings page, the outputs an output switch chooses from): a device type's
// lists, taken without waiting, must show the change each event tells of. An output is
// plugged in and taken out again, rounds times; each time the lists are read in answer to
// the routing's event.
inline void expectTheListsShowWhatTheRoutingHears (juce::AudioIODeviceType& type, int rounds = 20)
{
    type.scanForDevices();
    PulseSoundServer routing;
    ASSERT_TRUE (routing.isConnected());

    struct Refill final : SoundServer::Listener
    {
        explicit Refill (juce::AudioIODeviceType& t) : type (t) {}

        void soundServerEvent (SoundServer::Event event, uint32_t) override
        {
            if (event != SoundServer::Event::sinkAdded && event != SoundServer::Event::sinkRemoved)
                return;

            DeviceTypes::scanWithoutWaiting (type);
            heard.push_back ({ event, type.getDeviceNames (false).contains ("PluggedIn") });
        }

        juce::AudioIODeviceType& type;
        std::vector<std::pair<SoundServer::Event, bool>> heard;   // and whether the output was listed then
    } refill (type);

    routing.setListener (&refill);

    auto heardFirst = [&refill] (SoundServer::Event event) -> std::optional<bool>
    {
        for (auto& [e, listed] : refill.heard)
            if (e == event)
                return listed;

        return std::nullopt;
    };

    for (int round = 0; round < rounds; ++round)
    {
        refill.heard.clear();
        bool ok = false;
        auto module = PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=plugged_in",
                                                   "sink_properties=device.description=PluggedIn" }, &ok).trim();
        ASSERT_TRUE (ok);
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return heardFirst (SoundServer::Event::sinkAdded).has_value(); }, 20000)) << "round " << round;
        EXPECT_TRUE (*heardFirst (SoundServer::Event::sinkAdded)) << "round " << round << ": an added output shows";

        PrivateSoundServer::pactl ({ "unload-module", module });
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return heardFirst (SoundServer::Event::sinkRemoved).has_value(); }, 20000)) << "round " << round;
        EXPECT_FALSE (*heardFirst (SoundServer::Event::sinkRemoved)) << "round " << round << ": a removed output goes";
    }

    routing.setListener (nullptr);
}
