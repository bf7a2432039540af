#include "TavikHardwareDevice.h"
#include "PulseSoundServer.h"
#include "DeviceChoices.h"
#include "DeviceTypes.h"
#include "OutputSwitch.h"
#include "PrivateSoundServer.h"
#include "MessageLoop.h"
#include "SinkTone.h"
#include "TestSoundServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace
{
    PrivateSoundServer* const& privateServer = TestSoundServer::forAllTests();

    juce::String pactl (const juce::StringArray& arguments) { return PrivateSoundServer::pactl (arguments).trim(); }

    juce::String moduleOfSink (const juce::String& sinkName)
    {
        for (auto& line : juce::StringArray::fromLines (pactl ({ "list", "short", "modules" })))
            if (line.contains ("module-null-sink") && line.contains ("sink_name=" + sinkName + " "))
                return line.upToFirstOccurrenceOf ("\t", false, false);
        return {};
    }

    class RoutingOnPulseTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE (privateServer != nullptr && privateServer->isRunning()) << (privateServer ? privateServer->getLog() : ""); }

        // The server and the program's routing answer in their own time.
        static constexpr int serverTimeoutMs = 30000;

        juce::ScopedJuceInitialiser_GUI juce;
    };

    struct EventLog : SoundServer::Listener
    {
        void soundServerEvent (SoundServer::Event event, uint32_t) override
        {
            onMessageThread &= juce::MessageManager::getInstance()->isThisTheMessageThread();
            events.push_back (event);
        }
        std::vector<SoundServer::Event> events;
        bool onMessageThread = true;

        std::string describe() const
        {
            std::string text;

            for (auto e : events)
                switch (e)
                {
                    case SoundServer::Event::serverChanged: text += "serverChanged "; break;
                    case SoundServer::Event::sinkAdded:     text += "sinkAdded "; break;
                    case SoundServer::Event::sinkChanged:   text += "sinkChanged "; break;
                    case SoundServer::Event::sinkRemoved:   text += "sinkRemoved "; break;
                    case SoundServer::Event::connected:     text += "connected "; break;
                    case SoundServer::Event::disconnected:  text += "disconnected "; break;
                }

            return text;
        }
    };
}

TEST_F (RoutingOnPulseTest, ServerCallsAndEventsOnTheMessageThread)
{
    PulseSoundServer server;
    ASSERT_TRUE (server.isConnected());
    EventLog log;
    server.setListener (&log);

    auto sink = server.findSink (PrivateSoundServer::outputSink);
    ASSERT_TRUE (sink.has_value());
    EXPECT_EQ (sink->description, PrivateSoundServer::outputDescription);
    EXPECT_EQ (sink->sampleRate, 48000.0);
    EXPECT_FALSE (sink->loadedByVelmor);

    ASSERT_TRUE (server.setSinkMute (PrivateSoundServer::outputSink, true));
    EXPECT_TRUE (server.findSink (PrivateSoundServer::outputSink)->muted);
    ASSERT_TRUE (server.setSinkMute (PrivateSoundServer::outputSink, false));

    auto module = server.loadNullSink ("velmor_probe", "Probe \"quoted\" sink", 44100);
    ASSERT_TRUE (module.has_value());
    auto probe = server.findSink ("velmor_probe");
    ASSERT_TRUE (probe.has_value());
    EXPECT_TRUE (probe->loadedByVelmor);
    EXPECT_EQ (probe->sampleRate, 44100.0);
    EXPECT_EQ (probe->description, "Probe quoted sink");

    // PulseAudio queues events and sends them when its main loop comes round. Over the
    // shared-memory channel it answers request after request without coming round while a
    // client's next request follows its answer closely, as this test's calls do on a busy
    // machine; queued changes of one object then merge, and a sink's "new" still queued when
    // the sink is removed is dropped. A listener that reads the state again at each event
    // loses nothing by that; here the added sink is heard before it is removed.
    auto has = [&] (SoundServer::Event e) { return std::find (log.events.begin(), log.events.end(), e) != log.events.end(); };
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return has (SoundServer::Event::sinkAdded); }, serverTimeoutMs))
        << "events seen: " << log.describe();

    ASSERT_TRUE (server.setDefaultSink ("velmor_probe"));
    // PipeWire's pulse server answers before its session manager has made the change.
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return server.getDefaultSink() == "velmor_probe"; }, serverTimeoutMs))
        << privateServer->describeState();
    ASSERT_TRUE (server.setDefaultSink (PrivateSoundServer::outputSink));
    EXPECT_TRUE (server.unloadModule (*module));
    // The server answers before the module is gone.
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return ! server.findSink ("velmor_probe").has_value(); }, serverTimeoutMs));
    EXPECT_FALSE (server.setDefaultSink ("no_such_sink"));

    EXPECT_TRUE (MessageLoop::runUntil ([&] { return has (SoundServer::Event::sinkAdded) && has (SoundServer::Event::sinkRemoved)
                                         && has (SoundServer::Event::serverChanged) && has (SoundServer::Event::sinkChanged); }, serverTimeoutMs))
        << "events seen: " << log.describe() << "\n" << privateServer->describeState();
    EXPECT_TRUE (log.onMessageThread);
    server.setListener (nullptr);
}

