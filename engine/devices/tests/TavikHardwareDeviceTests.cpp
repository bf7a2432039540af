/*
 * Drives TavikHardwareDevice against a fake sound server and a fake JUCE device type, so sink
 * loading, default changes, mutes and reopens can be checked without hardware. The usual path is
 * openRouting, which makes the virtual sink and opens the audio device from it to a real output,
 * then startRouting, which makes that sink the default and starts listening. A test then changes
 * the server, turns the message loop until the routing has reacted, and compares three records:
 * the server's sinks, the device manager's setup and the fake type's list of opened devices.
 * Destroying the routing is the quit, so scopes and resets in the tests are part of what is
 * checked. The last tests use openRouting and makeStreamDefaultWhenFlowing to check the hand-over
 * at the start step by step.
 */
#include "TavikHardwareDevice.h"
#include "QuitSignalWatcher.h"
#include "CDeviceManager.h"
#include "FakeSoundServer.h"
#include "FakeAudioDeviceType.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace
{
    // The server knows a sink by this key, while the device manager knows it by its description,
    // such as "Speakers". Checks on the server and on output ids use the key, checks on the setup
    // and on opened devices use the description.
    constexpr const char* speakers = "alsa_output.speakers";
    constexpr const char* usbDac = "alsa_output.usb";

    // A new fixture is built for each test, so the server's counters, the state file and the
    // timings start fresh. Within one test they are shared by the routings made one after the
    // other.
    class RoutingTest : public ::testing::Test
    {
    protected:
        // The descriptions given to the sinks must match the output names of the fake type:
        // openRouting passes the routing's output name to the device manager, which looks it up
        // among those names.
        void SetUp() override
        {
            server.addSink (speakers, "Speakers", 48000.0, true);
            server.addSink (usbDac, "USB DAC", 48000.0, true);
            type = new FakeAudioDeviceType ({ "Speakers", "USB DAC" }, { "TavikStream", "Microphone" });
            // The manager takes ownership here; the plain pointer is kept so that tests can read
            // the opened devices and change the outputs, and is valid as long as the manager
            // lives.
            manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));
            manager.setCurrentAudioDeviceType ("Fake", true);
            stateFile = folder.getFile().getChildFile ("routing.xml");
            folder.getFile().createDirectory();
            MessageLoop::runFor (30);
        }

        // What the application's start routine does, up to the default.
        std::unique_ptr<TavikHardwareDevice> openRouting (const juce::String& storedOutput = "Speakers")
        {
            // Opens the device but leaves the system default alone, so tests can set up a refused
            // or late default before asking for it.
            auto device = std::make_unique<TavikHardwareDevice> (server, &manager, stateFile, timings);
            // The virtual sink has to exist before its id and rate are read for the setup below.
            EXPECT_TRUE (device->ensureStreamDevice());
            device->selectOutputDevice (storedOutput);

            juce::AudioDeviceManager::AudioDeviceSetup setup;
            setup.outputDeviceName = device->getOutputDeviceName();
            // What applications play into the virtual sink arrives as input and leaves on the real
            // output. The device is opened at the sink's own rate, 48000 in the usual case.
            setup.inputDeviceName = "TavikStream";
            setup.sampleRate = device->getNominalSampleRate (device->getStreamDeviceId());
            EXPECT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
            return device;
        }

        // Brings the routing to its running state: device open, "TavikStream" the default, changes
        // of the server noticed. The default is requested before listening begins, and the last
        // turn of the message loop delivers what is still queued.
        std::unique_ptr<TavikHardwareDevice> startRouting (const juce::String& storedOutput = "Speakers")
        {
            auto device = openRouting (storedOutput);

            if (device->getDefaultOutputName() != "TavikStream")
                EXPECT_TRUE (device->setDefaultOutputDevice ("TavikStream"));

            device->handlePropertyChange (TavikHardwareDevice::Change::sampleRate);
            device->setListening (true);
            MessageLoop::runFor (30);
            return device;
        }

        // Members are destroyed in reverse order, so JUCE stays initialised until the manager is
        // gone, and the server outlives the manager. A routing is a local of the test and goes
        // before them all, which it needs since it holds on to both.
        juce::ScopedJuceInitialiser_GUI juce;
        juce::TemporaryFile folder;
        juce::File stateFile;
        FakeSoundServer server;
        juce::AudioDeviceManager manager;
        FakeAudioDeviceType* type = nullptr;
        // Short times keep the tests quick. A test that needs another value sets the field before
        // it makes the routing, because the timings are handed over in the constructor.
        RoutingTimings timings { 60, 60, 60 };
    };
}

