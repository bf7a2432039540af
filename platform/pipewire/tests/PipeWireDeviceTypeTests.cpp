// The "PipeWire" device type against a private PipeWire (pipewire, wireplumber and
// pipewire-pulse with null sinks "TavikStream" and "velmor_test_output").
#include "PipeWireAudioIODeviceType.h"
#include "PipeWireGraph.h"
#include "PrivateSoundServer.h"
#include "PulseServerWatch.h"
#include "PulseSoundServer.h"
#include "ListsAfterRoutingEvents.h"
#include "MessageLoop.h"
#include "NumberedNamesAtTheType.h"
#include "TestSoundServer.h"
#include "SoundServerKind.h"
#include "ToneAnalysis.h"
#include "ToneThroughDevice.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <random>
#include <thread>
#include <vector>

namespace
{
    PrivateSoundServer* const& server = TestSoundServer::forAllTests();

    // Keeps the largest block and the frames it was given.
    struct BlockSizes final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOuts, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            for (int ch = 0; ch < numOuts; ++ch)
                std::fill (outputs[ch], outputs[ch] + numSamples, 0.0f);
            largest = std::max (largest.load(), numSamples);
            frames += numSamples;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
        std::atomic<int> largest { 0 };
        std::atomic<int64_t> frames { 0 };
    };

    juce::String runTool (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        if (! process.start (arguments))
            return {};
        auto text = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        return text;
    }

    class PipeWireDeviceTypeTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE (server != nullptr && server->isRunning()) << (server ? server->getLog() : ""); }
        juce::ScopedJuceInitialiser_GUI juce;
    };
}

// PipeWire serves the session, so its type is chosen; the variable overrides the choice.
TEST_F (PipeWireDeviceTypeTest, IsChosenWherePipeWireServesAndTheVariableOverrides)
{
    EXPECT_TRUE (SoundServerKind::pulseServerIsPipeWire());
    EXPECT_TRUE (SoundServerKind::pipeWireAnswers());
    EXPECT_EQ (SoundServerKind::current(), SoundServerKind::Kind::pipeWire);

    setenv ("VELMOR_AUDIO_BACKEND", "pulseaudio", 1);
    EXPECT_EQ (SoundServerKind::current(), SoundServerKind::Kind::pulseAudio);
    setenv ("VELMOR_AUDIO_BACKEND", "pipewire", 1);
    EXPECT_EQ (SoundServerKind::current(), SoundServerKind::Kind::pipeWire);
    unsetenv ("VELMOR_AUDIO_BACKEND");

    // No daemon at all: PulseAudio's type, which then reports the server missing.
    auto runtime = juce::SystemStats::getEnvironmentVariable ("PIPEWIRE_RUNTIME_DIR", {});
    auto pulse = juce::SystemStats::getEnvironmentVariable ("PULSE_SERVER", {});
    setenv ("PIPEWIRE_RUNTIME_DIR", "/nonexistent", 1);
    setenv ("PULSE_SERVER", "unix:/nonexistent/native", 1);
    EXPECT_EQ (SoundServerKind::current(), SoundServerKind::Kind::pulseAudio);
    setenv ("PIPEWIRE_RUNTIME_DIR", runtime.toRawUTF8(), 1);
    setenv ("PULSE_SERVER", pulse.toRawUTF8(), 1);
    EXPECT_EQ (SoundServerKind::current(), SoundServerKind::Kind::pipeWire);
}

