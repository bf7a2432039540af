// The settings page on the "PulseAudio" device type against a private sound server with
// two stand-in outputs: an output chosen on the page is where the processed audio comes
// out, a channel pair chosen on the page is where it lands, and a sink that goes away
// while the page is shown only refills the lists.
#include "PreferencesTestSupport.h"

#include "CParamSet.h"
#include "DeviceTypes.h"
#include "GraphDocumentComponent.h"
#include "KeshMainComponent.h"
#include "Lumo2MainComponent.h"
#include "MessageLoop.h"
#include "ModuleAccess.h"
#include "PrivateSoundServer.h"
#include "PulseAudioIODeviceType.h"
#include "PulseSoundServer.h"
#include "TestSoundServer.h"
#include "ToneAnalysis.h"

#include <gtest/gtest.h>

namespace
{
    // Refers to the pointer rather than copying it. SetUp checks it for null and for a running
    // server, so the helpers below use it without a check of their own.
    PrivateSoundServer* const& server = TestSoundServer::forAllTests();

    // pactl and parec address the sink by this name, while the device boxes and the device manager
    // show its description, so both are needed.
    constexpr const char* secondSink = "velmor_test_second";
    constexpr const char* secondDescription = "VelmorTestSecond";

    // load-module prints the new module's index and a line end. Trimmed, the text can be tested
    // for emptiness and handed back to unload-module.
    juce::String pactl (const juce::StringArray& arguments) { return PrivateSoundServer::pactl (arguments).trim(); }