TEST_F (RoutingOnPulseTest, RoutesTheDefaultThroughTavikStreamFollowsTheUserAndRestores)
{
    // The program finds no "TavikStream" and loads its own.
    auto preloaded = moduleOfSink ("TavikStream");
    ASSERT_TRUE (preloaded.isNotEmpty());
    pactl ({ "unload-module", preloaded });
    auto secondModule = pactl ({ "load-module", "module-null-sink", "sink_name=velmor_test_output2", "rate=48000",
                                 "sink_properties=device.description=VelmorTestOutput2" });
    ASSERT_TRUE (secondModule.isNotEmpty());

    PulseSoundServer server;
    juce::AudioDeviceManager manager;
    DeviceTypes::addSupportedTypes (manager);
    manager.setCurrentAudioDeviceType (DeviceTypes::supportedTypeNames()[0], true);

    {
        TavikHardwareDevice routing (server, &manager, privateServer->getDirectory().getChildFile ("routing.xml"));
        ASSERT_TRUE (routing.ensureStreamDevice());
        EXPECT_EQ (routing.getOutputDeviceId(), PrivateSoundServer::outputSink);
        ASSERT_TRUE (server.findSink ("TavikStream").has_value());
        EXPECT_TRUE (server.findSink ("TavikStream")->loadedByVelmor);

        if (auto* type = manager.getCurrentDeviceTypeObject())
            type->scanForDevices();

        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = "TavikStream";
        setup.outputDeviceName = routing.getOutputDeviceName();
        setup.sampleRate = 48000.0;
        setup.bufferSize = 512;
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
        ASSERT_TRUE (routing.setDefaultOutputDevice ("TavikStream"));
        routing.handlePropertyChange (TavikHardwareDevice::Change::sampleRate);
        routing.setListening (true);
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return pactl ({ "get-default-sink" }) == "TavikStream"; }, serverTimeoutMs));

        // The user picks another output in the desktop's sound settings.
        pactl ({ "set-default-sink", "velmor_test_output2" });
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return routing.getOutputDeviceId() == "velmor_test_output2"
                                             && pactl ({ "get-default-sink" }) == "TavikStream"; }, serverTimeoutMs))
            << "the routing's output: " << routing.getOutputDeviceId() << "\n" << privateServer->describeState();
        EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, "VelmorTestOutput2");
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        EXPECT_TRUE (manager.getCurrentAudioDevice()->isOpen());

        manager.closeAudioDevice();
    }

    EXPECT_TRUE (MessageLoop::runUntil ([&] { return pactl ({ "get-default-sink" }) == "velmor_test_output2"; }, serverTimeoutMs)) << "back on the real output, not " << pactl ({ "get-default-sink" });
    EXPECT_TRUE (moduleOfSink ("TavikStream").isEmpty()) << "what the program loaded is gone";

    pactl ({ "unload-module", secondModule });
    pactl ({ "load-module", "module-null-sink", "sink_name=TavikStream", "rate=48000", "sink_properties=device.description=TavikStream" });
    pactl ({ "set-default-sink", PrivateSoundServer::outputSink });
}