TEST_F (RoutingTest, LoadsTheVirtualSinkWhenMissingAndUnloadsOnlyThatAtQuit)
{
    {
        // The routing dies at the end of this scope; the checks after it see what the destructor
        // did.
        auto routing = startRouting();
        EXPECT_EQ (server.loadCalls, 1);
        ASSERT_NE (server.sink ("TavikStream"), nullptr);
        EXPECT_EQ (server.getDefaultSink(), "TavikStream");
    }

    EXPECT_EQ (server.sink ("TavikStream"), nullptr) << "what the program loaded is unloaded at quit";
    EXPECT_EQ (server.getDefaultSink(), speakers);

    // A "TavikStream" that someone else provides stays.
    server.addSink ("TavikStream", "TavikStream", 48000.0, false);
    {
        auto routing = startRouting();
        // The load count stays at 1 from the first run, so the sink already there was used. The
        // unload count below likewise stays at 1: that sink was not this program's to remove.
        EXPECT_EQ (server.loadCalls, 1);
    }
    EXPECT_NE (server.sink ("TavikStream"), nullptr);
    EXPECT_EQ (server.unloadCalls, 1);
}

TEST_F (RoutingTest, DriverMissingWhenNoServerAnswersOrTheSinkCannotBeMade)
{
    server.failLoad = true;
    // Without a device manager the routing still talks to the server, which is enough here. Each
    // failure gets its own routing, so no state of the first can influence the second.
    TavikHardwareDevice refused (server, nullptr);
    EXPECT_FALSE (refused.ensureStreamDevice());

    server.failLoad = false;
    server.setConnected (false);
    TavikHardwareDevice unreachable (server, nullptr);
    EXPECT_FALSE (unreachable.ensureStreamDevice());
}

TEST_F (RoutingTest, QuitPutsTheDefaultBackOnTheRealOutput)
{
    // The server's default starts as the speakers, so ending on the USB DAC shows that the quit
    // restores the output in use and not merely the earlier default.
    auto routing = startRouting ("USB DAC");
    EXPECT_EQ (routing->getOutputDeviceId(), usbDac);
    EXPECT_EQ (server.getDefaultSink(), "TavikStream");
    EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, "USB DAC");

    routing->restoreSystemOutput();
    EXPECT_EQ (server.getDefaultSink(), usbDac);
    EXPECT_FALSE (stateFile.exists()) << "a clean quit leaves nothing to repair";

    routing->restoreSystemOutput();   // again: nothing more happens
    EXPECT_EQ (server.getDefaultSink(), usbDac);
}

// On PipeWire a default that was set reads as the old one for a moment: the quit waits
// until the server shows the real output, and a server that never does holds it only for
// the bound.
TEST_F (RoutingTest, QuitWaitsUntilTheServerShowsTheRestoredDefault)
{
    timings.restoreConfirmMs = 100;
    {
        auto routing = startRouting ("USB DAC");
        // Set after the start, so only the restore meets the lag. The check below reads the
        // default as well: had the quit returned with stale reads left over, it would still get
        // the old value.
        server.defaultLagReads = 3;
        routing->restoreSystemOutput();
        EXPECT_EQ (server.getDefaultSink(), usbDac) << "the quit ended before the server showed the output";
    }

    // Undoes the lag and the first block's default, so the second routing starts from the same
    // state as the first did.
    server.defaultLagReads = 0;
    ASSERT_TRUE (server.setDefaultSink (speakers));
    {
        auto routing = startRouting ("USB DAC");
        // The server never shows it: the quit returns all the same (a wait without a bound
        // would read the default a billion times over, and never return here).
        server.defaultLagReads = 1 << 30;
        routing->restoreSystemOutput();
        EXPECT_FALSE (stateFile.exists()) << "the default was set: nothing is left to repair";
    }
}

TEST_F (RoutingTest, ADefaultPickedByTheUserBecomesTheRealOutputAndTheDefaultReturns)
{
    auto routing = startRouting();
    int clientCalls = 0;
    routing->clientCallback = [&] { ++clientCalls; };
    // Taken after the start, which has opened devices itself; only an open caused by the pick can
    // raise the count.
    auto opensBefore = type->opened.size();

    server.userSetsDefaultSink (usbDac);
    // Both conditions are needed, because the output can change before the default is back. The
    // short run after it lets the reopen and the client call finish.
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return routing->getOutputDeviceId() == usbDac && server.getDefaultSink() == "TavikStream"; }));
    MessageLoop::runFor (30);

    EXPECT_EQ (routing->getOutputDeviceName(), "USB DAC");
    auto setup = manager.getAudioDeviceSetup();
    EXPECT_EQ (setup.outputDeviceName, "USB DAC") << "the output is the real device, never the default";
    EXPECT_EQ (setup.inputDeviceName, "TavikStream");
    ASSERT_GT (type->opened.size(), opensBefore);
    EXPECT_EQ (type->opened.back().output, "USB DAC");
    // At least one call is required; the exact number is left open, as one pick may lead to more
    // than one notice.
    EXPECT_GE (clientCalls, 1);

    routing->restoreSystemOutput();
    EXPECT_EQ (server.getDefaultSink(), usbDac);
}