// Deciding the server costs the start no wait on anything but the daemon's own answer: the
// pulse side is read from the routing's connection, which answers while the pulse server is
// stopped; the daemon is asked for one round trip, which a stopped session manager does not
// hold up (a bind of its "default" metadata would wait for it, and PipeWire be taken for
// absent). A stopped daemon is absent, within the check's own 2 s.
TEST_F (PipeWireDeviceTypeTest, TheServerKindWaitsOnNoOneButTheDaemon)
{
    PulseSoundServer routing;
    ASSERT_TRUE (routing.isConnected());

    auto isStopped = [] (pid_t pid)
    {
        auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        return stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('T');
    };

    const struct { const char* stopped; pid_t pid; std::function<bool()> check; bool expected; } cases[] = {
        { "the pulse server", server->pulseProtocolProcess(), SoundServerKind::pulseServerIsPipeWire, true },
        { "the session manager", server->sessionManagerProcess(), SoundServerKind::pipeWireAnswers, true },
        { "the daemon", server->graphProcess(), SoundServerKind::pipeWireAnswers, false },
    };

    for (const auto& c : cases)
    {
        ASSERT_GT (c.pid, 0) << c.stopped << ": " << server->describeState();
        struct Continue { pid_t pid; ~Continue() { ::kill (pid, SIGCONT); } } continueAtEnd { c.pid };
        ASSERT_EQ (::kill (c.pid, SIGSTOP), 0);
        ASSERT_TRUE (MessageLoop::waitFor ([&] { return isStopped (c.pid); }));

        std::atomic<bool> done { false };
        bool answer = ! c.expected;
        std::thread check ([&] { answer = c.check(); done = true; });
        const auto cameWhileStopped = MessageLoop::waitFor ([&] { return done.load(); });
        ::kill (c.pid, SIGCONT);
        check.join();

        EXPECT_TRUE (cameWhileStopped) << "with " << c.stopped << " stopped, the check ends on its own";
        EXPECT_EQ (answer, c.expected) << "with " << c.stopped << " stopped";
    }

    EXPECT_TRUE (SoundServerKind::pulseServerIsPipeWire());
    EXPECT_TRUE (SoundServerKind::pipeWireAnswers());
}

TEST_F (PipeWireDeviceTypeTest, ListsSinksAsOutputsAndTavikStreamsMonitorAsTheInput)
{
    PipeWireAudioIODeviceType type;
    type.scanForDevices();

    auto outputs = type.getDeviceNames (false);
    auto inputs = type.getDeviceNames (true);
    EXPECT_TRUE (outputs.contains (PrivateSoundServer::outputDescription)) << outputs.joinIntoString (", ");
    EXPECT_FALSE (outputs.contains ("TavikStream")) << "never the program's own sink";
    ASSERT_FALSE (inputs.isEmpty());
    EXPECT_EQ (inputs[0], "TavikStream");
    EXPECT_TRUE (inputs.contains ("Monitor of " + juce::String (PrivateSoundServer::outputDescription)));
    EXPECT_EQ (outputs[type.getDefaultDeviceIndex (false)], PrivateSoundServer::outputDescription);
    EXPECT_EQ (inputs[type.getDefaultDeviceIndex (true)], "TavikStream");
    EXPECT_EQ (type.getGraphRate(), 48000.0);
    EXPECT_EQ (type.createDevice ("No such output", "No such input"), nullptr);

    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (PrivateSoundServer::outputDescription, "TavikStream"));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getAvailableSampleRates(), juce::Array<double> ({ 48000.0 })) << "the graph's rate only: nothing is resampled";
    EXPECT_EQ (device->getOutputChannelNames(), juce::StringArray ({ "Left", "Right" }));
}

TEST_F (PipeWireDeviceTypeTest, AStoredSecondOfTwoEqualOutputsOpensTheSecondListed)
{
    PipeWireAudioIODeviceType type;
    expectNumberedNamesOpenTheOutputListedSo (type, [] (juce::AudioIODevice& device)
    {
        auto* pipeWire = dynamic_cast<PipeWireAudioIODevice*> (&device);
        return pipeWire != nullptr ? pipeWire->getOutputEndpoint().nodeName : juce::String();
    });
}

