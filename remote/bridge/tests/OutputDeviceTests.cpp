#include "BridgeTestSupport.h"

#include "CDeviceManager.h"
#include "FakeAudioDeviceType.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    // The stand-in devices under the name of a type the program supports, with the ALSA
    // devices that play into the default sink beside them (listed, never made).
    std::unique_ptr<FakeAudioDeviceType> alsaLikeType()
    {
        auto type = makeTestDeviceType (true, "ALSA");
        type->outputs = { "default", "pulse", "Speakers", "Mono Speaker", "TavikStream" };
        type->unavailable = { "default", "pulse", "TavikStream" };
        // Counted from zero in outputs: default is 0, pulse 1, Speakers 2.
        type->defaultIndex = 2;
        return type;
    }

    struct DeviceRig
    {
        DeviceRig()
        {
            manager.addAudioDeviceType (alsaLikeType());
            manager.setCurrentAudioDeviceType ("ALSA", true);
            juce::AudioDeviceManager::AudioDeviceSetup setup;
            setup.outputDeviceName = "Speakers";
            setup.inputDeviceName = "Microphone";
            setup.sampleRate = 48000;
            setup.bufferSize = 512;
            // No fallback to a default device is allowed, so a setup that cannot be opened shows
            // up as an error text. It is kept in a field because gtest's ASSERT macros cannot be
            // used in a constructor.
            error = manager.initialise (2, 2, nullptr, false, {}, &setup);

            // The order gives the indexes that list.current is checked against: Speakers 0, Mono
            // Speaker 1.
            for (auto* name : { "Speakers", "Mono Speaker" })
            {
                auto entry = std::make_unique<CDevice> (&list);
                entry->name = name;
                entry->typeName = "ALSA";
                list.devices.push_back (std::move (entry));
            }

            rig.environment.deviceManager = &manager;
            rig.environment.deviceList = &list;
            rig.create();
            rig.paired (0, 4711, "A");
        }

        ~DeviceRig() { rig.destroy(); manager.closeAudioDevice(); }

        juce::String output() { return manager.getAudioDeviceSetup().outputDeviceName; }

        void choose (const char* name)
        {
            const char* text = name;
            rig.listener().onSetOutputDevice (text);
            MessageLoop::runFor (30);
        }

        // The manager and the list are declared before the rig, which holds pointers to both, so
        // they outlive it.
        juce::AudioDeviceManager manager;
        CDeviceManager list;
        juce::String error;
        BridgeRig rig { nullptr, false };
    };
}

TEST (RemoteOutputDevices, TheListLeavesOutWhatPlaysIntoTheDefaultSinkAndSwitchesAreChecked)
{
    DeviceRig d;
    ASSERT_TRUE (d.error.isEmpty()) << d.error;
    ASSERT_EQ (d.output(), "Speakers");

    d.rig.listener().onGetOutputDeviceList();
    MessageLoop::runFor (30);
    EXPECT_EQ (d.rig.coordinator.calls, std::vector<std::string> { "setOutputDeviceList [Speakers] [Mono Speaker] current [Speakers]" });
    // Cleared so that the last check sees only calls made by the switches.
    d.rig.coordinator.calls.clear();

    // Refused: the device that plays into the default sink, the program's own input, and a
    // name no device has; the output stays.
    for (auto* refused : { "pulse", "default", "TavikStream", "Nowhere", "" })
    {
        SCOPED_TRACE (refused);
        d.choose (refused);
        EXPECT_EQ (d.output(), "Speakers");
        EXPECT_NE (d.manager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (d.list.current, 0);
    }

    d.choose ("Mono Speaker");
    EXPECT_EQ (d.output(), "Mono Speaker");
    EXPECT_NE (d.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (d.list.current, 1);
    EXPECT_TRUE (d.rig.coordinator.calls.empty());   // the phone asks for the list again
}
