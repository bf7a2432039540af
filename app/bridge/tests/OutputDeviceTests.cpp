/*
 * Checks how the phone's choice of output moves through the audio device manager, the program's
 * own device list and the routing, using fake devices and a fake sound server. A request names a
 * device; afterwards the open device, the current index in the list and, where there is one, the
 * routing must all agree, whether the switch was taken, refused or rolled back. DeviceRig starts
 * with "Speakers" open, so a refused or failed choice shows as that output staying.
 */
#include "BridgeTestSupport.h"

#include "CDeviceManager.h"
#include "FakeAudioDeviceType.h"
#include "FakeSoundServer.h"
#include "MessageLoop.h"
#include "TavikHardwareDevice.h"

#include <gtest/gtest.h>

namespace
{
    // The stand-in devices under the name of a type the program supports, with the ALSA
    // devices that play into the default sink beside them (listed, never made).
    std::unique_ptr<FakeAudioDeviceType> alsaLikeType()
    {
        auto type = makeTestDeviceType (true, "ALSA");
        type->outputs = { "default", "pulse", "Speakers", "Mono Speaker", "TavikStream" };
        // These names are listed but fail to open. Index 2 below makes "Speakers" the default, the
        // first name that does open.
        type->unavailable = { "default", "pulse", "TavikStream" };
        type->defaultIndex = 2;
        return type;
    }

    // Opens the fake devices and then creates a paired bridge on them. The bridge is declared
    // last, so it is destroyed before the manager and the list it points to.
    struct DeviceRig
    {
        DeviceRig()
        {
            auto alsa = alsaLikeType();
            // Kept before ownership moves to the manager, so that a test can change which devices
            // open later on.
            type = alsa.get();
            manager.addAudioDeviceType (std::move (alsa));
            manager.setCurrentAudioDeviceType ("ALSA", true);
            juce::AudioDeviceManager::AudioDeviceSetup setup;
            setup.outputDeviceName = "Speakers";
            setup.inputDeviceName = "Microphone";
            setup.sampleRate = 48000;
            setup.bufferSize = 512;
            // No saved state and no falling back to a default device, so a failed open shows up as
            // an error. It is stored because the ASSERT macros can't be used in a constructor;
            // tests check it first.
            error = manager.initialise (2, 2, nullptr, false, {}, &setup);

            // The order fixes the indices the tests compare with list.current: "Speakers" is 0 and
            // "Mono Speaker" is 1.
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

        // The bridge goes first, while the device and the manager it uses are still there.
        ~DeviceRig() { rig.destroy(); manager.closeAudioDevice(); }

        juce::String output() { return manager.getAudioDeviceSetup().outputDeviceName; }

        void choose (const char* name)
        {
            const char* text = name;
            rig.listener().onSetOutputDevice (text);
            MessageLoop::runFor (30);
        }

        juce::AudioDeviceManager manager;
        FakeAudioDeviceType* type = nullptr;   // owned by manager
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
    // Five outputs exist in the device type, but only the two that are not played into the default
    // sink or used as the program's own stream are listed.
    EXPECT_EQ (d.rig.coordinator.calls, std::vector<std::string> { "setOutputDeviceList [Speakers] [Mono Speaker] current [Speakers]" });
    d.rig.coordinator.calls.clear();

    // Refused: the device that plays into the default sink, the program's own input, and a
    // name no device has; the output stays.
    for (auto* refused : { "pulse", "default", "TavikStream", "Nowhere", "" })
    {
        SCOPED_TRACE (refused);
        d.choose (refused);
        // Name, open device and list index are all checked, since a refusal must not close the
        // output or move the selection on its way.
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

// The phone switches at once, at any rate, and tells the routing; an output that will not
// open gives the previous one back.
TEST (RemoteOutputDevices, ASwitchAtAnotherRateIsTakenAtOnceAndAFailedOpenRollsBack)
{
    DeviceRig d;
    ASSERT_TRUE (d.error.isEmpty()) << d.error;

    FakeSoundServer server;
    server.addSink ("alsa_output.speakers", "Speakers", 48000.0, true);
    // Runs at 44100 Hz while the device was opened at 48000, so choosing it is a switch to another
    // rate.
    server.addSink ("alsa_output.mono", "Mono Speaker", 44100.0, true);
    TavikHardwareDevice routing (server, &d.manager);
    ASSERT_TRUE (routing.ensureStreamDevice());
    routing.selectOutputDevice ("Speakers");
    routing.setListening (true);
    d.rig.environment.hardwareDevice = [&routing] { return &routing; };
    // The bridge from DeviceRig was created without a routing; it is made anew so that the one
    // taking the requests below starts with it.
    d.rig.destroy();
    d.rig.create();

    d.type->unavailable.add ("Mono Speaker");   // listed, but will not open
    d.choose ("Mono Speaker");
    EXPECT_EQ (d.output(), "Speakers");
    // Stops the test on a null device, because the next check dereferences it.
    ASSERT_NE (d.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (d.manager.getCurrentAudioDevice()->isOpen()) << "the previous output plays again";
    EXPECT_EQ (d.list.current, 0);
    // The roll-back covers the routing too: it must not be left on the output that failed to open.
    EXPECT_EQ (routing.getOutputDeviceName(), "Speakers");

    // The same choice with the device now able to open, which shows that the failed attempt
    // doesn't block a later one.
    d.type->unavailable.removeString ("Mono Speaker");
    d.choose ("Mono Speaker");
    EXPECT_EQ (d.output(), "Mono Speaker");
    EXPECT_EQ (d.list.current, 1);
    EXPECT_EQ (routing.getOutputDeviceName(), "Mono Speaker") << "the routing is told";
    EXPECT_TRUE (routing.isListening());
    EXPECT_TRUE (d.rig.services.fakeDialogs.confirmations.empty()) << "nothing asked at another rate";

    // The routing and the fake server are locals declared after the rig and die before it, so the
    // bridge and the device are shut down here. The rig's destructor then repeats both calls.
    d.rig.destroy();
    d.manager.closeAudioDevice();
}