// The lists are the reading the routing answers from: an output plugged in and taken out
// again shows and goes, and while PipeWire's daemon answers nothing (stopped, as on a
// swamped machine) the last lists still come, without a wait for it.
TEST_F (PipeWireDeviceTypeTest, ListsFollowTheServerAndDoNotWaitForTheGraph)
{
    PipeWireAudioIODeviceType type;
    type.scanForDevices();
    ASSERT_TRUE (type.getDeviceNames (false).contains (PrivateSoundServer::outputDescription));

    auto outputsNow = [&type]
    {
        type.scanWithoutWaiting();
        return type.getDeviceNames (false);
    };

    bool ok = false;
    auto module = PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=plugged_in",
                                               "sink_properties=device.description=PluggedIn" }, &ok).trim();
    ASSERT_TRUE (ok);
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return outputsNow().contains ("PluggedIn"); }))
        << "a new output shows: " << outputsNow().joinIntoString (", ");
    EXPECT_TRUE (type.getDeviceNames (true).contains ("Monitor of PluggedIn")) << type.getDeviceNames (true).joinIntoString (", ");
    EXPECT_EQ (type.getDeviceNames (true)[0], "TavikStream");

    PrivateSoundServer::pactl ({ "unload-module", module });
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return ! outputsNow().contains ("PluggedIn"); }))
        << "a removed output goes: " << outputsNow().joinIntoString (", ");

    const auto daemon = server->graphProcess();
    ASSERT_GT (daemon, 0) << server->describeState();
    struct Continue { pid_t pid; ~Continue() { ::kill (pid, SIGCONT); } } continueAtEnd { daemon };
    ASSERT_EQ (::kill (daemon, SIGSTOP), 0);
    // The scan runs beside this thread, which only waits: the lists must come while the
    // server stays stopped (one that asked it would wait for it, or for its own time-out).
    std::atomic<bool> scanned { false };
    juce::StringArray whileStopped;
    std::thread scan ([&] { whileStopped = outputsNow(); scanned = true; });
    const auto cameWhileStopped = MessageLoop::waitFor ([&] { return scanned.load(); });
    ::kill (daemon, SIGCONT);
    scan.join();

    EXPECT_TRUE (whileStopped.contains (PrivateSoundServer::outputDescription)) << whileStopped.joinIntoString (", ");
    EXPECT_TRUE (cameWhileStopped) << "the lists come from the standing reading while the daemon is stopped, not from a connection to it";
}

TEST_F (PipeWireDeviceTypeTest, WhatTheRoutingHearsOfTheListsShow)
{
    PipeWireAudioIODeviceType type;
    expectTheListsShowWhatTheRoutingHears (type);
}

// The type lists the outputs the routing reads, even while the pulse server, through which
// the routing reads, lags behind the graph: here an output comes and goes in the graph while
// the pulse server is stopped, and both show it only once the pulse server tells of it.
TEST_F (PipeWireDeviceTypeTest, TheTypeListsWhatTheRoutingReadsWhileThePulseServerLags)
{
    PipeWireAudioIODeviceType type;
    type.scanForDevices();
    PulseSoundServer routing;
    ASSERT_TRUE (routing.isConnected());
    const auto pulseServer = server->pulseProtocolProcess();
    ASSERT_GT (pulseServer, 0);

    auto routingOutputs = [&routing]
    {
        juce::StringArray names;
        for (auto& sink : routing.getSinks())
            if (sink.name != SoundServer::streamSinkName)
                names.add (sink.name);
        names.sort (false);
        return names.joinIntoString (", ");
    };

    auto typeOutputs = [&type]
    {
        type.scanWithoutWaiting();
        juce::StringArray names;
        for (auto& output : type.getOutputs())
            names.add (output.nodeName);
        names.sort (false);
        return names.joinIntoString (", ");
    };

    auto inGraph = [] { return runTool ({ "pw-cli", "ls", "Node" }).contains ("graph_only"); };

    // Stopped for certain (the signal is only queued when kill returns), so that nothing it
    // reads of the graph from here on reaches the watch until it goes on.
    auto isStopped = [pulseServer]
    {
        auto stat = juce::File ("/proc/" + juce::String (pulseServer) + "/stat").loadFileAsString();
        return stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('T');
    };

    for (const bool plugIn : { true, false })
    {
        // Nothing is under way: the outputs as they stand are the ones both show.
        ASSERT_TRUE (MessageLoop::waitFor ([&] { return typeOutputs().contains ("graph_only") != plugIn; }));
        const auto before = routingOutputs();
        ASSERT_EQ (typeOutputs(), before);

        {
            struct Continue { pid_t pid; ~Continue() { ::kill (pid, SIGCONT); } } continueAtEnd { pulseServer };
            ASSERT_EQ (::kill (pulseServer, SIGSTOP), 0);
            ASSERT_TRUE (MessageLoop::waitFor (isStopped));

            if (plugIn)
                runTool ({ "pw-cli", "create-node", "adapter",
                           "{ factory.name=support.null-audio-sink node.name=graph_only node.description=GraphOnly "
                           "media.class=Audio/Sink object.linger=true audio.position=[FL FR] }" });
            else
                runTool ({ "pw-cli", "destroy", "graph_only" });

            ASSERT_TRUE (MessageLoop::waitFor ([&] { return inGraph() == plugIn; })) << (plugIn ? "plugged in" : "taken out");
            EXPECT_EQ (typeOutputs(), before) << "the type lists what the routing reads, not the graph";
            EXPECT_EQ (routingOutputs(), before) << "the reading stands still while the pulse server is stopped";
        }

        EXPECT_TRUE (MessageLoop::waitFor ([&] { return typeOutputs().contains ("graph_only") == plugIn; }))
            << (plugIn ? "plugged in" : "taken out") << ": " << typeOutputs();
        EXPECT_EQ (routingOutputs(), typeOutputs());
    }
}