// Following the system's output decides only whether the desktop's pick becomes the output;
// in both states the default goes back to "TavikStream" and a lost output is replaced.
TEST_F (RoutingTest, FollowingTheSystemOutputOnAndOff)
{
    for (const bool follow : { true, false })
    {
        SCOPED_TRACE (follow ? "following" : "not following");
        auto routing = startRouting();
        routing->setFollowingSystemOutput (follow);

        server.userSetsDefaultSink (usbDac);
        // Right after the pick the default is the USB DAC, so this starts out false in both
        // states. When not following, the output never changes and offers nothing to wait for,
        // hence the fixed time that follows.
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return server.getDefaultSink() == "TavikStream"; }));
        MessageLoop::runFor (100);
        EXPECT_EQ (routing->getOutputDeviceId(), follow ? usbDac : speakers);
        EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, follow ? "USB DAC" : "Speakers");
        EXPECT_TRUE (routing->isListening());

        // The output in use is unplugged: the other one takes over.
        const juce::String inUse = routing->getOutputDeviceId();
        // When following, the USB DAC is in use by now and the speakers must take over; when not
        // following, it is the other way round.
        const juce::String other = inUse == usbDac ? speakers : usbDac;
        const auto* removed = server.sink (inUse);
        ASSERT_NE (removed, nullptr);
        // A copy, because the pointer into the server's sinks must not be used once the sink is
        // removed.
        const auto description = removed->description;
        server.removeSink (inUse);
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return routing->getOutputDeviceId() == other; }));
        EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, routing->getOutputDeviceName());
        EXPECT_EQ (server.getDefaultSink(), "TavikStream");

        // The routing has to go before the sink is put back, or it would react to the repair. The
        // sink and the default are then as the next pass expects them.
        routing = nullptr;
        server.addSink (inUse, description, 48000.0, true);
        server.setDefaultSink (speakers);
        MessageLoop::runFor (30);
    }
}

TEST_F (RoutingTest, NoticesAreDroppedWhileNotListeningAndThereIsOneSubscription)
{
    auto routing = startRouting();

    // Switching listening off and on must not subscribe again: with a subscription per switch the
    // count would be 6 after this loop, and one change would be handled several times.
    for (int i = 0; i < 5; ++i)
    {
        routing->setListening (false);
        routing->setListening (true);
    }
    EXPECT_EQ (server.listenerRegistrations, 1);

    routing->setListening (false);
    // With listening off the pick simply stands: the output is not moved and the default is not
    // taken back.
    server.userSetsDefaultSink (usbDac);
    MessageLoop::runFor (100);
    EXPECT_EQ (routing->getOutputDeviceId(), speakers);
    EXPECT_EQ (server.getDefaultSink(), usbDac);
}

TEST_F (RoutingTest, AVolumeChangeOfTheVirtualSinkNeitherMutesNorCallsTheClient)
{
    auto routing = startRouting();
    int clientCalls = 0;
    routing->clientCallback = [&] { ++clientCalls; };

    server.changeSampleRate ("TavikStream", routing->getSampleRate());   // a change event, same rate
    // Nothing is expected to happen, so there is no condition to wait for; the time is longer than
    // the 60 ms timings, which gives a wrongly started switch room to show.
    MessageLoop::runFor (100);
    EXPECT_EQ (clientCalls, 0);
    EXPECT_EQ (routing->getSwitchState(), TavikHardwareDevice::SwitchState::idle);
    EXPECT_FALSE (server.sink ("TavikStream")->muted);
    EXPECT_TRUE (routing->isListening());
}

