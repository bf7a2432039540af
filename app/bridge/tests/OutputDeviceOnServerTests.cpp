// The phone's output list and choice on the private sound server, with two outputs of one
// description (two identical headsets).
#include "BridgeTestSupport.h"

#include "CDeviceManager.h"
#include "DeviceTypes.h"
#include "MessageLoop.h"
#include "PulseSoundServer.h"
#include "SinkTone.h"
#include "TavikHardwareDevice.h"
#include "TestSoundServer.h"

#include <gtest/gtest.h>

namespace
{
    // Set up while statics are initialised, before any test body runs; the test therefore checks
    // for null and for a running server before it uses it.
    PrivateSoundServer* const& privateServer = TestSoundServer::forAllTests();
    constexpr int serverTimeoutMs = MessageLoop::hangCeilingMs;
}

TEST (RemoteOutputDevicesOnServer, ThePhoneListsBothHeadsetsAndTheSecondChosenPlaysThere)
{
    ASSERT_TRUE (privateServer != nullptr && privateServer->isRunning());
    const auto folder = privateServer->getDirectory().getChildFile ("phone");
    ASSERT_TRUE (folder.createDirectory());
    // Both sinks carry the same description and differ only in the sink name, which is why the
    // list must add that name in brackets. The guards are declared first and so destroyed last,
    // after everything that may be using the sinks.
    SinkTone::Unload twinA { SinkTone::loadSink ("twin_a", "USB Headset") }, twinB { SinkTone::loadSink ("twin_b", "USB Headset") };
    ASSERT_TRUE (twinA.module.isNotEmpty() && twinB.module.isNotEmpty());
    const std::string nameA = "USB Headset (twin_a)", nameB = "USB Headset (twin_b)";

    PulseSoundServer server;
    juce::AudioDeviceManager manager;
    DeviceTypes::addSupportedTypes (manager);
    manager.setCurrentAudioDeviceType (DeviceTypes::supportedTypeNames()[0], true);
    SinkTone::PassThrough passThrough;
    manager.addAudioCallback (&passThrough);
    CDeviceManager list;

    {
        TavikHardwareDevice routing (server, &manager);
        ASSERT_TRUE (routing.ensureStreamDevice());
        // Scanned after the stream device was made, so that the device type can list "TavikStream"
        // as an input for the setup below.
        manager.getCurrentDeviceTypeObject()->scanForDevices();
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = "TavikStream";
        setup.outputDeviceName = routing.getOutputDeviceName();
        setup.sampleRate = 48000.0;
        setup.bufferSize = 512;
        // With the default channels left on, the manager would ignore the range set next, which
        // switches on channels 0 and 1.
        setup.useDefaultInputChannels = false;
        setup.inputChannels.setRange (0, 2, true);
        // An empty string means the device opened; any other text is the error.
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
        ASSERT_TRUE (routing.setDefaultOutputDevice ("TavikStream"));
        routing.setListening (true);

        BridgeRig rig { nullptr, false };
        // The environment is filled in before create(), so the bridge has the manager, the list
        // and the routing from its start.
        rig.environment.deviceManager = &manager;
        rig.environment.deviceList = &list;
        rig.environment.hardwareDevice = [&routing] { return &routing; };
        rig.create();
        rig.paired (0, 4711, "A");

        rig.listener().onGetOutputDeviceList();
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return ! rig.coordinator.calls.empty(); }, serverTimeoutMs));
        const auto listed = rig.coordinator.calls.front();
        EXPECT_NE (listed.find ("[" + nameA + "]"), std::string::npos) << listed;
        EXPECT_NE (listed.find ("[" + nameB + "]"), std::string::npos) << listed;
        EXPECT_NE (listed.find ("current [" + juce::String (PrivateSoundServer::outputDescription).toStdString() + "]"), std::string::npos) << listed;

        const auto choose = [&] (const std::string& name)
        {
            const char* text = name.c_str();
            rig.listener().onSetOutputDevice (text);
            MessageLoop::flush();
        };

        choose (nameB);
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return manager.getAudioDeviceSetup().outputDeviceName == juce::String (nameB); }, serverTimeoutMs))
            << manager.getAudioDeviceSetup().outputDeviceName;
        // The phone sends the listed name, but the routing must end at the sink behind it. The
        // shared description alone could not tell the two headsets apart.
        EXPECT_EQ (routing.getOutputDeviceId(), "twin_b");

        SinkTone::Player tone (folder, "TavikStream");
        // The tone is played into the stream device and recorded at the second headset, so it
        // passes through the manager's input, the pass-through callback and the chosen output.
        SinkTone::Recorder onB (folder, "twin_b");
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return onB.hasToneFrom (0); }, serverTimeoutMs)) << "the tone plays on the second headset";

        // A phone that still holds the name an earlier version listed for a headset gets a
        // headset of that description.
        choose (PrivateSoundServer::outputDescription);
        // Moves the output off the headsets first. Otherwise the next wait would succeed at once,
        // with "twin_b" still chosen from before.
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return routing.getOutputDeviceId() == PrivateSoundServer::outputSink; }, serverTimeoutMs));
        // Matches neither listed name, so either twin is accepted, but the setup must then hold
        // one of the two full names.
        choose ("USB Headset (2)");
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return routing.getOutputDeviceId().startsWith ("twin_"); }, serverTimeoutMs))
            << routing.getOutputDeviceId();
        EXPECT_TRUE (manager.getAudioDeviceSetup().outputDeviceName == juce::String (nameA)
                     || manager.getAudioDeviceSetup().outputDeviceName == juce::String (nameB));

        // The bridge reaches the routing through a captured reference, so it goes while the
        // routing still exists.
        rig.destroy();
    }

    // The callback was declared after the manager and is destroyed before it, so it has to be
    // taken out by hand. The default sink is then put back, as the server is shared with other
    // tests.
    manager.removeAudioCallback (&passThrough);
    manager.closeAudioDevice();
    PrivateSoundServer::pactl ({ "set-default-sink", PrivateSoundServer::outputSink });
}