// An output is found in the graph by its node.name at the open, with its ports and the
// graph's rate read there: a mono output links its one port; one that went away after the
// list was read gives a clear error.
TEST_F (PipeWireDeviceTypeTest, TheOpenFindsTheListedOutputInTheGraphOrSaysItIsGone)
{
    PipeWireAudioIODeviceType type;
    bool ok = false;
    auto module = PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=velmor_mono", "channels=1",
                                               "channel_map=mono", "sink_properties=device.description=MonoOut" }, &ok).trim();
    ASSERT_TRUE (ok);
    ASSERT_TRUE (MessageLoop::waitFor ([&] { type.scanForDevices(); return type.getDeviceNames (false).contains ("MonoOut"); }))
        << type.getDeviceNames (false).joinIntoString (", ");

    juce::BigInteger stereo;
    stereo.setRange (0, 2, true);

    {
        std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("MonoOut", "TavikStream"));
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getOutputChannelNames(), juce::StringArray ({ "Channel 1" })) << "the channels the server lists";
        ASSERT_EQ (device->open (stereo, stereo, 48000.0, 512), "");
        EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
        auto links = runTool ({ "pw-link", "-l" });
        EXPECT_TRUE (links.contains ("velmor_mono:playback_MONO")) << links;
        device->close();
    }

    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("MonoOut", "TavikStream"));
    ASSERT_NE (device, nullptr);
    PrivateSoundServer::pactl ({ "unload-module", module });
    ASSERT_TRUE (MessageLoop::waitFor ([&] {
        PipeWireAudioIODeviceType other;
        other.scanForDevices();
        return ! other.getDeviceNames (false).contains ("MonoOut");
    }));

    EXPECT_EQ (device->open (stereo, stereo, 48000.0, 512), "The output \"MonoOut\" is gone");
    EXPECT_FALSE (device->isOpen());
}

// PipeWire run without its pulse server (the program told to use it all the same): nothing
// answers the server watch, so the lists are read from the graph itself.
TEST_F (PipeWireDeviceTypeTest, WithoutItsPulseServerTheListsComeFromTheGraph)
{
    const auto pulse = juce::SystemStats::getEnvironmentVariable ("PULSE_SERVER", {});
    setenv ("PULSE_SERVER", "unix:/nonexistent/native", 1);
    struct Restore { juce::String value; ~Restore() { setenv ("PULSE_SERVER", value.toRawUTF8(), 1); } } restore { pulse };

    {
        auto watch = PulseServerWatch::shared();
        ASSERT_FALSE (watch->waitForReading (watch->refresh(), 5000).has_value()) << "no pulse server for this test";
    }

    PipeWireAudioIODeviceType type;
    type.scanForDevices();
    const auto outputs = type.getDeviceNames (false);
    EXPECT_TRUE (outputs.contains (PrivateSoundServer::outputDescription)) << outputs.joinIntoString (", ");
    EXPECT_FALSE (outputs.contains ("TavikStream"));
    EXPECT_EQ (outputs[type.getDefaultDeviceIndex (false)], PrivateSoundServer::outputDescription);
    ASSERT_FALSE (type.getDeviceNames (true).isEmpty());
    EXPECT_EQ (type.getDeviceNames (true)[0], "TavikStream");

    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (PrivateSoundServer::outputDescription, "TavikStream"));
    ASSERT_NE (device, nullptr);
    juce::BigInteger stereo;
    stereo.setRange (0, 2, true);
    EXPECT_EQ (device->open (stereo, stereo, 48000.0, 512), "");
}