// The desktop's sound server restarts while the program runs: the routing finds it
// again and puts the default back on "TavikStream"; at quit the real output returns.
TEST_F (RoutingOnPulseTest, FindsTheServerAgainAfterItRestarts)
{
    PulseSoundServer server;
    {
        TavikHardwareDevice routing (server, nullptr);
        ASSERT_TRUE (routing.ensureStreamDevice());
        ASSERT_TRUE (routing.setDefaultOutputDevice ("TavikStream"));
        routing.setListening (true);

        ASSERT_TRUE (privateServer->restart());
        EXPECT_EQ (pactl ({ "get-default-sink" }), PrivateSoundServer::outputSink) << "a fresh server";

        EXPECT_TRUE (MessageLoop::runUntil ([&] { return server.isConnected() && pactl ({ "get-default-sink" }) == "TavikStream"; }, serverTimeoutMs));
        EXPECT_EQ (routing.getOutputDeviceId(), PrivateSoundServer::outputSink);
    }
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return pactl ({ "get-default-sink" }) == PrivateSoundServer::outputSink; }, serverTimeoutMs));
}

// The server stops answering (hung, or stopped) while the program runs: no call holds the
// message thread for long, the calls after the first fail at once, and the server is found
// again once it answers. libpulse itself would wait 30 s for each answer.
TEST_F (RoutingOnPulseTest, AServerThatStopsAnsweringHoldsNoCallForLong)
{
    PulseSoundServer server;
    ASSERT_TRUE (server.isConnected());
    EventLog log;
    server.setListener (&log);

    const auto process = privateServer->pulseProtocolProcess();
    ASSERT_GT (process, 0);
    ASSERT_EQ (kill (process, SIGSTOP), 0);
    struct Continue { pid_t pid; ~Continue() { kill (pid, SIGCONT); } } continueAtEnd { process };

    // The lists come from the standing reading, without asking the server.
    auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (server.findSink (PrivateSoundServer::outputSink).has_value());
    EXPECT_EQ (server.getDefaultSink(), PrivateSoundServer::outputSink);
    EXPECT_LT ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 5.0) << "no call to the stopped server";

    // An action (the default it has already) asks the server.
    started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (server.setDefaultSink (PrivateSoundServer::outputSink));
    const auto firstSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    EXPECT_LT (firstSeconds, 20.0) << "a call waits a few seconds at most";

    started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (server.isConnected());
    EXPECT_TRUE (server.getSinks().empty());
    EXPECT_FALSE (server.setDefaultSink ("TavikStream"));
    EXPECT_FALSE (server.loadNullSink ("velmor_probe", "Probe", 0).has_value());
    EXPECT_TRUE (server.getDefaultSink().isEmpty());
    EXPECT_LT ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 5.0) << "the calls after it fail at once";

    // Reconnection is tried from the message loop, which stays free meanwhile.
    started = juce::Time::getMillisecondCounterHiRes();
    MessageLoop::runFor (1000);
    EXPECT_LT ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 5.0);

    kill (process, SIGCONT);
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return server.isConnected(); }, serverTimeoutMs));
    EXPECT_TRUE (server.findSink (PrivateSoundServer::outputSink).has_value());
    // The server's own events may follow (the action it got while stopped is done then).
    const auto lost = std::find (log.events.begin(), log.events.end(), SoundServer::Event::disconnected);
    ASSERT_NE (lost, log.events.end()) << log.describe();
    EXPECT_NE (std::find (lost, log.events.end(), SoundServer::Event::connected), log.events.end()) << log.describe();
    EXPECT_TRUE (log.onMessageThread);
    server.setListener (nullptr);
}

// At the start a server that has its socket but answers slowly (a machine busy with other
// work) is waited for rather than taken for missing: stopped for longer than a later call
// waits, it is still reached by the first connection.
TEST_F (RoutingOnPulseTest, AServerSlowToAnswerAtTheStartIsWaitedFor)
{
    const auto process = privateServer->pulseProtocolProcess();
    ASSERT_GT (process, 0);
    ASSERT_EQ (kill (process, SIGSTOP), 0);
    struct Continue { pid_t pid; ~Continue() { kill (pid, SIGCONT); } } continueAtEnd { process };
    std::thread resume ([process] { std::this_thread::sleep_for (std::chrono::seconds (7)); kill (process, SIGCONT); });

    PulseSoundServer server;
    resume.join();
    EXPECT_TRUE (server.isConnected());
    EXPECT_TRUE (server.findSink (PrivateSoundServer::outputSink).has_value());
}