TEST_F (RoutingTest, ARateChangeMutesReopensAtTheNewRateAndUnmutesWithoutBlocking)
{
    auto routing = startRouting();
    ASSERT_EQ (routing->getSampleRate(), 48000.0);   // made at the real output's rate

    // The switch is followed through its states: the sink is muted first while the old rate still
    // holds, then the device is reopened at 96000, and last the sink is unmuted.
    server.changeSampleRate ("TavikStream", 96000.0);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return routing->getSwitchState() == TavikHardwareDevice::SwitchState::muting; }));
    EXPECT_TRUE (server.sink ("TavikStream")->muted);
    EXPECT_EQ (routing->getSampleRate(), 48000.0) << "the rate is taken when the switch happens";

    // The message thread stays free during the switch.
    bool otherWorkRan = false;
    // The posted call runs only when the message loop turns. If the switch blocked the thread, the
    // call would come after it, find the state idle and leave the flag false.
    juce::MessageManager::callAsync ([&] { otherWorkRan = (routing->getSwitchState() != TavikHardwareDevice::SwitchState::idle); });

    ASSERT_TRUE (MessageLoop::runUntil ([&] { return routing->getSwitchState() == TavikHardwareDevice::SwitchState::idle; }));
    EXPECT_TRUE (otherWorkRan);
    EXPECT_EQ (routing->getSampleRate(), 96000.0);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 96000.0);
    EXPECT_EQ (type->opened.back().output, "Speakers");
    EXPECT_FALSE (server.sink ("TavikStream")->muted);
}

TEST_F (RoutingTest, ARateThatChangesBackBeforeTheTimerOnlyUnmutes)
{
    auto routing = startRouting();
    auto opensBefore = type->opened.size();

    // The rate goes from 48000 to 96000 and back while the sink is muted and the switch is
    // pending. Since the rate is read when the timer fires, it equals the one in use and there is
    // nothing to reopen.
    server.changeSampleRate ("TavikStream", 96000.0);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return server.sink ("TavikStream")->muted; }));
    server.changeSampleRate ("TavikStream", 48000.0);

    ASSERT_TRUE (MessageLoop::runUntil ([&] { return routing->getSwitchState() == TavikHardwareDevice::SwitchState::idle; }));
    EXPECT_EQ (routing->getSampleRate(), 48000.0);
    EXPECT_FALSE (server.sink ("TavikStream")->muted);
    EXPECT_EQ (type->opened.size(), opensBefore) << "no reopen";
}

TEST_F (RoutingTest, QuittingDuringARateSwitchUnmutes)
{
    auto routing = startRouting();
    server.changeSampleRate ("TavikStream", 96000.0);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return server.sink ("TavikStream")->muted; }));

    // Destroyed while the sink is still muted and the switch pending, so the destructor has to end
    // the switch as well as restore the default.
    routing.reset();
    ASSERT_NE (server.sink (speakers), nullptr);
    EXPECT_EQ (server.getDefaultSink(), speakers);
    EXPECT_EQ (server.sink ("TavikStream"), nullptr);   // unloaded; and nothing is left muted
    EXPECT_FALSE (server.sink (speakers)->muted);
}

TEST_F (RoutingTest, AStaleVirtualDefaultAtStartIsNotTakenForTheRealOutput)
{
    // A run that crashed left "TavikStream" as default (and, by our marker, as ours).
    auto& stale = server.addSink ("TavikStream", "TavikStream", 48000.0, false);
    // The mark is what makes the sink count as the program's own. The first test adds the same
    // sink without it, and there it survives the quit.
    stale.loadedByVelmor = true;
    stale.ownerModule = 7;
    server.userSetsDefaultSink ("TavikStream");

    {
        // The constructor already chooses the real output, before any other call. The server's
        // default names the virtual sink, which would route the stream into itself, so a real sink
        // is taken instead.
        TavikHardwareDevice routing (server, &manager, stateFile, timings);
        EXPECT_EQ (routing.getOutputDeviceId(), speakers) << "the fallback real device";
        EXPECT_TRUE (routing.ensureStreamDevice());
    }
    EXPECT_EQ (server.getDefaultSink(), speakers);
    EXPECT_EQ (server.sink ("TavikStream"), nullptr) << "the leftover sink of the crashed run is unloaded";
}

TEST_F (RoutingTest, TheNextStartRepairsWhatACrashedRunLeft)
{
    server.addSink ("TavikStream", "TavikStream", 48000.0, false);
    server.userSetsDefaultSink ("TavikStream");
    server.setSinkMute (usbDac, true);

    // What the crashed run had recorded.
    ASSERT_TRUE (stateFile.replaceWithText ("<VelmorRouting realOutput=\"alsa_output.usb\"><Muted sink=\"alsa_output.usb\"/></VelmorRouting>"));

    // The repair happens in the constructor: the recorded sink is unmuted at once, and the
    // recorded output wins over the speakers, which would be the fallback without a record.
    TavikHardwareDevice routing (server, &manager, stateFile, timings);
    EXPECT_FALSE (server.sink (usbDac)->muted);
    EXPECT_EQ (routing.getOutputDeviceId(), usbDac);

    routing.restoreSystemOutput();
    EXPECT_EQ (server.getDefaultSink(), usbDac);
}