// Any client may write the default output into the "default" metadata, so the value is read
// without converting numbers or recursing: long exponents and digit runs, bytes that are no
// UTF-8 and deep nesting beside the name leave the name readable; a name that is no clean
// UTF-8 string, or a value that is no object, gives no default (the sanitizers watch both).
TEST_F (PipeWireDeviceTypeTest, TheDefaultOutputIsReadOnlyFromSafeMetadata)
{
    const std::string deep (5000, '['), closed = deep + std::string (5000, ']'), digits (5000, '7');
    std::string notUtf8 = R"({"name":"TavikStream","n":1)";
    notUtf8 += std::string (20, '\xb8') + "}";

    struct Case { std::string value; const char* name; };
    const Case cases[] = {
        { R"({"name":"velmor_test_output","serial":"123456789012345678901234"})", "velmor_test_output" },
        { R"({"name":"TavikStream","n":1234567890123456789012})", "TavikStream" },
        { R"({"n":1e3080000000,"name":"velmor_test_output"})", "velmor_test_output" },
        { R"({"filt@ert@er":1e3080000000000000000000000,"name":"TavikStream"})", "TavikStream" },
        { R"({"n":-)" + digits + "." + digits + "e-" + digits + R"(,"name":"velmor_test_output"})", "velmor_test_output" },
        { notUtf8, "TavikStream" },
        { R"({"n":)" + closed + R"(,"name":"velmor_test_output"})", "velmor_test_output" },
        { R"({"name":"Tavik\u0053tream","name":"velmor_test_output"})", "TavikStream" },
        { "{\"name\":\"Tavik\xb8Stream\"}", "" },
        { "{\"name\":\"Tavik\xed\xa0\x80Stream\"}", "" },
        { R"({"name":"TavikStream\u0000"})", "" },
        { R"({"name":1e3080000000})", "" },
        { R"({"name":"TavikStream)", "" },
        { R"({"name":"TavikStream\")", "" },
        { R"({"n":)" + deep + R"(,"name":"TavikStream"})", "" },
        { deep, "" },
        { R"(["name","TavikStream"])", "" },
        { "velmor_test_output", "" },
        { R"({"name":")" + std::string (PipeWireGraph::maxMetadataBytes, 'x') + R"("})", "" },
    };

    PipeWireGraph graph;
    ASSERT_TRUE (graph.connect ("velmor-metadata-test"));
    const juce::TemporaryFile valueFile;

    // Writes the value byte for byte (the shell passes what the file holds) through
    // pw-metadata, a client of its own, and waits until the graph has heard of it.
    auto write = [&] (const std::string& value, const std::function<bool (const juce::String&)>& heard)
    {
        EXPECT_TRUE (valueFile.getFile().replaceWithData (value.data(), value.size()));
        juce::ChildProcess process;
        EXPECT_TRUE (process.start (juce::StringArray { "sh", "-c", "exec pw-metadata -n default 0 default.audio.sink \"$(cat \"$1\")\"",
                                                        "sh", valueFile.getFile().getFullPathName() }));
        process.readAllProcessOutput();
        EXPECT_TRUE (process.waitForProcessToFinish (10000));
        EXPECT_EQ (process.getExitCode(), 0u);
        PipeWireGraph::Lock lock (graph);
        graph.waitUntil ([&] { return heard (graph.getDefaultSink()); }, 10000);
        return graph.getDefaultSink();
    };

    for (const auto& c : cases)
    {
        const auto label = juce::String (c.value.substr (0, 80));
        // A known name first, other than the one expected, so the wait below ends on this value.
        const juce::String marker = juce::String (c.name) == "TavikStream" ? "velmor_test_output" : "TavikStream";
        ASSERT_EQ (write (R"({"name":")" + marker.toStdString() + R"("})", [&] (auto& now) { return now == marker; }), marker);
        EXPECT_EQ (write (c.value, [&] (auto& now) { return now != marker; }), c.name) << label;
        EXPECT_EQ (PipeWireGraph::nodeNameFromMetadata (c.value.c_str()), c.name) << label;
    }

    // The device type takes the default output from the same reading.
    write (R"({"name":"velmor_test_output"})", [] (auto& now) { return now == "velmor_test_output"; });
    PipeWireAudioIODeviceType type;
    type.scanForDevices();
    const auto outputs = type.getDeviceNames (false);
    EXPECT_EQ (outputs[type.getDefaultDeviceIndex (false)], PrivateSoundServer::outputDescription);
}