// No server answers: the program reports the driver missing at once, without hanging.
TEST_F (RoutingOnPulseTest, NoServerMeansDriverMissing)
{
    auto previous = juce::SystemStats::getEnvironmentVariable ("PULSE_SERVER", {});
    setenv ("PULSE_SERVER", ("unix:" + privateServer->getDirectory().getChildFile ("no-such-socket").getFullPathName()).toRawUTF8(), 1);

    {
        PulseSoundServer server;
        EXPECT_FALSE (server.isConnected());
        EXPECT_TRUE (server.getSinks().empty());
        EXPECT_FALSE (server.setDefaultSink ("TavikStream"));
        EXPECT_FALSE (server.loadNullSink ("TavikStream", "TavikStream", 0).has_value());

        TavikHardwareDevice routing (server, nullptr);
        EXPECT_FALSE (routing.ensureStreamDevice());
        routing.restoreSystemOutput();
    }

    setenv ("PULSE_SERVER", previous.toRawUTF8(), 1);
}

// Two outputs with one description (two identical headsets): the device type and the routing
// name each the same way, by its server name; the second one chosen plays there and is what
// the routing keeps; unplugging the first leaves the sound and the name where they are; the
// quit leaves the second the default; and the names earlier versions stored find it.
TEST_F (RoutingOnPulseTest, TwoOutputsWithOneDescriptionAreToldApartAndKept)
{
    const auto folder = privateServer->getDirectory().getChildFile ("twins");
    ASSERT_TRUE (folder.createDirectory());
    SinkTone::Unload twinA { SinkTone::loadSink ("twin_a", "USB Headset") }, twinB { SinkTone::loadSink ("twin_b", "USB Headset") };
    ASSERT_TRUE (twinA.module.isNotEmpty() && twinB.module.isNotEmpty());
    const auto stateFile = folder.getChildFile ("routing.xml");
    const juce::String nameA = "USB Headset (twin_a)", nameB = "USB Headset (twin_b)";

    PulseSoundServer server;
    juce::AudioDeviceManager manager;
    DeviceTypes::addSupportedTypes (manager);
    manager.setCurrentAudioDeviceType (DeviceTypes::supportedTypeNames()[0], true);
    SinkTone::PassThrough passThrough;
    manager.addAudioCallback (&passThrough);

    {
        TavikHardwareDevice routing (server, &manager, stateFile);
        ASSERT_TRUE (routing.ensureStreamDevice());
        auto* type = manager.getCurrentDeviceTypeObject();
        ASSERT_NE (type, nullptr);
        type->scanForDevices();

        EXPECT_EQ (routing.getDeviceName ("twin_a"), nameA);
        EXPECT_EQ (routing.getDeviceName ("twin_b"), nameB);
        const auto offered = DeviceChoices::outputs (manager).items;
        EXPECT_TRUE (offered.contains (nameA) && offered.contains (nameB)) << offered.joinIntoString (" | ");

        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = "TavikStream";
        setup.outputDeviceName = routing.getOutputDeviceName();
        setup.sampleRate = 48000.0;
        setup.bufferSize = 512;
        setup.useDefaultInputChannels = false;
        setup.inputChannels.setRange (0, 2, true);
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
        ASSERT_TRUE (routing.setDefaultOutputDevice ("TavikStream"));
        routing.setListening (true);

        // The user chooses the second headset (the status icon's menu, the settings page).
        OutputSwitch::Request request;
        request.output = nameB;
        request.closeFirst = true;
        ASSERT_TRUE (OutputSwitch (manager, &routing).apply (request, OutputSwitch::RatePolicy::switchAtOnce).ok());
        EXPECT_EQ (routing.getOutputDeviceId(), "twin_b");
        EXPECT_EQ (routing.getOutputDeviceName(), nameB);
        EXPECT_TRUE (stateFile.loadFileAsString().contains ("realOutput=\"twin_b\"")) << stateFile.loadFileAsString();

        SinkTone::Player tone (folder, "TavikStream");
        SinkTone::Recorder onB (folder, "twin_b"), onReal (folder, PrivateSoundServer::outputSink);
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return onB.hasToneFrom (0); }, serverTimeoutMs)) << "the tone plays on the second headset";

        // Names stored by an earlier version find the headset in use.
        EXPECT_EQ (routing.findDeviceByName ("USB Headset (2)"), "twin_b");
        EXPECT_EQ (routing.findDeviceByName ("USB Headset"), "twin_b");

        // The first headset is unplugged.
        PrivateSoundServer::pactl ({ "unload-module", twinA.module });
        twinA.module.clear();
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return ! server.findSink ("twin_a").has_value(); }, serverTimeoutMs));
        ASSERT_TRUE (MessageLoop::flush());
        const auto afterUnplug = onB.frames();
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return onB.frames() > afterUnplug + 48000 && onB.hasToneFrom (afterUnplug + 24000); },
                                            serverTimeoutMs))
            << "the sound stays on the second headset";
        EXPECT_FALSE (onReal.hasToneFrom (0)) << "nothing moved to the other output";
        EXPECT_EQ (routing.getOutputDeviceId(), "twin_b");
        EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, nameB);
        EXPECT_EQ (routing.getDeviceName ("twin_b"), nameB) << "the name stays";
        type->scanForDevices();
        EXPECT_TRUE (type->getDeviceNames().contains (nameB)) << type->getDeviceNames().joinIntoString (" | ");

        // Plugged in again and chosen at once, before the device type has read the server
        // since: the switch finds it all the same, under its name of before.
        twinA.module = SinkTone::loadSink ("twin_a", "USB Headset");
        ASSERT_TRUE (twinA.module.isNotEmpty());
        request.output = nameA;
        EXPECT_TRUE (OutputSwitch (manager, &routing).apply (request, OutputSwitch::RatePolicy::switchAtOnce).ok());
        EXPECT_EQ (routing.getOutputDeviceId(), "twin_a");
        request.output = nameB;
        EXPECT_TRUE (OutputSwitch (manager, &routing).apply (request, OutputSwitch::RatePolicy::switchAtOnce).ok());
        EXPECT_EQ (routing.getOutputDeviceId(), "twin_b");
    }

    manager.removeAudioCallback (&passThrough);
    manager.closeAudioDevice();
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return pactl ({ "get-default-sink" }) == "twin_b"; }, serverTimeoutMs))
        << "the output played on stays the default, not " << pactl ({ "get-default-sink" });
    pactl ({ "set-default-sink", PrivateSoundServer::outputSink });
}