TEST_F (RoutingTest, BadStateFileIsIgnored)
{
    server.addSink ("TavikStream", "TavikStream", 48000.0, false);
    server.userSetsDefaultSink ("TavikStream");
    ASSERT_TRUE (stateFile.replaceWithText ("<VelmorRouting realOutput=\"gone\"><Muted"));

    // The text is cut off, so it does not parse as XML. The output name in it must not be used
    // either, and the choice falls back as if there were no file.
    TavikHardwareDevice routing (server, &manager, stateFile, timings);
    EXPECT_EQ (routing.getOutputDeviceId(), speakers);
}

TEST_F (RoutingTest, TheRealOutputGoingAwayMovesTheOutputToAFallback)
{
    auto routing = startRouting ("USB DAC");
    server.removeSink (usbDac);

    // The default is "TavikStream" throughout, so it can't tell which real output to use next; the
    // routing has to pick a remaining real sink itself.
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return routing->getOutputDeviceId() == speakers; }));
    EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, "Speakers");
    EXPECT_EQ (server.getDefaultSink(), "TavikStream");
}

TEST_F (RoutingTest, LookupsByDescriptionOrKey)
{
    TavikHardwareDevice routing (server, nullptr);
    // The description and the key lead to the same id, and an unknown name gives an empty string,
    // which callers can test for.
    EXPECT_EQ (routing.findDeviceByName ("USB DAC"), usbDac);
    EXPECT_EQ (routing.findDeviceByName (usbDac), usbDac);
    EXPECT_EQ (routing.findDeviceByName ("Nothing"), "");
    EXPECT_EQ (routing.getDeviceName (speakers), "Speakers");

    auto setDefaultCalls = server.setDefaultCalls;
    EXPECT_FALSE (routing.setDefaultOutputDevice ("Nothing"));
    EXPECT_EQ (server.setDefaultCalls, setDefaultCalls) << "an unknown name changes nothing";

    // The name is valid this time and the server refuses. The routing must then go on reporting
    // the speakers and not the output it asked for.
    server.failSetDefault = true;
    EXPECT_FALSE (routing.setDefaultOutputDevice ("USB DAC"));
    EXPECT_EQ (routing.getDefaultOutputId(), speakers) << "a failed set leaves the record as it was";
}

TEST_F (RoutingTest, AQuitSignalReachesTheMessageThreadAndRestores)
{
    auto routing = startRouting();
    int received = 0;
    // Declared after the variables its callback refers to, so it is destroyed before them.
    QuitSignalWatcher watcher ([&] (int signalNumber)
    {
        received = signalNumber;
        routing->restoreSystemOutput();
    });
    // This must hold before a signal is raised: unhandled, each of these signals would end the
    // test process.
    ASSERT_TRUE (watcher.isWatching());

    for (int signalNumber : { SIGTERM, SIGHUP, SIGINT })
    {
        // Without the reset, the wait would end at once on the number left by the previous signal.
        received = 0;
        raise (signalNumber);
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return received != 0; }));
        EXPECT_EQ (received, signalNumber);
    }

    EXPECT_EQ (server.getDefaultSink(), speakers);
}

TEST (CDeviceManager, ClosesTheDeviceAndFreesTheSharedManager)
{
    // This test has no fixture, so it initialises JUCE itself, ahead of the shared manager that
    // needs it.
    juce::ScopedJuceInitialiser_GUI juce;
    sharedAudioDeviceManager = std::make_unique<juce::AudioDeviceManager>();
    auto* type = new FakeAudioDeviceType ({ "Speakers" }, { "TavikStream" });
    sharedAudioDeviceManager->addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));
    sharedAudioDeviceManager->setCurrentAudioDeviceType ("Fake", true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Speakers";
    setup.inputDeviceName = "TavikStream";
    ASSERT_EQ (sharedAudioDeviceManager->setAudioDeviceSetup (setup, true), "");
    ASSERT_NE (sharedAudioDeviceManager->getCurrentAudioDevice(), nullptr);

    {
        // The shared manager is a global that the list does not create but does free: when the
        // list leaves this scope, the open device is closed and the pointer becomes null.
        CDeviceManager list;
        for (auto name : { "Speakers", "USB DAC" })
        {
            list.devices.push_back (std::make_unique<CDevice> (&list));
            list.devices.back()->name = name;
            list.devices.back()->typeName = "Fake";
        }
        // Index 1 is "USB DAC", which the fake type does not offer; the clean-up works although
        // the selected entry is not the open device.
        list.current = 1;
        EXPECT_EQ (list.devices.front()->bufferSize, 512);
        EXPECT_EQ (list.devices.front()->sampleRate, 48000);
    }

    EXPECT_EQ (sharedAudioDeviceManager, nullptr);
}