// PipeWire 0.3.65 sends a metadata's later changes to no client that was bound before, once
// one binding went away before the session manager answered its bind. A graph that gives up
// on a stalled session manager must not be that binding: it waits for the answer (bounded)
// before it goes, and a client listening all along still hears the next default.
TEST_F (PipeWireDeviceTypeTest, AGraphThatGivesUpOnAStalledSessionManagerLeavesOthersHearingTheDefault)
{
    const auto manager = server->sessionManagerProcess();
    ASSERT_GT (manager, 0) << server->describeState();

    PipeWireGraph listener;
    ASSERT_TRUE (listener.connect ("velmor-listener"));

    struct Continue { pid_t pid; ~Continue() { ::kill (pid, SIGCONT); } } continueAtEnd { manager };
    ASSERT_EQ (::kill (manager, SIGSTOP), 0);

    // Its bind waits for the stopped session manager, so the connection gives up waiting.
    auto quitter = std::make_unique<PipeWireGraph>();
    EXPECT_FALSE (quitter->connect ("velmor-quitter", 300));
    std::atomic<bool> leaving { false };
    std::thread away ([&] { leaving = true; quitter.reset(); });

    while (! leaving)
        std::this_thread::yield();

    // The graph lets go while the session manager is still stopped.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    ASSERT_EQ (::kill (manager, SIGCONT), 0);
    away.join();

    auto defaultHeardAs = [&] (const juce::String& sink)
    {
        PipeWireGraph::Lock lock (listener);
        return listener.waitUntil ([&] { return listener.getDefaultSink() == sink; }, 10000);
    };

    PrivateSoundServer::pactl ({ "set-default-sink", "TavikStream" });
    EXPECT_TRUE (defaultHeardAs ("TavikStream")) << "a client bound all along has heard " << listener.getDefaultSink()
                                                 << "\n" << server->describeState();
    PrivateSoundServer::pactl ({ "set-default-sink", PrivateSoundServer::outputSink });
    EXPECT_TRUE (defaultHeardAs (PrivateSoundServer::outputSink));
}

// "TavikStream" as the program loads it through the pulse layer (no rate given) is a float
// sink at the graph's rate, so nothing between the applications and the program converts.
TEST_F (PipeWireDeviceTypeTest, TavikStreamLoadedThroughThePulseLayerIsFloatAtTheGraphsRate)
{
    auto module = PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=velmor_probe" }).trim();
    ASSERT_TRUE (module.isNotEmpty());
    auto sinks = PrivateSoundServer::pactl ({ "list", "short", "sinks" });
    PrivateSoundServer::pactl ({ "unload-module", module });

    for (auto& line : juce::StringArray::fromLines (sinks))
        if (line.contains ("velmor_probe"))
            EXPECT_TRUE (line.contains ("float32le 2ch 48000Hz")) << line;

    EXPECT_TRUE (sinks.contains ("velmor_probe"));
}