// Over the process's one connection the server answers requests in order: a reading begun
// after an action shows what it did, with nothing more to wait for. Rounds of every action,
// each read back at once.
TEST_F (RoutingOnPulseTest, AReadingAfterAnActionShowsIt)
{
    PulseSoundServer server;
    ASSERT_TRUE (server.isConnected());

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        const auto module = server.loadNullSink ("velmor_probe", "Probe", 0);
        ASSERT_TRUE (module.has_value());
        EXPECT_TRUE (server.findSink ("velmor_probe").has_value()) << "loaded";

        ASSERT_TRUE (server.setSinkMute ("velmor_probe", true));
        const auto muted = server.findSink ("velmor_probe");
        EXPECT_TRUE (muted.has_value() && muted->muted) << "muted";

        ASSERT_TRUE (server.setDefaultSink ("velmor_probe"));
        EXPECT_EQ (server.getDefaultSink(), "velmor_probe") << "the default";
        ASSERT_TRUE (server.setDefaultSink (PrivateSoundServer::outputSink));
        EXPECT_EQ (server.getDefaultSink(), PrivateSoundServer::outputSink) << "the default back";

        ASSERT_TRUE (server.unloadModule (*module));
        EXPECT_FALSE (server.findSink ("velmor_probe").has_value()) << "unloaded";
    }
}