TEST_F (RoutingTest, TheOnlyOutputGoingAwayPausesAndItsReturnPlaysThereAgain)
{
    auto routing = startRouting ("USB DAC");
    // The output not in use goes first, which must leave the device open. The USB DAC is then the
    // last real sink, so its removal leaves no fallback.
    server.removeSink (speakers);
    MessageLoop::runFor (100);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    server.removeSink (usbDac);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return manager.getCurrentAudioDevice() == nullptr; })) << "paused, not on TavikStream";
    EXPECT_EQ (server.getDefaultSink(), "TavikStream");

    server.addSink (usbDac, "USB DAC", 48000.0, true);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return manager.getCurrentAudioDevice() != nullptr; }));
    EXPECT_EQ (type->opened.back().output, "USB DAC");
    EXPECT_EQ (type->opened.back().input, "TavikStream");
    EXPECT_EQ (routing->getOutputDeviceId(), usbDac);

    // The input is "TavikStream", so opening it as output too would feed the sound back into
    // itself. The whole list is checked, as a brief wrong open would not show in the final state.
    for (auto& opened : type->opened)
        EXPECT_NE (opened.output, "TavikStream");
}

TEST_F (RoutingTest, AServerThatComesBackGetsTheDefaultAndAFreshDeviceAgain)
{
    auto routing = startRouting();
    server.setConnected (false);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return manager.getCurrentAudioDevice() == nullptr; })) << "the dead streams are closed";

    // A fresh server: its own default, what the program loaded is gone.
    server.removeSink ("TavikStream");
    // The restarted server's own default is not a pick by the user: the routing must return to the
    // speakers although it follows picks made while it is connected.
    server.userSetsDefaultSink (usbDac);
    MessageLoop::runFor (100);
    // Counted after the old device was closed and before the server returns, so a larger number
    // proves that a new device was opened.
    const auto opensBefore = type->opened.size();
    server.setConnected (true);

    ASSERT_TRUE (MessageLoop::runUntil ([&] { return manager.getCurrentAudioDevice() != nullptr && server.getDefaultSink() == "TavikStream"; }));
    EXPECT_GT (type->opened.size(), opensBefore);
    EXPECT_EQ (type->opened.back().output, "Speakers") << "the output in use before, which still exists";
    EXPECT_NE (server.sink ("TavikStream"), nullptr) << "made again";
}

// PipeWire's pulse server refuses a new default until its session manager is up, which may
// be seconds after the server answers (a login, a restart of the sound services, a busy
// machine), and no event tells when it is up.
TEST_F (RoutingTest, ADefaultRefusedJustAfterTheServerStartedIsAskedForAgain)
{
    {
        SCOPED_TRACE ("the server comes back");
        auto routing = startRouting();
        server.setConnected (false);
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return manager.getCurrentAudioDevice() == nullptr; }));
        server.userSetsDefaultSink (usbDac);
        server.failSetDefault = true;
        server.setConnected (true);
        // Long enough for early requests to be refused. The default is still the server's own, so
        // a later success can only come from asking again.
        MessageLoop::runFor (700);
        ASSERT_EQ (server.getDefaultSink(), usbDac) << "refused so far";

        server.failSetDefault = false;
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return server.getDefaultSink() == "TavikStream"; }, 3000)) << "asked again, with no event";
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return manager.getCurrentAudioDevice() != nullptr; }));
        routing->restoreSystemOutput();
    }

    // At the start, the program is told only once it has the default, or has given up.
    timings.handOverMs = 0;
    // The limit lies between the two waits below: at 700 ms the routing must still be trying, and
    // well before 5000 ms it must have given up if the refusal lasts.
    timings.defaultRetryMs = 1500;

    for (const bool refusalEnds : { true, false })
    {
        SCOPED_TRACE (refusalEnds ? "at the start, refused for a while" : "at the start, refused throughout");
        server.userSetsDefaultSink (speakers);
        server.failSetDefault = true;
        // openRouting and not startRouting, which would set the default itself and fail on the
        // refusal.
        auto routing = openRouting();
        // Empty means not told yet, which a plain bool could not keep apart from being told that
        // the request failed.
        std::optional<bool> told;
        routing->makeStreamDefaultWhenFlowing ([&] (bool isDefault) { told = isDefault; });
        MessageLoop::runFor (700);
        EXPECT_FALSE (told.has_value()) << "not given up at the first refusal";

        server.failSetDefault = ! refusalEnds;
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return told.has_value(); }, 5000));
        EXPECT_EQ (*told, refusalEnds);
        EXPECT_EQ (server.getDefaultSink() == "TavikStream", refusalEnds);
        // The server accepts again before the restore, so that the restore can succeed and the
        // next pass starts clean.
        server.failSetDefault = false;
        routing->restoreSystemOutput();
    }
}