// The node is linked by the program (the session manager leaves it alone), from the
// monitor of "TavikStream" to the output; closing removes the links.
TEST_F (PipeWireDeviceTypeTest, LinksItselfBetweenTavikStreamAndTheOutputAndUnlinksAtClose)
{
    PipeWireAudioIODeviceType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (PrivateSoundServer::outputDescription, "TavikStream"));
    ASSERT_NE (device, nullptr);
    juce::BigInteger stereo;
    stereo.setRange (0, 2, true);
    ASSERT_EQ (device->open (stereo, stereo, 48000.0, 512), "");

    auto links = runTool ({ "pw-link", "-l" });
    EXPECT_TRUE (links.contains ("TavikStream:monitor_FL")) << links;
    EXPECT_TRUE (links.contains ("velmor_lumo:input_FL")) << links;
    EXPECT_TRUE (links.contains ("velmor_lumo:output_FR")) << links;
    EXPECT_TRUE (links.contains ("velmor_test_output:playback_FR")) << links;
    EXPECT_FALSE (links.contains ("TavikStream:playback")) << "never into TavikStream itself";

    device->close();
    EXPECT_TRUE (MessageLoop::runUntil ([] { return ! runTool ({ "pw-link", "-l" }).contains ("velmor_lumo"); }));
}

// A cycle longer than the block size JUCE was told is handed over in pieces.
TEST_F (PipeWireDeviceTypeTest, AQuantumLargerThanTheBlockComesInPiecesOfAtMostTheBlock)
{
    PipeWireAudioIODeviceType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (PrivateSoundServer::outputDescription, "TavikStream"));
    auto* pw = dynamic_cast<PipeWireAudioIODevice*> (device.get());
    ASSERT_NE (pw, nullptr);
    juce::BigInteger stereo;
    stereo.setRange (0, 2, true);
    ASSERT_EQ (device->open (stereo, stereo, 48000.0, 256), "");

    runTool ({ "pw-metadata", "-n", "settings", "0", "clock.force-quantum", "2048" });
    BlockSizes sizes;
    device->start (&sizes);
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return pw->getQuantum() == 2048; }));
    auto framesBefore = sizes.frames.load();
    auto cyclesBefore = pw->getCycleCount();
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return pw->getCycleCount() > cyclesBefore + 10; }));
    EXPECT_EQ (pw->getOutputLatencyInSamples(), 2048) << "the cycle's length, not the block's";
    device->stop();
    runTool ({ "pw-metadata", "-n", "settings", "0", "clock.force-quantum", "0" });

    EXPECT_LE (sizes.largest.load(), 256);
    EXPECT_GE (sizes.frames.load() - framesBefore, 10 * 2048) << "every frame of every cycle";
    device->close();
}

namespace
{
    // How what came out (interleaved stereo, from its first loud frame on) follows the source
    // (from its first loud frame on): in pieces, each a run of source frames bit for bit and
    // in order, with source frames missing between them where sound was lost, or silence
    // between them where the output played none.
    struct Following
    {
        long frames = 0;        // frames that came out, matched
        long holes = 0;         // places where source frames went missing
        long missing = 0;       // source frames missing in all
        long silences = 0;      // places where the output played silence amid the noise
        long places = 0;        // places where either happened (a silence and a hole right after it are one)
        juce::String fault;     // a frame that is not the source's next ones, repeated, or changed
    };