    // Counts the device starts the device manager makes.
    struct StartCounter final : juce::AudioIODeviceCallback
    {
        // The device manager adds what each callback leaves in its outputs.
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int outputCount, int samples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            for (int channel = 0; channel < outputCount; ++channel)
                if (outputs[channel] != nullptr)
                    juce::FloatVectorOperations::clear (outputs[channel], samples);
        }
        // Adding a callback to a device that is already open also calls this, so the count is not
        // zero at the start of a test. Tests compare it with a value read earlier.
        void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++starts; }
        void audioDeviceStopped() override {}
        std::atomic<int> starts { 0 };
    };

    // The program as its start routine leaves it: the real device types, the watcher on the
    // private server, output "VelmorTestOutput", input "TavikStream", the main content.
    struct PulseRig
    {
        PulseRig()
        {
            // The types have to be registered before one of them can be selected by name.
            DeviceTypes::addSupportedTypes (deviceManager);
            deviceManager.setCurrentAudioDeviceType (PulseAudioIODeviceType::typeName, true);

            watcher = std::make_unique<TavikHardwareDevice> (soundServer, &deviceManager);
            // The stream sink is also the input device named in the setup below, so it must exist
            // before the device manager opens anything.
            watcher->ensureStreamDevice();
            watcher->selectOutputDevice (PrivateSoundServer::outputDescription);
            watcher->setDefaultOutputDevice (SoundServer::streamSinkName);

            juce::AudioDeviceManager::AudioDeviceSetup setup;
            setup.outputDeviceName = PrivateSoundServer::outputDescription;
            setup.inputDeviceName = SoundServer::streamSinkName;
            setup.sampleRate = 48000.0;
            setup.bufferSize = 1024;
            // With two channels asked for each way, the defaults are the first two, bits 0 and 1.
            // A test that picks another pair therefore sees a real change.
            setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
            // Kept as a member because GoogleTest's ASSERT macros return from the function and
            // cannot be used in a constructor. An empty string means the device opened.
            openError = deviceManager.initialise (2, 2, nullptr, true, setup.outputDeviceName, &setup);
            watcher->setListening (true);
            window.hardwareDevice = watcher.get();

            main = std::make_unique<KeshMainComponent> (window, formats.manager, deviceManager);
            deviceManager.addAudioCallback (&counter);

            // The conditioner adapts to what it hears: off, it only delays.
            if (auto* processing = ModuleAccess::noiseReductionBypass (main->getGraphDocument().graph.graph))
                *processing = false;

            // Lets messages posted during construction be handled before the test body looks at
            // anything.
            MessageLoop::runFor (100);
        }

        // Takes things down in reverse order of use: the content goes before the watcher and
        // device manager it was built on, and the window's raw pointer is cleared before the
        // watcher is deleted. The short run in between handles messages still queued from the
        // content while the rest is alive.
        ~PulseRig()
        {
            deviceManager.removeAudioCallback (&counter);
            main = nullptr;
            MessageLoop::runFor (40);
            window.hardwareDevice = nullptr;
            watcher = nullptr;
            deviceManager.closeAudioDevice();
        }

        // The cast result is dereferenced unchecked, so the settings page must be what the
        // viewport holds by then. The reference is valid only while the settings stay shown, since
        // leaving them deletes the page.
        CPreferencesComponent& showSettings()
        {
            main->showSettingsPanel (true);
            MessageLoop::runFor (40);
            return *dynamic_cast<CPreferencesComponent*> (main->getCompactView()->getPanelViewport().getViewedComponent());
        }

        // Members are destroyed in reverse order, so what others refer to comes first: the
        // services before the window, the device manager and sound server before the watcher.
        FakeAppServices services;
        GraphTest::Formats formats;
        juce::AudioDeviceManager deviceManager;
        PulseSoundServer soundServer;
        std::unique_ptr<TavikHardwareDevice> watcher;
        FakeMainWindow window { services };
        std::unique_ptr<KeshMainComponent> main;
        StartCounter counter;
        juce::String openError;
    };

    // Plays 1.5 s of 1 kHz into "TavikStream" while recording the monitors of the given
    // sinks; returns one recording per sink (interleaved float32, the sink's channels).
    std::vector<std::vector<float>> playAndRecord (juce::AudioDeviceManager& manager, const juce::StringArray& sinks,
                                                   const juce::StringArray& channelCounts, juce::String& error)
    {
        std::vector<std::vector<float>> recordings;
        auto folder = server->getDirectory();
        auto tone = folder.getChildFile ("tone.raw");
        // 1.5 s at 48 kHz is 72000 frames, with the same tone in both channels, so either channel
        // of a recording can be checked against the same limits.
        ToneAnalysis::writeRaw (tone, ToneAnalysis::makeStereoTone (48000.0, 1.5, 1000.0, 0.25, 1000.0, 0.25));

        auto* device = dynamic_cast<PulseAudioIODevice*> (manager.getCurrentAudioDevice());

        // Frames in the ring show that the device is really running. Playing the tone earlier
        // could lose its start. On failure the result is empty, so callers check the error before
        // indexing.
        if (device == nullptr || ! MessageLoop::runUntil ([device] { return device->getRingFillFrames() > 0; }))
        {
            error = "the device does not run";
            return recordings;
        }

        std::vector<std::unique_ptr<Subprocess>> recorders;

        for (int i = 0; i < sinks.size(); ++i)
        {
            auto file = folder.getChildFile ("recording" + juce::String (i) + ".raw");
            // Without this, a recorder that fails to start would leave an earlier recording to be
            // read as the new one.
            file.deleteFile();
            // The sink's own channel order, so that the server does not remix.
            recorders.push_back (std::make_unique<Subprocess> (juce::StringArray {
                "parec", "-d", sinks[i] + ".monitor", "--raw", "--format=float32le", "--rate=48000",
                "--channels=" + channelCounts[i],
                channelCounts[i] == "4" ? "--channel-map=front-left,front-right,rear-left,rear-right" : "--channel-map=front-left,front-right",
                "--latency-msec=200", file.getFullPathName() }));
        }

        // Gives the recorders time to connect before the tone starts, while messages are still
        // handled.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        Subprocess playback ({ "pacat", "-d", "TavikStream", "--raw", "--format=float32le", "--rate=48000", "--channels=2",
                               "--latency-msec=200", tone.getFullPathName() });

        // A failure is noted without returning, because the recorders still have to be stopped
        // below.
        if (playback.waitForExit (30000) != 0)
            error = "pacat failed";

        // The end of the tone is still in the buffers of the server, the device and the recorders
        // when pacat exits, so recording goes on a little longer.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);

        for (int i = 0; i < sinks.size(); ++i)
        {
            // parec records until it is stopped, so it is ended before its file is read.
            recorders[(size_t) i]->terminate();
            recordings.push_back (ToneAnalysis::readRaw (folder.getChildFile ("recording" + juce::String (i) + ".raw")));
        }

        return recordings;
    }

    // Steps through one channel of interleaved samples: channel 1 of 4 reads indices 1, 5, 9 and
    // so on. An empty recording gives 0, which looks like silence, so a silence check needs
    // separate proof that something was recorded.
    float loudest (const std::vector<float>& recording, int channel, int channels)
    {
        float peak = 0.0f;
        for (size_t n = (size_t) channel; n < recording.size(); n += (size_t) channels)
            peak = std::max (peak, std::abs (recording[n]));
        return peak;
    }

    struct PreferencesOnPulse : ::testing::Test
    {
        void SetUp() override
        {
            // The page is driven here through the PulseAudio device type; on PipeWire the
            // program uses its own PipeWire type, whose device choice the PipeWire tests cover.
            if (PrivateSoundServer::onPipeWire())
                GTEST_SKIP() << "drives the PulseAudio device type";

            ASSERT_TRUE (server != nullptr && server->isRunning()) << (server != nullptr ? server->getLog() : "");
            // Runs at the 48000 Hz the rig opens with, so switching to this sink needs no change
            // of rate.
            module = pactl ({ "load-module", "module-null-sink", juce::String ("sink_name=") + secondSink, "rate=48000",
                              juce::String ("sink_properties=device.description=") + secondDescription });
            ASSERT_TRUE (module.isNotEmpty());
        }

        void TearDown() override
        {
            // GoogleTest calls TearDown even when SetUp skipped or failed, in which case the index
            // is empty and there is nothing to unload.
            if (module.isNotEmpty())
                pactl ({ "unload-module", module });
        }

        juce::String module;
    };
}