// On PipeWire the default asked for at the start shows a moment after the request. An output
// the user picks in the desktop in that moment is a choice like any other: followed, with
// "TavikStream" the default again, rather than taken for the state before the request and
// overwritten (the program then played on the output it had, and never followed the pick).
// What the server showed as it was asked (a restarted server's own default) is no pick.
TEST_F (RoutingTest, AnOutputPickedWhileTheStreamDefaultIsAwaitedIsFollowed)
{
    timings.handOverMs = 0;
    // Far longer than the 10 seconds waited below, so an answer there can't come from giving up.
    timings.defaultRetryMs = 60000;

    const struct
    {
        const char* what;
        bool following;
        // What the server shows when the request is made. In the last case it is the USB DAC while
        // the speakers are in use, and it shows for four more reads; taking it for a pick would
        // wrongly move the output.
        const char* defaultBefore;
        const char* picked;   // nullptr: no pick; the request shows after a few reads
        // False makes the change without an event, so the routing can find it only by reading the
        // default again on its own.
        bool pickAnnounced;
        const char* playsOn;
    } cases[] = {
        { "following, the user picks another output", true, speakers, usbDac, true, "USB DAC" },
        { "following, a pick seen only by the retry", true, speakers, usbDac, false, "USB DAC" },
        { "not following, the user picks another output", false, speakers, usbDac, true, "Speakers" },
        { "following, the server showed another output as it was asked", true, usbDac, nullptr, true, "Speakers" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        server.defaultLagReads = 0;
        server.userSetsDefaultSink (c.defaultBefore);
        auto routing = openRouting ("Speakers");
        routing->setFollowingSystemOutput (c.following);
        MessageLoop::runFor (30);

        // As the start does: the request, then listening to the server.
        server.defaultLagReads = c.picked != nullptr ? 1 << 30 : 4;
        std::optional<bool> told;
        routing->makeStreamDefaultWhenFlowing ([&] (bool isDefault) { told = isDefault; });
        routing->setListening (true);
        MessageLoop::runFor (30);

        if (c.picked != nullptr)
        {
            ASSERT_FALSE (told.has_value()) << "the request is not shown yet";
            // No message is handled between here and the pick, so the routing can't see its own
            // request fulfilled first: its next read already returns the picked output.
            server.defaultLagReads = 0;
            server.announceUserChanges = c.pickAnnounced;
            server.userSetsDefaultSink (c.picked);
            // Switched on again at once, so that only the pick itself goes unannounced.
            server.announceUserChanges = true;
        }

        ASSERT_TRUE (MessageLoop::runUntil ([&] { return told.has_value(); }, 10000));
        // True in each case, also after a pick: the stream ends up as the default, and the pick
        // decides only where it plays.
        EXPECT_TRUE (*told);
        MessageLoop::runFor (100);
        EXPECT_EQ (server.getDefaultSink(), "TavikStream");
        EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, juce::String (c.playsOn));
        routing->restoreSystemOutput();
    }
}