    Following follow (const std::vector<float>& source, long sourceFirst, long sourceLast,
                      const std::vector<float>& recorded, long first, long last)
    {
        Following f;
        auto same = [&] (long out, long in)
        {
            return recorded[(size_t) (2 * out)] == source[(size_t) (2 * in)] && recorded[(size_t) (2 * out + 1)] == source[(size_t) (2 * in + 1)];
        };

        auto silent = [&] (long out) { return recorded[(size_t) (2 * out)] == 0.0f && recorded[(size_t) (2 * out + 1)] == 0.0f; };
        long in = sourceFirst, silenceEnd = -1;
        for (long out = first; out <= last; ++out, ++in)
        {
            if (in <= sourceLast && same (out, in))
            {
                ++f.frames;
                continue;
            }

            // Silence amid the noise (never exactly zero): the output played none for a
            // while (a cycle the graph lost); what follows goes on from here or further on.
            if (silent (out))
            {
                auto end = out;
                while (end <= last && silent (end))
                    ++end;

                ++f.silences;
                ++f.places;
                silenceEnd = end;
                out = end - 1;
                --in;
                continue;
            }

            // Lost sound: the output goes on further into the source (the noise makes a run
            // of 16 frames unique). Never back, which would be a repeat.
            long next = -1;
            for (long candidate = in + 1; candidate + 16 <= sourceLast + 1 && next < 0; ++candidate)
            {
                bool run = out + 16 <= last + 1;
                for (long k = 0; run && k < 16; ++k)
                    run = same (out + k, candidate + k);
                if (run)
                    next = candidate;
            }

            if (next < 0)
            {
                f.fault << "frame " << (out - first) << " of the output is not the source's next frames (source frame "
                        << (in - sourceFirst) << ")";

                // What it is instead, for the report: frames of the source from further back
                // (a repeat), or none of them.
                for (long candidate = sourceFirst; candidate < in && out + 16 <= last + 1; ++candidate)
                {
                    bool run = true;
                    for (long k = 0; run && k < 16; ++k)
                        run = same (out + k, candidate + k);
                    if (run)
                    {
                        f.fault << ": it repeats source frame " << (candidate - sourceFirst);
                        return f;
                    }
                }

                f.fault << ": it is " << juce::String (recorded[(size_t) (2 * out)], 6) << ", " << juce::String (recorded[(size_t) (2 * out + 1)], 6)
                        << ", none of the source's frames";
                return f;
            }

            ++f.holes;
            if (out != silenceEnd)
                ++f.places;
            f.missing += next - in;
            in = next;
            ++f.frames;
        }

        if (in <= sourceLast)
        {
            ++f.holes;
            ++f.places;
            f.missing += sourceLast + 1 - in;
        }

        return f;
    }
}

// Noise played into "TavikStream" comes out of the output sample for sample: no
// resampling, no rate correction, nothing repeated or changed, and nothing lost where the
// graph lost nothing. A loaded machine can make PipeWire's graph overrun and lose a cycle's
// sound whatever the program does; the device sees that in the graph's clock (a cycle run
// without it) or in a cycle without input or output, and only there may sound go missing.
TEST_F (PipeWireDeviceTypeTest, NoiseThroughTavikStreamComesOutBitForBit)
{
    juce::AudioProcessorGraph graph;
    graph.setPlayConfigDetails (2, 2, 48000.0, 1024);
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    auto in = graph.addNode (std::make_unique<IO> (IO::audioInputNode));
    auto out = graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
    for (int ch = 0; ch < 2; ++ch)
        graph.addConnection ({ { in->nodeID, ch }, { out->nodeID, ch } });

    // A second of noise between 0.1 and 0.5 in size, framed by silence.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> size (0.1f, 0.5f);
    std::vector<float> source (2 * 48000 / 10, 0.0f);
    for (int i = 0; i < 2 * 48000; ++i)
        source.push_back ((i % 3 == 0 ? -1.0f : 1.0f) * size (random));
    source.resize (source.size() + 2 * 48000 / 10, 0.0f);

    auto [sourceFirst, sourceLast] = ToneAnalysis::findActive (source, 0.05f);

    auto result = ToneThroughDevice::play (server->getDirectory(), graph, source);
    ASSERT_EQ (result.error, "");
    auto& recorded = result.recording;
    auto [first, last] = ToneAnalysis::findActive (recorded, 0.05f);
    ASSERT_GE (first, 0) << "nothing came out of the output";

    const auto f = follow (source, sourceFirst, sourceLast, recorded, first, last);
    std::printf ("%ld of %ld frames came out, %ld missing in %ld places, silence in %ld; the graph: %s\n", f.frames,
                 sourceLast - sourceFirst + 1, f.missing, f.holes, f.silences, result.serverDropReport.toRawUTF8());
    EXPECT_EQ (f.fault, "") << result.serverDropReport;
    EXPECT_LE (f.places, result.serverDrops) << "sound went missing or stopped where the graph lost nothing: " << result.serverDropReport;
}