TEST_F (PreferencesOnPulse, TheChosenOutputPlaysTheProcessedAudio)
{
    PulseRig rig;
    ASSERT_EQ (rig.openError, "");
    auto& page = rig.showSettings();

    const auto outputs = itemsOf (*page.outputDeviceBox);
    ASSERT_TRUE (outputs.contains (secondDescription)) << outputs.joinIntoString (", ");
    // The stream sink is the program's input; playing into it would feed the output back.
    EXPECT_FALSE (outputs.contains ("TavikStream"));
    EXPECT_EQ (page.outputDeviceBox->getText(), PrivateSoundServer::outputDescription);

    choose (*page.outputDeviceBox, outputs.indexOf (secondDescription));
    MessageLoop::runFor (200);
    ASSERT_TRUE (rig.services.fakeDialogs.confirmations.empty()) << "both run at 48 kHz";
    ASSERT_TRUE (rig.services.fakeDialogs.alerts.empty()) << rig.services.fakeDialogs.alerts[0].message;
    ASSERT_NE (rig.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (rig.deviceManager.getCurrentAudioDevice()->getName(), secondDescription);
    EXPECT_EQ (rig.watcher->getOutputDeviceName(), secondDescription);
    // Choosing an output moves only the program's own device. Other programs must keep playing
    // into the stream sink, or there would be nothing to process.
    EXPECT_EQ (rig.soundServer.getDefaultSink(), "TavikStream");

    juce::String error;
    // The first output is recorded too, to show that the audio moved and was not merely
    // duplicated.
    auto recordings = playAndRecord (rig.deviceManager, { secondSink, PrivateSoundServer::outputSink }, { "2", "2" }, error);
    ASSERT_EQ (error, "");
    ASSERT_EQ (recordings.size(), 2u);

    for (int channel = 0; channel < 2; ++channel)
    {
        auto fit = ToneAnalysis::cleanestFit (recordings[0], channel, 1000.0);
        EXPECT_GT (fit.amplitude, 0.1) << "the tone at the chosen output, channel " << channel;
        EXPECT_LT (fit.residualDb, -30.0) << channel;
        EXPECT_LT (loudest (recordings[1], channel, 2), 1e-4f) << "nothing at the first output, channel " << channel;
    }
    // Guards the silence check above against an empty file: 48000 interleaved stereo samples are
    // 24000 frames, half a second.
    EXPECT_GT (recordings[1].size(), (size_t) 48000) << "the first output was recorded";
}

TEST_F (PreferencesOnPulse, TheChosenChannelPairCarriesTheAudio)
{
    const auto surround = pactl ({ "load-module", "module-null-sink", "sink_name=velmor_test_surround", "rate=48000", "channels=4",
                                   "channel_map=front-left,front-right,rear-left,rear-right",
                                   "sink_properties=device.description=VelmorTestSurround" });
    ASSERT_TRUE (surround.isNotEmpty());

    {
        // The inner scope closes the device and destroys the page before the surround sink is
        // unloaded.
        PulseRig rig;
        auto& page = rig.showSettings();
        choose (*page.outputDeviceBox, itemsOf (*page.outputDeviceBox).indexOf ("VelmorTestSurround"));
        MessageLoop::runFor (200);
        ASSERT_EQ (rig.deviceManager.getCurrentAudioDevice()->getName(), "VelmorTestSurround");
        // Four channels make two pairs; index 1 below is the second.
        ASSERT_EQ (page.outputChannelsBox->getNumItems(), 2) << itemsOf (*page.outputChannelsBox).joinIntoString (", ");

        choose (*page.outputChannelsBox, 1);
        MessageLoop::runFor (200);
        // Bits 2 and 3 are the third and fourth channels, counted from zero.
        EXPECT_EQ (rig.deviceManager.getCurrentAudioDevice()->getActiveOutputChannels(), juce::BigInteger (0b1100));

        juce::String error;
        auto recordings = playAndRecord (rig.deviceManager, { "velmor_test_surround" }, { "4" }, error);
        ASSERT_EQ (error, "");
        ASSERT_EQ (recordings.size(), 1u);
        const auto& four = recordings[0];

        // The chain's left and right land on the third and fourth channels, nothing on the first two.
        std::vector<float> rear;
        // The bound drops an incomplete last frame: with 10 samples, the frames at 0 and 4 are
        // used and the last two samples are skipped.
        for (size_t n = 0; n + 3 < four.size(); n += 4)
        {
            rear.push_back (four[n + 2]);
            rear.push_back (four[n + 3]);
        }

        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_GT (ToneAnalysis::cleanestFit (rear, channel, 1000.0).amplitude, 0.1) << "rear channel " << channel;
            EXPECT_LT (loudest (four, channel, 4), 1e-4f) << "front channel " << channel;
        }
    }

    pactl ({ "unload-module", surround });
}