// The start counts the device's blocks from its open on, while the rest is built: a device
// that has run since hands over at once, with no turn of the message loop. Blocks counted
// before the device last started do not count, nor does a device that ran none.
TEST_F (RoutingTest, BlocksRunSinceTheDeviceStartedHandOverAtOnce)
{
    timings.handOverMs = 60000;   // only flowing blocks end the hand-over here

    struct Case
    {
        const char* what;
        bool blocksBefore, restartAfterThem, atOnce;
    };

    for (const auto& c : { Case { "blocks since the open", true, false, true },
                           Case { "blocks, then the device started again", true, true, false },
                           Case { "no block yet", false, false, false } })
    {
        SCOPED_TRACE (c.what);
        server.userSetsDefaultSink (speakers);
        auto routing = openRouting();
        // Counting begins right after the open, so blocks that run before the hand-over is asked
        // for are not lost.
        routing->countDeviceBlocks();
        // Three full device buffers on two channels; with a buffer of 512 samples that would be
        // 1536 samples.
        const juce::AudioBuffer<float> threeBlocks (2, 3 * manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples());

        if (c.blocksBefore)
            ASSERT_EQ (renderThroughDevice (manager, threeBlocks).getNumSamples(), threeBlocks.getNumSamples());

        if (c.restartAfterThem)
        {
            // Closing and restarting starts the device anew. The three blocks run before it say
            // nothing about whether this device is flowing, so they must no longer count.
            manager.closeAudioDevice();
            manager.restartLastAudioDevice();
            ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        }

        std::optional<bool> told;
        routing->makeStreamDefaultWhenFlowing ([&] (bool isDefault) { told = isDefault; });
        // No turn of the message loop lies between the request and this check, so a value here
        // means the callback ran inside the call itself.
        EXPECT_EQ (told.has_value(), c.atOnce);
        EXPECT_EQ (routing->isHandingOver(), ! c.atOnce);

        if (! c.atOnce)
        {
            // The time limit is 60 seconds, so passing time cannot end the hand-over in this test;
            // the blocks rendered next do.
            MessageLoop::runFor (50);
            EXPECT_FALSE (told.has_value()) << "no block has run since the device started";
            renderThroughDevice (manager, threeBlocks);
            ASSERT_TRUE (MessageLoop::runUntil ([&] { return told.has_value(); }, 5000));
        }

        EXPECT_EQ (told, std::optional<bool> (true));
        EXPECT_EQ (server.getDefaultSink(), "TavikStream");
        EXPECT_FALSE (routing->isHandingOver());
        routing->restoreSystemOutput();
    }
}

// Just after the server came back or the output was plugged in, the output may not open
// yet (its ports not shown, the server still settling): the routing tries it again rather
// than staying silent until something else changes.
TEST_F (RoutingTest, AnOutputThatDoesNotOpenAtOnceIsTriedAgain)
{
    auto routing = startRouting();
    server.setConnected (false);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return manager.getCurrentAudioDevice() == nullptr; }));

    // Set while the server is away, so the first attempt to open after its return is bound to
    // fail.
    type->unavailable.add ("Speakers");
    server.setConnected (true);
    // The default comes back even though the output can't be opened; the two do not wait for each
    // other.
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return server.getDefaultSink() == "TavikStream"; }));
    MessageLoop::runFor (100);
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr) << "not ready yet";

    // Changes the fake type only and sends no server event, so the device can open only because
    // the routing tries again by itself.
    type->unavailable.clear();
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return manager.getCurrentAudioDevice() != nullptr; })) << "opened on a later try, with no event";
    EXPECT_EQ (type->opened.back().output, "Speakers");
    EXPECT_EQ (type->opened.back().input, "TavikStream");
}

TEST_F (RoutingTest, AnOutputAtAnotherRateRemakesTavikStreamThereAndBringsTheStreamsBack)
{
    constexpr const char* hdmi = "alsa_output.hdmi";
    server.addSink (hdmi, "HDMI", 44100.0, true);
    // The device type needs the output too, or the manager could not open it by the name the
    // server gives.
    type->outputs.add ("HDMI");
    auto routing = startRouting();
    ASSERT_EQ (server.sink ("TavikStream")->sampleRate, 48000.0);
    // Stands for an application that plays into the virtual sink. Making the sink again at another
    // rate removes the one it plays into, so the routing has to move it to the new one.
    auto player = server.addPlaybackStream ("Player", "TavikStream");

    server.userSetsDefaultSink (hdmi);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return routing->getOutputDeviceId() == hdmi && server.getDefaultSink() == "TavikStream"; }));

    ASSERT_NE (server.sink ("TavikStream"), nullptr);
    // The speakers run at 48000 and the new output at 44100; the sink is made again to match, so
    // both ends of the device share one rate.
    EXPECT_EQ (server.sink ("TavikStream")->sampleRate, 44100.0);
    EXPECT_EQ (server.sinkOfStream (player), "TavikStream") << "the application plays into the new sink";
    EXPECT_EQ (type->opened.back().output, "HDMI");
    EXPECT_EQ (type->opened.back().sampleRate, 44100.0);
    EXPECT_FALSE (server.sink (hdmi)->muted) << "unmuted after the swap";

    // The sink loaded at the start has been replaced, so the quit must unload its successor and
    // not the one it first recorded.
    routing.reset();
    EXPECT_EQ (server.sink ("TavikStream"), nullptr) << "the sink made again is unloaded at quit";
    EXPECT_EQ (server.getDefaultSink(), hdmi);
}