// The watcher reports the removal on the message thread; the page refills its lists and
// applies nothing, so the device is not restarted and nothing asks the user anything.
TEST_F (PreferencesOnPulse, ASinkRemovedWhileShownRefillsTheListsOnly)
{
    PulseRig rig;
    ASSERT_EQ (rig.openError, "");
    auto& page = rig.showSettings();
    ASSERT_TRUE (itemsOf (*page.outputDeviceBox).contains (secondDescription));
    const auto startsBefore = rig.counter.starts.load();

    pactl ({ "unload-module", module });
    // Cleared so that TearDown does not unload the same module again.
    module = {};

    EXPECT_TRUE (MessageLoop::runUntil ([&] { return ! itemsOf (*page.outputDeviceBox).contains (secondDescription); }))
        << itemsOf (*page.outputDeviceBox).joinIntoString (", ");
    // A restart or a dialog could come after the refill, so the checks that nothing happened wait
    // another second.
    MessageLoop::runFor (1000);

    EXPECT_EQ (page.outputDeviceBox->getText(), PrivateSoundServer::outputDescription);
    EXPECT_EQ (rig.deviceManager.getCurrentAudioDevice()->getName(), PrivateSoundServer::outputDescription);
    EXPECT_EQ (rig.counter.starts.load(), startsBefore) << "the device in use was not restarted";
    EXPECT_TRUE (rig.services.fakeDialogs.confirmations.empty());
    EXPECT_TRUE (rig.services.fakeDialogs.alerts.empty());
    EXPECT_TRUE (rig.watcher->isListening());
}


