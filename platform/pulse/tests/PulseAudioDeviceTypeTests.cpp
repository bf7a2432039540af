#include "BusyThreads.h"
#include "PrivateSoundServer.h"
#include "ListsAfterRoutingEvents.h"
#include "MessageLoop.h"
#include "NumberedNamesAtTheType.h"
#include "TestSoundServer.h"
#include "PulseAudioIODeviceType.h"
#include "PulseSoundServer.h"
#include "ToneAnalysis.h"
#include "ToneThroughDevice.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <optional>
#include <csignal>
#include <thread>
#include <vector>


namespace
{
    PrivateSoundServer* const& server = TestSoundServer::forAllTests();

    struct CountingCallback : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int numIns, float* const*, int numOuts,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            inputs = numIns;
            outputs = numOuts;
            samples = numSamples;
            ++blocks;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++starts; }
        void audioDeviceStopped() override { ++stops; }

        std::atomic<int> blocks { 0 }, inputs { 0 }, outputs { 0 }, samples { 0 };
        int starts = 0, stops = 0;
    };

    class PulseDeviceTypeTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE (server != nullptr && server->isRunning()) << (server ? server->getLog() : ""); }
        juce::ScopedJuceInitialiser_GUI juce;
    };
}

TEST_F (PulseDeviceTypeTest, ListsSinksAsOutputsAndSourcesAsInputsByDescription)
{
    PulseAudioIODeviceType type;
    type.scanForDevices();

    auto outputs = type.getDeviceNames (false);
    auto inputs = type.getDeviceNames (true);

    EXPECT_TRUE (outputs.contains (PrivateSoundServer::outputDescription)) << outputs.joinIntoString (", ");
    EXPECT_FALSE (outputs.contains ("TavikStream")) << "the program must never play into its own input";
    EXPECT_TRUE (inputs.contains ("TavikStream")) << inputs.joinIntoString (", ");
    EXPECT_TRUE (inputs.contains ("Monitor of VelmorTestOutput")) << inputs.joinIntoString (", ");

    EXPECT_EQ (inputs[type.getDefaultDeviceIndex (true)], "TavikStream");
    EXPECT_EQ (outputs[type.getDefaultDeviceIndex (false)], PrivateSoundServer::outputDescription);
    EXPECT_TRUE (type.hasSeparateInputsAndOutputs());
    EXPECT_EQ (type.createDevice ("No such output", "No such input"), nullptr);
}

// The lists the type keeps through its standing connection follow the server: an output
// plugged in and taken out again shows and goes without another scan; while the server
// answers nothing (stopped), the last lists still come, without a wait for it.
TEST_F (PulseDeviceTypeTest, ScanWithoutWaitingFollowsTheServerAndDoesNotWaitForIt)
{
    PulseAudioIODeviceType type;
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
    EXPECT_TRUE (type.getDeviceNames (true).contains ("TavikStream"));

    PrivateSoundServer::pactl ({ "unload-module", module });
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return ! outputsNow().contains ("PluggedIn"); }))
        << "a removed output goes: " << outputsNow().joinIntoString (", ");

    // A stopped server answers nothing: a scan that asked it would wait its full time (5 s
    // for the connection alone).
    const auto serving = server->pulseProtocolProcess();
    ASSERT_GT (serving, 0);
    ASSERT_EQ (kill (serving, SIGSTOP), 0);
    // The scan runs beside this thread, which only waits: the lists must come while the
    // server stays stopped (one that asked it would wait for it, or for its own time-out).
    std::atomic<bool> scanned { false };
    juce::StringArray whileStopped;
    std::thread scan ([&] { whileStopped = outputsNow(); scanned = true; });
    const auto cameWhileStopped = MessageLoop::waitFor ([&] { return scanned.load(); });
    kill (serving, SIGCONT);
    scan.join();

    EXPECT_TRUE (whileStopped.contains (PrivateSoundServer::outputDescription)) << whileStopped.joinIntoString (", ");
    EXPECT_TRUE (cameWhileStopped) << "the lists come from the standing connection while the server is stopped, not from the server";
}

TEST_F (PulseDeviceTypeTest, WhatTheRoutingHearsOfTheListsShow)
{
    PulseAudioIODeviceType type;
    expectTheListsShowWhatTheRoutingHears (type);
}

TEST_F (PulseDeviceTypeTest, AStoredSecondOfTwoEqualOutputsOpensTheSecondListed)
{
    PulseAudioIODeviceType type;
    expectNumberedNamesOpenTheOutputListedSo (type, [] (juce::AudioIODevice& device)
    {
        auto* pulse = dynamic_cast<PulseAudioIODevice*> (&device);
        return pulse != nullptr ? pulse->getOutputEndpoint().serverName : juce::String();
    });
}

TEST_F (PulseDeviceTypeTest, OpensInputAndOutputTogetherAndRunsTheCallback)
{
    PulseAudioIODeviceType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (PrivateSoundServer::outputDescription, "TavikStream"));
    ASSERT_NE (device, nullptr);

    for (int round = 0; round < 2; ++round)   // close and open again
    {
        auto error = device->open (juce::BigInteger (3), juce::BigInteger (3), 48000.0, 256);
        ASSERT_TRUE (error.isEmpty()) << error;
        EXPECT_TRUE (device->isOpen());
        EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
        EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 2);
        EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);

        CountingCallback callback;
        device->start (&callback);
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return callback.blocks > 20; }));
        device->stop();
        EXPECT_EQ (callback.starts, 1);
        EXPECT_EQ (callback.stops, 1);
        EXPECT_EQ (callback.inputs.load(), 2);
        EXPECT_EQ (callback.outputs.load(), 2);
        EXPECT_EQ (callback.samples.load(), 256);

        auto blocksAfterStop = callback.blocks.load();
        juce::Thread::sleep (100);
        EXPECT_EQ (callback.blocks.load(), blocksAfterStop) << "no callback after stop()";
        device->close();
        EXPECT_FALSE (device->isOpen());
    }
}

TEST_F (PulseDeviceTypeTest, OpeningAMissingSinkFailsCleanly)
{
    PulseAudioIODeviceType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (PrivateSoundServer::outputDescription, "TavikStream"));
    ASSERT_NE (device, nullptr);

    bool ok = false;
    auto module = PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=short_lived",
                                               "sink_properties=device.description=ShortLived" }, &ok).trim();
    ASSERT_TRUE (ok);
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> doomed (type.createDevice ("ShortLived", "TavikStream"));
    ASSERT_NE (doomed, nullptr);
    PrivateSoundServer::pactl ({ "unload-module", module });

    auto error = doomed->open (juce::BigInteger (3), juce::BigInteger (3), 48000.0, 256);
    EXPECT_FALSE (error.isEmpty());
    EXPECT_FALSE (doomed->isOpen());
}

// The real output is unplugged while playing: the stream fails and the error reaches the
// callback on the message thread. The stream must not follow the server to another
// sink, least of all the default "TavikStream", which would feed the output back in.
TEST_F (PulseDeviceTypeTest, AnOutputRemovedWhilePlayingReportsAnErrorAndDoesNotMove)
{
    bool ok = false;
    auto module = PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=unplugged",
                                               "sink_properties=device.description=Unplugged" }, &ok).trim();
    ASSERT_TRUE (ok);
    PrivateSoundServer::pactl ({ "set-default-sink", "TavikStream" });

    PulseAudioIODeviceType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("Unplugged", "TavikStream"));
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->open (juce::BigInteger (3), juce::BigInteger (3), 48000.0, 256), "");

    struct ErrorCallback : CountingCallback
    {
        void audioDeviceError (const juce::String& message) override
        {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            error = message;
        }
        juce::String error;
        bool onMessageThread = false;
    } callback;

    device->start (&callback);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return callback.blocks > 5; }));
    PrivateSoundServer::pactl ({ "unload-module", module });

    EXPECT_TRUE (MessageLoop::runUntil ([&] { return callback.error.isNotEmpty(); }));
    EXPECT_TRUE (callback.onMessageThread);

    auto inputsOfTavikStream = PrivateSoundServer::pactl ({ "list", "short", "sink-inputs" });
    EXPECT_FALSE (inputsOfTavikStream.contains ("Velmor")) << inputsOfTavikStream;
    auto sinkInputs = PrivateSoundServer::pactl ({ "list", "sink-inputs" });
    EXPECT_FALSE (sinkInputs.contains ("Velmor Lumo+ output")) << "the output stream is gone, not moved";

    device->stop();
    device->close();
    PrivateSoundServer::pactl ({ "set-default-sink", PrivateSoundServer::outputSink });
}

// A known stereo tone played into "TavikStream" comes out of the stand-in output as it went in.
TEST_F (PulseDeviceTypeTest, ToneThroughTavikStreamComesOutOfTheRealOutputUnchanged)
{
    // A graph that wires its input straight to its output, in the place of the chain.
    juce::AudioProcessorGraph graph;
    graph.setPlayConfigDetails (2, 2, 48000.0, 1024);
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    auto in = graph.addNode (std::make_unique<IO> (IO::audioInputNode));
    auto out = graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
    for (int ch = 0; ch < 2; ++ch)
        graph.addConnection ({ { in->nodeID, ch }, { out->nodeID, ch } });

    auto result = ToneThroughDevice::play (server->getDirectory(), graph,
                                           ToneAnalysis::makeStereoTone (48000.0, 1.5, 1000.0, 0.5, 1500.0, 0.25));
    ASSERT_EQ (result.error, "");
    auto& recorded = result.recording;
    auto [first, last] = ToneAnalysis::findActive (recorded, 0.05f);
    ASSERT_GE (first, 0) << "nothing came out of the real output";

    // All of the tone, once: not a piece of it, nor twice. On a busy machine the
    // server may stretch it with a gap or drop a late fragment of a stream (the
    // benchmark counts those), and a capture-rate correction changes it by a fraction
    // of a percent.
    auto seconds = (double) (last - first) / 48000.0;
    EXPECT_GT (seconds, 1.25);
    EXPECT_LT (seconds, 2.5);

    // Quarter-second windows (whole periods of both tones); the cleanest one, so a
    // dropout elsewhere does not hide whether the content is right.
    struct Window { ToneAnalysis::Fit left, right; double leak; };
    Window best {};
    best.left.residualDb = best.right.residualDb = 1e9;

    for (auto start = first + 2400; start + 12000 < last - 2400; start += 6000)
    {
        const float* frames = recorded.data() + 2 * start;
        Window w { ToneAnalysis::fitToneNear (frames, 2, 12000, 1000.0, 48000.0),
                   ToneAnalysis::fitToneNear (frames + 1, 2, 12000, 1500.0, 48000.0),
                   ToneAnalysis::windowedLevel (frames, 2, 12000, 1500.0, 48000.0) };

        if (std::max (w.left.residualDb, w.right.residualDb) < std::max (best.left.residualDb, best.right.residualDb))
            best = w;
    }

    EXPECT_NEAR (ToneAnalysis::toDb (best.left.amplitude / 0.5), 0.0, 0.1);
    EXPECT_NEAR (ToneAnalysis::toDb (best.right.amplitude / 0.25), 0.0, 0.1);
    EXPECT_LT (ToneAnalysis::toDb (best.leak / 0.5), -60.0) << "channels stay apart";
    EXPECT_LT (best.left.residualDb, -40.0) << "nothing but the tone";
    EXPECT_LT (best.right.residualDb, -40.0);
}

// The playback queue at the server is a block and a margin, counted in frames: 10 ms for
// the render and the write, and one request (the sink's own latency under early requests,
// at most the capture fragment and half a block), within the server's rule that the queue
// holds at least three requests. What is held in flight between the streams (the ring and
// the queue) settles on a target made from these sizes, which stays within two blocks and
// 10 ms at the sizes the settings offer. Sizes only: a busy machine may make the queue
// grow (it ran dry), and the target follows the queue it finds.
TEST_F (PulseDeviceTypeTest, ThePlaybackQueueIsABlockAndAMarginInFrames)
{
    if (PrivateSoundServer::onPipeWire())
        GTEST_SKIP() << "the pulse layer of PipeWire sizes the queue by its own rules";

    struct CopyThrough : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const* ins, int numIns, float* const* outs, int numOuts,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            for (int ch = 0; ch < numOuts; ++ch)
                if (ch < numIns)
                    std::copy (ins[ch], ins[ch] + numSamples, outs[ch]);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };

    PulseAudioIODeviceType type;
    type.scanForDevices();

    for (int block : { 512, 1024, 2048 })
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        CopyThrough callback;   // outlives the device, which stops it when it goes
        std::unique_ptr<juce::AudioIODevice> created (type.createDevice (PrivateSoundServer::outputDescription, "TavikStream"));
        auto* device = dynamic_cast<PulseAudioIODevice*> (created.get());
        ASSERT_NE (device, nullptr);
        ASSERT_EQ (device->open (juce::BigInteger (3), juce::BigInteger (3), 48000.0, block), "");

        const int fragment = device->getCaptureFragmentFrames();
        EXPECT_EQ (fragment, std::max (128, block / 4)) << "the capture fragment asked for";
        const int request = std::min (fragment, block / 2);
        const int margin = 480 + request;
        const int queue = device->getOutputLatencyInSamples();
        EXPECT_EQ (queue, block + margin);
        EXPECT_GE (queue, 3 * request) << "the server would have raised it";
        EXPECT_EQ (device->getInputLatencyInSamples(), block + fragment / 2) << "the ring's target";

        // The target is taken from the first second that nothing disturbed (no queue change,
        // no run dry, no stall); a loaded machine may disturb many seconds in a row.
        device->start (&callback);
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return device->getTargetLatencyFrames() > 0; }, MessageLoop::hangCeilingMs))
            << "no undisturbed second in 45 s";

        // Adopted where the schedules put it when within a block below and a fragment above
        // the sizes' sum, else set to that sum.
        EXPECT_LE (block + fragment / 2 + margin + fragment, 2 * block + 480) << "two blocks and 10 ms at most";
        const int target = device->getTargetLatencyFrames();
        const int expected = block + fragment / 2 + device->getOutputLatencyInSamples() - block;
        EXPECT_GE (target, expected - block);
        EXPECT_LE (target, expected + fragment);
        EXPECT_GE (device->getOutputLatencyInSamples(), queue);

        device->stop();
        device->close();
    }
}

namespace
{
    // A test signal played into "TavikStream" by a stream of the test's own. On the left a
    // triangle wave: between its peaks every frame is a fixed step from the one before, so a
    // frame dropped, repeated or replaced with silence anywhere on the way shows as a step of
    // another size. On the right a 2 kHz tone, whose steps are the signal's largest.
    class TrianglePlayer
    {
    public:
        static constexpr int halfPeriod = 4800;   // frames from one peak to the other
        static constexpr float peak = 0.8f;
        static constexpr float step = 2.0f * peak / (float) halfPeriod;
        static constexpr double toneHz = 2000.0, toneLevel = 0.5;

        TrianglePlayer()
        {
            mainloop = pa_threaded_mainloop_new();
            pa_threaded_mainloop_start (mainloop);
            pa_threaded_mainloop_lock (mainloop);
            context = pa_context_new (pa_threaded_mainloop_get_api (mainloop), "triangle player");
            pa_context_set_state_callback (context, [] (pa_context*, void* m) { pa_threaded_mainloop_signal ((pa_threaded_mainloop*) m, 0); }, mainloop);
            pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);

            while (pa_context_get_state (context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD (pa_context_get_state (context)))
                pa_threaded_mainloop_wait (mainloop);

            if (pa_context_get_state (context) == PA_CONTEXT_READY)
            {
                pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, 48000, 2 };
                stream = pa_stream_new (context, "triangle", &spec, nullptr);
                // Two seconds queued: a loaded machine must not make the player itself run dry.
                pa_buffer_attr attr { (uint32_t) -1, (uint32_t) (96000 * 2 * sizeof (float)), (uint32_t) -1,
                                      (uint32_t) (4800 * 2 * sizeof (float)), (uint32_t) -1 };
                pa_stream_set_write_callback (stream, write, this);
                pa_stream_set_underflow_callback (stream, [] (pa_stream*, void* self) { ++static_cast<TrianglePlayer*> (self)->underflows; }, this);
                pa_stream_connect_playback (stream, "TavikStream", &attr, PA_STREAM_EARLY_REQUESTS, nullptr, nullptr);
            }

            pa_threaded_mainloop_unlock (mainloop);
        }

        ~TrianglePlayer()
        {
            pa_threaded_mainloop_lock (mainloop);
            if (stream != nullptr)
            {
                pa_stream_disconnect (stream);
                pa_stream_unref (stream);
            }
            pa_context_disconnect (context);
            pa_context_unref (context);
            pa_threaded_mainloop_unlock (mainloop);
            pa_threaded_mainloop_stop (mainloop);
            pa_threaded_mainloop_free (mainloop);
        }

        std::atomic<int> underflows { 0 };

    private:
        static void write (pa_stream* s, size_t bytes, void* userData)
        {
            auto* self = static_cast<TrianglePlayer*> (userData);
            std::vector<float> data (bytes / sizeof (float));

            for (size_t i = 0; i + 1 < data.size(); i += 2)
            {
                const auto n = self->played++;
                const auto phase = n % (2 * halfPeriod);
                data[i] = phase < halfPeriod ? -peak + step * (float) phase : peak - step * (float) (phase - halfPeriod);
                data[i + 1] = (float) (toneLevel * std::sin (2.0 * M_PI * toneHz * (double) (n % 48000) / 48000.0));
            }

            pa_stream_write (s, data.data(), data.size() * sizeof (float), nullptr, 0, PA_SEEK_RELATIVE);
        }

        pa_threaded_mainloop* mainloop = nullptr;
        pa_context* context = nullptr;
        pa_stream* stream = nullptr;
        int64_t played = 0;
    };

    // Passes its input through and checks, frame by frame, that the triangle comes without a
    // break; once asked, it holds up the thread that renders, as a late block would. Where the
    // device has just skipped (its count of skips moved before the block), the fade takes the
    // place of the triangle's steps: there no step on either channel may be larger than the
    // tone's, the signal's own largest.
    struct TriangleCheck final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const* ins, int numIns, float* const* outs, int numOuts,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            for (int ch = 0; ch < numOuts; ++ch)
                std::copy (ins[std::min (ch, numIns - 1)], ins[std::min (ch, numIns - 1)] + numSamples, outs[ch]);

            if (auto ms = stallMs.exchange (0); ms > 0)
            {
                checkedAtStall = checked.load();
                std::this_thread::sleep_for (std::chrono::milliseconds (ms));
            }

            // Where the skip's fade lies in this block: its first frames, and the step into them.
            int fadeEnd = 0;

            if (device != nullptr)
            {
                if (const auto skips = device->getSkipCount(); skips != skipsSeen)
                {
                    skipsSeen = skips;
                    fadeEnd = (int) std::lround (LatencyPolicy::fadeSeconds * 48000.0) + 2;
                    ++fadesSeen;
                }

                if (const auto rate = device->getCaptureRate(); rate != rateSeen)
                {
                    rateSeen = rate;
                    ++rateChanges;
                }
            }

            frames += numSamples;

            if (! armed.load() || numIns < 2)
            {
                havePrevious = false;
                return;
            }

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = ins[0][i], tone = ins[1][i];

                if (x == 0.0f)
                {
                    if (++zeroRun == 2)
                        intoSilence = lastSound;
                }
                else
                {
                    if (zeroRun >= 2)
                        outOfSilence = x;

                    zeroRun = 0;
                    lastSound = x;
                }

                if (havePrevious)
                {
                    const auto toneStep = std::abs (tone - previousTone);
                    const auto triangleStep = std::abs (x - previous);

                    if (i < fadeEnd)
                    {
                        largestFadeStep = std::max (largestFadeStep.load(), std::max (toneStep, triangleStep));
                    }
                    else
                    {
                        largestToneStep = std::max (largestToneStep.load(), toneStep);

                        // Away from the peaks (where the capture's resampler rounds the corner)
                        // each step is the triangle's, to within the capture rate's 1 % and far
                        // less than a frame's worth more or less. A slip of at most a frame
                        // either way is the server's resampler taking up a change of rate (its
                        // position between input frames rescaled), counted apart; anything more
                        // is a break.
                        if (x == 0.0f && previous == 0.0f)
                        {
                            ++silent;   // silent input in the triangle's place
                            lastSilentAt = frames.load();
                        }
                        else if (std::abs (x) < 0.7f && std::abs (previous) < 0.7f)
                        {
                            const auto d = triangleStep / TrianglePlayer::step;

                            if (d < 0.5f || (d > 1.5f && d <= 2.5f))
                                ++slips;
                            else if (d > 2.5f)
                            {
                                if (breaks.fetch_add (1) == 0)
                                {
                                    firstBreakBefore = previous;
                                    checkedAtBreak = checked.load();
                                    firstBreakAfter = x;
                                }
                            }

                            ++checked;
                        }
                    }
                }

                previous = x;
                previousTone = tone;
                havePrevious = true;
            }
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        PulseAudioIODevice* device = nullptr;   // set before the device starts
        std::atomic<bool> armed { false };
        std::atomic<int> stallMs { 0 };
        std::atomic<int> breaks { 0 }, slips { 0 }, fadesSeen { 0 }, rateChanges { 0 };
        std::atomic<int64_t> checked { 0 }, checkedAtStall { 0 }, checkedAtBreak { 0 }, frames { 0 }, silent { 0 }, lastSilentAt { 0 };
        std::atomic<float> firstBreakBefore { 0 }, firstBreakAfter { 0 }, largestToneStep { 0 }, largestFadeStep { 0 };
        // The last stretch of silent input: the triangle before it and after it.
        std::atomic<float> intoSilence { 0 }, outOfSilence { 0 };
        float lastSound = 0;
        int zeroRun = 0;
        float previous = 0, previousTone = 0;
        bool havePrevious = false;
        int skipsSeen = 0, rateSeen = 0;
    };

    // The device between an output (the stand-in output unless named) and "TavikStream" (two
    // channels each way), open at this rate and block and started with the check as its
    // callback; the check must outlive it (the device stops its callback when it goes). Null
    // when it could not start.
    std::unique_ptr<PulseAudioIODevice> startTrianglePass (PulseAudioIODeviceType& type, TriangleCheck& check, double rate, int block,
                                                           const juce::String& output = PrivateSoundServer::outputDescription)
    {
        std::unique_ptr<juce::AudioIODevice> created (type.createDevice (output, "TavikStream"));

        if (dynamic_cast<PulseAudioIODevice*> (created.get()) == nullptr)
        {
            ADD_FAILURE() << "no PulseAudio device for the output " << output;
            return nullptr;
        }

        std::unique_ptr<PulseAudioIODevice> device (static_cast<PulseAudioIODevice*> (created.release()));
        check.device = device.get();

        if (const auto error = device->open (juce::BigInteger (3), juce::BigInteger (3), rate, block); error.isNotEmpty())
        {
            ADD_FAILURE() << "the device did not open: " << error;
            return nullptr;
        }

        device->start (&check);
        return device;
    }
}

// The server stands still three times for 300 ms (stopped, then continued), as a busy machine
// holds up its main thread, and once the thread that renders is held up too. Each time the
// output runs dry at the server (its gap) and the input piles up; the policy skips what is far
// beyond the target, faded, and the rate brings back the rest. Every frame of the input but
// the skipped stretches reaches the callback once, in order, with no silence in its place;
// the fades make no step larger than the signal's own; and a fixed number of frames after the
// last stop, the latency is back within 5 ms of its target.
TEST_F (PulseDeviceTypeTest, AfterStallsOfTheServerTheLatencyIsBackOnTargetWithNothingRepeatedOrSilenced)
{
    if (PrivateSoundServer::onPipeWire())
        GTEST_SKIP() << "the PipeWire device type serves PipeWire";

    const auto serving = server->pulseProtocolProcess();
    ASSERT_GT (serving, 0);

    PulseAudioIODeviceType type;
    type.scanForDevices();
    TrianglePlayer player;

    // Runs the message loop until the callback has seen this many more frames.
    auto runFrames = [] (TriangleCheck& check, int64_t count)
    {
        const auto until = check.frames.load() + count;
        return MessageLoop::runUntil ([&] { return check.frames.load() >= until; }, 600000, 20);
    };

    for (int block : { 512, 1024 })
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        TriangleCheck check;   // outlives the device, which stops it when it goes
        auto device = startTrianglePass (type, check, 48000.0, block);
        ASSERT_NE (device, nullptr);

        ASSERT_TRUE (MessageLoop::runUntil ([&] { return device->getTargetLatencyFrames() > 0; }, MessageLoop::hangCeilingMs))
            << "no undisturbed second in 45 s";
        check.armed = true;
        ASSERT_TRUE (runFrames (check, 2 * 48000));

        const auto underflowsBefore = device->getPlaybackUnderflowCount();
        const auto playerUnderflowsBefore = player.underflows.load();

        check.stallMs = 300;
        ASSERT_TRUE (runFrames (check, 4 * 48000));

        for (int stop = 0; stop < 3; ++stop)
        {
            ASSERT_EQ (kill (serving, SIGSTOP), 0);
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            kill (serving, SIGCONT);
            ASSERT_TRUE (runFrames (check, 4 * 48000)) << "the device did not go on after stop " << stop + 1;
        }

        EXPECT_GT (device->getPlaybackUnderflowCount(), underflowsBefore) << "the output ran dry at the server";

        // Ten seconds' worth of frames after the last disturbance: the third stop, or a
        // dropout or a skip of the loaded machine's own after it (counted in seconds' worth of
        // frames; a loaded machine may stall the server again and again, so this waits as long
        // as any wait for an event: only a server that never gets 10 s in a row ends it).
        auto underflows = device->getPlaybackUnderflowCount();
        auto skipsSoFar = device->getSkipCount();
        int quiet = 0, seconds = 0;

        for (; quiet < 10 && seconds < MessageLoop::hangCeilingMs / 1000; ++seconds)
        {
            ASSERT_TRUE (runFrames (check, 48000));
            const auto nowUnderflows = device->getPlaybackUnderflowCount();
            const auto nowSkips = device->getSkipCount();
            quiet = nowUnderflows == underflows && nowSkips == skipsSoFar ? quiet + 1 : 0;
            underflows = nowUnderflows;
            skipsSoFar = nowSkips;
        }

        ASSERT_EQ (quiet, 10) << "no 10 s without a dropout or a skip in " << seconds << " s: the machine stalls the server all the time";

        const auto target = device->getTargetLatencyFrames();
        const auto latency = device->getLatencyFrames();
        const auto skips = device->getSkipCount();
        const auto skipped = device->getSkippedFrames();
        const auto raise = device->getTargetRaiseFrames();
        const auto givenUp = device->getInputGiveUpCount();
        device->stop();
        device->close();

        EXPECT_NEAR (latency, target, 240) << "within 5 ms of the target (raised by " << raise << " frames after dropouts)";
        EXPECT_LE (raise, 960);
        EXPECT_GE (skips, 3) << "each stop left far more than 50 ms beyond the target";
        EXPECT_EQ (check.fadesSeen.load(), skips);
        EXPECT_GT (skipped, 0);
        // The stops and the stall alone never give the input up, and the player's two seconds
        // outlast them. Only the machine's own losses put silence in the triangle's place: a
        // server that went on asking for output for half a second without sending input (the
        // give-up), or the test's own player starved so long that its stream ran dry at the
        // server. Each is a break into silence and one out of it; they are counted and told.
        const auto playerRanDry = player.underflows.load() - playerUnderflowsBefore;
        const auto losses = givenUp + playerRanDry;

        if (losses > 0)
            std::printf ("block %d: the input was given up %d times and the player ran dry %d times (the machine's own): %lld frames silent\n",
                         block, givenUp, playerRanDry, (long long) check.silent.load());

        EXPECT_LE (check.breaks.load(), 2 * losses) << "first break: " << check.firstBreakBefore.load() << " then " << check.firstBreakAfter.load()
                                                   << ", " << check.checkedAtBreak.load() - check.checkedAtStall.load() << " frames checked after the stall";
        EXPECT_TRUE (losses > 0 || check.silent.load() == 0) << check.silent.load() << " frames of silence in the triangle's place";
        EXPECT_GT (check.checked.load(), 20 * 48000 / 2) << "the callback saw the triangle for most of the time";
        EXPECT_LE (check.slips.load(), check.rateChanges.load()) << "slips of a frame at most, one a change of the capture rate at most";
        EXPECT_EQ (device->getOverrunCount(), 0) << "the ring held all that came in";

        // The signal's largest step is the tone's, 2 A sin (pi f / fs), by up to 1 % more as the
        // capture rate raises its pitch, and by the server's resampler's ripple (a fraction of
        // that). A cut without the fade would step by up to 2 A on the tone, 1.6 on the triangle.
        const auto toneStep = 2.0 * TrianglePlayer::toneLevel * std::sin (M_PI * TrianglePlayer::toneHz / 48000.0);
        EXPECT_GT (check.largestToneStep.load(), 0.95 * toneStep) << "the tone came through";
        EXPECT_LE (check.largestFadeStep.load(), 1.02 * toneStep) << "a skip's fade steps no further than the signal";
    }
}

// The input stops while the output goes on (the stream's sink suspended, so its monitor
// delivers nothing): after half a second's wait the device gives the input up and the
// callback goes on with silent input; once the input comes again, the triangle goes on
// where it stopped.
TEST_F (PulseDeviceTypeTest, AnInputThatStopsIsGivenUpOnAndTakenUpAgain)
{
    if (PrivateSoundServer::onPipeWire())
        GTEST_SKIP() << "the PipeWire device type serves PipeWire";

    PulseAudioIODeviceType type;
    type.scanForDevices();
    TrianglePlayer player;
    TriangleCheck check;
    auto device = startTrianglePass (type, check, 48000.0, 512);
    ASSERT_NE (device, nullptr);

    auto runFrames = [&check] (int64_t count)
    {
        const auto until = check.frames.load() + count;
        return MessageLoop::runUntil ([&] { return check.frames.load() >= until; }, MessageLoop::hangCeilingMs, 20);
    };

    ASSERT_TRUE (MessageLoop::runUntil ([&] { return device->getTargetLatencyFrames() > 0; }, MessageLoop::hangCeilingMs));
    check.armed = true;
    ASSERT_TRUE (runFrames (48000));
    EXPECT_EQ (device->getInputGiveUpCount(), 0);

    struct Resume { ~Resume() { PrivateSoundServer::pactl ({ "suspend-sink", "TavikStream", "0" }); } } resumeAtEnd;
    PrivateSoundServer::pactl ({ "suspend-sink", "TavikStream", "1" });

    EXPECT_TRUE (runFrames (2 * 48000)) << "the callback goes on without input";
    EXPECT_EQ (device->getInputGiveUpCount(), 1);
    EXPECT_GT (check.silent.load(), 0) << "silent input in its place";

    PrivateSoundServer::pactl ({ "suspend-sink", "TavikStream", "0" });
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return check.frames.load() - check.lastSilentAt.load() > 2 * 48000; }, MessageLoop::hangCeilingMs, 20))
        << "the input is taken up again";
    const auto givenUp = device->getInputGiveUpCount();
    device->stop();
    device->close();

    EXPECT_EQ (givenUp, 1);

    // Nothing of the input is lost to the wait: out of the silence the triangle goes on where
    // it went into it. (What the server sends once the sink has resumed is its own: there a
    // loaded machine has shown breaks of the server's resampler, with no skip of the device's.)
    EXPECT_NEAR (check.outOfSilence.load(), check.intoSilence.load(), 4 * TrianglePlayer::step);
}

// Streams at another rate than 48 kHz (PulseAudio's own default is 44.1 kHz; here the server
// resamples): the capture stream's rate stays within 1 % of the streams' rate from the start,
// so the input comes in as fast as it plays, and what is in flight stays near its target.
TEST_F (PulseDeviceTypeTest, AtFortyFourPointOneKilohertzTheCaptureKeepsPaceWithThePlayback)
{
    if (PrivateSoundServer::onPipeWire())
        GTEST_SKIP() << "the PipeWire device type serves PipeWire";

    PulseAudioIODeviceType type;
    type.scanForDevices();
    TrianglePlayer player;
    TriangleCheck check;
    auto device = startTrianglePass (type, check, 44100.0, 1024);
    ASSERT_NE (device, nullptr);

    // Each second's capture rate (counted in frames the callback saw, not waited for).
    int lowest = 1 << 30, highest = 0;

    for (int second = 0; second < 8; ++second)
    {
        const auto until = check.frames.load() + 44100;
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return check.frames.load() >= until; }, MessageLoop::hangCeilingMs, 20));
        lowest = std::min (lowest, device->getCaptureRate());
        highest = std::max (highest, device->getCaptureRate());
    }

    const auto skips = device->getSkipCount();
    const auto latency = device->getLatencyFrames(), target = device->getTargetLatencyFrames();
    device->stop();
    device->close();

    EXPECT_GE (lowest, 44100 - 441);
    EXPECT_LE (highest, 44100 + 441);
    ASSERT_GT (target, 0);
    // A stall of the loaded machine may have made a skip; a rate 9 % off makes one a second.
    EXPECT_LE (skips, 2);
    EXPECT_LT (std::abs (latency - target), 50 * 441 / 10) << "within the skip's threshold of the target";
}

namespace
{
    // An output that plays what it renders and never takes any of it back: a pipe sink timed
    // by the system clock, as a null sink is, whose pipe nobody reads (what does not fit is
    // dropped there; its monitor has all of it). A sink that rewinds takes back, where its input
    // resumes after running dry, the part of the gap's silence it had rendered ahead of time and
    // renders the input there instead: nothing is lost. But a null sink's monitor has already handed its
    // recorders all it rendered (it renders when the time to play has come and holds nothing
    // back for a rewind), so they get the whole silence and then the input as many frames on as
    // the rewind took back (measured: each such jump is the rewind's size, within two frames):
    // a loss the output never had, which a recording cannot tell from a cut. Here nothing is
    // rewound: what the monitor records is what played.
    class RewindlessOutput
    {
    public:
        static constexpr const char* sinkName = "velmor_rewindless_output";
        static constexpr const char* description = "RewindlessOutput";

        RewindlessOutput()
        {
            const auto pipe = server->getDirectory().getChildFile ("rewindless-output");
            bool ok = false;
            module = PrivateSoundServer::pactl ({ "load-module", "module-pipe-sink", juce::String ("sink_name=") + sinkName,
                                                 "file=" + pipe.getFullPathName(), "use_system_clock_for_timing=yes",
                                                 "format=float32le", "rate=48000", "channels=2",
                                                 juce::String ("sink_properties=device.description=") + description },
                                               &ok, &errors).trim();
            loaded = ok && module.isNotEmpty();
        }

        ~RewindlessOutput()
        {
            if (loaded)
                PrivateSoundServer::pactl ({ "unload-module", module });
        }

        bool loaded = false;
        juce::String errors;

    private:
        juce::String module;
    };

    // Records a sink's monitor and follows the triangle (left) frame by frame, as a listener
    // would hear it: every break of it, and every stretch of silence the server played (the
    // output ran dry). A break is a step of another size than the triangle's; breaks close
    // together are one: faded (its steps spread over many frames, as a skip's fade spreads them)
    // or hard (one or a few frames: audio thrown away without a fade). A stretch of silence that
    // loses nothing ends where the triangle stopped; one that resumes further on is a break too
    // (at a gap). Its main loop runs at a real-time priority where the system grants it, so the
    // recording is not what breaks on a busy machine.
    class OutputListener
    {
    public:
        struct Break
        {
            int64_t frame = 0;     // where it began, in frames recorded
            int steps = 0;         // frames in it whose step was not the triangle's
            float largest = 0;     // its largest step, in the triangle's steps
            bool atSilence = false;   // where a stretch of silence ended
            int64_t silence = 0;   // that stretch's frames
        };

        explicit OutputListener (const char* sink)
        {
            mainloop = pa_threaded_mainloop_new();
            pa_threaded_mainloop_start (mainloop);
            pa_threaded_mainloop_lock (mainloop);
            pa_mainloop_api_once (pa_threaded_mainloop_get_api (mainloop), [] (pa_mainloop_api*, void*)
            {
                sched_param parameter {};
                parameter.sched_priority = 5;
                pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameter);
            }, nullptr);
            context = pa_context_new (pa_threaded_mainloop_get_api (mainloop), "output listener");
            pa_context_set_state_callback (context, [] (pa_context*, void* m) { pa_threaded_mainloop_signal ((pa_threaded_mainloop*) m, 0); }, mainloop);
            pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);

            while (pa_context_get_state (context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD (pa_context_get_state (context)))
                pa_threaded_mainloop_wait (mainloop);

            if (pa_context_get_state (context) == PA_CONTEXT_READY)
            {
                pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, 48000, 2 };
                stream = pa_stream_new (context, "output listener", &spec, nullptr);
                // Ten seconds the server may hold for us: the listener never loses what it hears.
                pa_buffer_attr attr { (uint32_t) (480000 * 2 * sizeof (float)), (uint32_t) -1, (uint32_t) -1, (uint32_t) -1,
                                      (uint32_t) (480 * 2 * sizeof (float)) };
                pa_stream_set_read_callback (stream, read, this);
                pa_stream_set_overflow_callback (stream, [] (pa_stream*, void* self) { ++static_cast<OutputListener*> (self)->overflows; }, this);
                pa_stream_connect_record (stream, (juce::String (sink) + ".monitor").toRawUTF8(), &attr, PA_STREAM_ADJUST_LATENCY);
            }

            pa_threaded_mainloop_unlock (mainloop);
        }

        ~OutputListener()
        {
            pa_threaded_mainloop_lock (mainloop);
            if (stream != nullptr)
            {
                pa_stream_disconnect (stream);
                pa_stream_unref (stream);
            }
            pa_context_disconnect (context);
            pa_context_unref (context);
            pa_threaded_mainloop_unlock (mainloop);
            pa_threaded_mainloop_stop (mainloop);
            pa_threaded_mainloop_free (mainloop);
        }

        // From now on (what came before, the start, is not followed).
        void listen()
        {
            pa_threaded_mainloop_lock (mainloop);
            listening = true;
            havePrevious = silent = open = false;
            breaks.clear();
            silenceCount = 0;
            checked = 0;
            pa_threaded_mainloop_unlock (mainloop);
        }

        // What was heard until now; the listener stops following.
        std::vector<Break> stop (int& silences, int64_t& followed)
        {
            pa_threaded_mainloop_lock (mainloop);
            listening = false;
            closeBreak();
            auto result = breaks;
            silences = silenceCount;
            followed = checked;
            pa_threaded_mainloop_unlock (mainloop);
            return result;
        }

        std::atomic<int> overflows { 0 };

    private:
        static void read (pa_stream* s, size_t, void* userData)
        {
            auto* self = static_cast<OutputListener*> (userData);
            const void* data = nullptr;
            size_t bytes = 0;

            while (pa_stream_readable_size (s) > 0 && pa_stream_peek (s, &data, &bytes) == 0 && bytes > 0)
            {
                const auto frames = bytes / (2 * sizeof (float));

                for (size_t i = 0; i < frames; ++i)
                {
                    const auto x = data != nullptr ? static_cast<const float*> (data)[2 * i] : 0.0f;
                    const auto y = data != nullptr ? static_cast<const float*> (data)[2 * i + 1] : 0.0f;
                    self->frame (x, y);
                }

                pa_stream_drop (s);
            }
        }

        void frame (float x, float y)
        {
            ++position;

            if (! listening)
                return;

            // The server's silence: both channels exactly zero (the tone and the triangle
            // are never both there).
            if (x == 0.0f && y == 0.0f)
            {
                if (! silent)
                {
                    silenceFrames = 0;
                    if (havePrevious)
                        ++silenceCount;
                }

                silent = true;
                ++silenceFrames;
                return;
            }

            const auto afterSilence = std::exchange (silent, false);

            if (havePrevious && std::abs (x) < 0.7f && std::abs (previous) < 0.7f)
            {
                const auto d = std::abs (x - previous) / TrianglePlayer::step;

                // A step of the triangle's size (within the capture rate's 1 % and a frame the
                // capture's resampler may slip at a change of rate), else a break.
                if (d > 2.5f)
                {
                    if (open && position - lastAbnormal > 1024)
                        closeBreak();

                    if (! open)
                    {
                        current = {};
                        current.frame = position;
                        open = true;
                    }

                    if (afterSilence && ! current.atSilence)
                    {
                        current.atSilence = true;
                        current.silence = silenceFrames;
                    }

                    ++current.steps;
                    current.largest = std::max (current.largest, d);
                    lastAbnormal = position;
                }

                ++checked;
            }

            if (open && position - lastAbnormal > 1024)
                closeBreak();

            previous = x;
            havePrevious = true;
        }

        void closeBreak()
        {
            if (open && breaks.size() < 10000)
                breaks.push_back (current);
            open = false;
        }

        pa_threaded_mainloop* mainloop = nullptr;
        pa_context* context = nullptr;
        pa_stream* stream = nullptr;

        // The main loop's thread only (and the test's, under its lock).
        bool listening = false, havePrevious = false, silent = false, open = false;
        float previous = 0;
        int64_t position = 0, lastAbnormal = 0, checked = 0, silenceFrames = 0;
        int silenceCount = 0;
        Break current;
        std::vector<Break> breaks;
    };

}

// What a listener hears at the output while the machine is busy and the server stands still
// now and then, short and long, as a loaded machine holds up its main thread: each short stop
// may run the output dry (the server's gap), move the target, the queue and the capture rate;
// each long one leaves more in flight than the rate should bring back, which a skip takes out.
// Every break of the triangle heard must be one of those skips, faded: none is hard (a few
// frames' step: audio thrown away without a fade), the server's silence ends where the
// triangle stopped (nothing of the input is lost in a gap), and there are no more breaks than
// the device counted and logged as skips. The output is one that never takes back what it
// rendered (see RewindlessOutput), so what its monitor records is what played.
TEST_F (PulseDeviceTypeTest, EveryBreakHeardAtTheOutputIsALoggedFadedSkip)
{
    if (PrivateSoundServer::onPipeWire())
        GTEST_SKIP() << "the PipeWire device type serves PipeWire";

    const auto serving = server->pulseProtocolProcess();
    ASSERT_GT (serving, 0);

    RewindlessOutput output;
    ASSERT_TRUE (output.loaded) << output.errors;

    PulseAudioIODeviceType type;
    type.scanForDevices();
    ASSERT_TRUE (type.getDeviceNames (false).contains (RewindlessOutput::description)) << type.getDeviceNames (false).joinIntoString (", ");
    TrianglePlayer player;
    OutputListener listener (RewindlessOutput::sinkName);

    auto runFrames = [] (TriangleCheck& check, int64_t count)
    {
        const auto until = check.frames.load() + count;
        return MessageLoop::runUntil ([&] { return check.frames.load() >= until; }, MessageLoop::hangCeilingMs, 20);
    };

    // Stops of the server in the order they come, ms: short ones a few blocks long, in runs, and
    // a long one after each run.
    std::vector<int> stops;
    for (int round = 0; round < 2; ++round)
    {
        for (int ms : { 20, 45, 30, 60, 25, 80, 35, 50 })
            stops.push_back (ms);
        stops.push_back (300);
    }

    for (int block : { 1024, 512 })
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        TriangleCheck check;   // outlives the device, which stops it when it goes
        auto device = startTrianglePass (type, check, 48000.0, block, RewindlessOutput::description);
        ASSERT_NE (device, nullptr);

        ASSERT_TRUE (MessageLoop::runUntil ([&] { return device->getTargetLatencyFrames() > 0; }, MessageLoop::hangCeilingMs))
            << "no undisturbed second";
        check.armed = true;
        ASSERT_TRUE (runFrames (check, 48000));
        listener.listen();
        const auto playerUnderflowsBefore = player.underflows.load();
        const auto underflowsBefore = device->getPlaybackUnderflowCount();
        const auto skipsBefore = device->getSkipCount();

        {
            BusyThreads load ((int) std::thread::hardware_concurrency());

            for (auto ms : stops)
            {
                ASSERT_EQ (kill (serving, SIGSTOP), 0);
                std::this_thread::sleep_for (std::chrono::milliseconds (ms));
                kill (serving, SIGCONT);
                // Half a second's frames between the short stops, two seconds after a long one.
                ASSERT_TRUE (runFrames (check, ms >= 300 ? 2 * 48000 : 48000 / 2)) << "the device did not go on after a stop";
            }
        }

        // Two seconds more, for what the last stop left to come out.
        ASSERT_TRUE (runFrames (check, 2 * 48000));
        int silences = 0;
        int64_t followed = 0;
        const auto heard = listener.stop (silences, followed);
        const auto skips = device->getSkipCount() - skipsBefore;
        const auto underflows = device->getPlaybackUnderflowCount() - underflowsBefore;
        const auto overruns = device->getOverrunCount();
        device->stop();
        device->close();

        int hard = 0, faded = 0, lostAtGap = 0;
        juce::String described;

        for (auto& b : heard)
        {
            // A skip's fade spreads its step over the fade's frames; a cut without one is a
            // step of one frame or a few.
            const auto isHard = b.steps <= 4;
            ++(isHard ? hard : faded);

            if (isHard && b.atSilence)
                ++lostAtGap;

            described << (isHard ? "hard" : "faded") << " at frame " << juce::String (b.frame);

            if (b.atSilence)
                described << " (after " << juce::String (b.silence) << " frames of silence)";

            described << ": " << b.steps << " frames off, largest " << juce::String (b.largest, 1) << " steps; ";
        }

        EXPECT_EQ (player.underflows.load(), playerUnderflowsBefore) << "the player itself ran dry: the input had gaps of its own";
        EXPECT_EQ (listener.overflows.load(), 0) << "the listener lost some of what it heard";
        EXPECT_GT (followed, 10 * 48000) << "the listener followed the triangle for most of the time";
        EXPECT_GT (underflows, 0) << "the stops ran the output dry";
        EXPECT_GE (skips, 2) << "each long stop left far more than the skip's threshold beyond the target";
        EXPECT_EQ (hard, 0) << described;
        EXPECT_EQ (lostAtGap, 0) << "the server's silence ended further on than where the triangle stopped: " << described;
        EXPECT_LE (faded, skips) << described;
        EXPECT_EQ (check.breaks.load(), 0) << "the input broke before the callback (overruns " << overruns << ")";
        std::printf ("block %d: %d underflows, %d silences heard, each resumed where it stopped but %d; %d skips; breaks heard: %s\n",
                     block, underflows, silences, lostAtGap, skips, described.isEmpty() ? "none" : described.toRawUTF8());
    }
}

// The thread that renders held up for longer than the ring holds: once it runs again, the
// capture the server kept meanwhile fills the ring, which makes room by its oldest frames.
// That removal too is heard faded, with nothing cut, and counted and logged as an overrun;
// the policy's faded skip then brings the latency back.
TEST_F (PulseDeviceTypeTest, AnOutputHeldUpForLongerThanTheRingHoldsLosesItsOldestInputFaded)
{
    if (PrivateSoundServer::onPipeWire())
        GTEST_SKIP() << "the PipeWire device type serves PipeWire";

    RewindlessOutput output;
    ASSERT_TRUE (output.loaded) << output.errors;

    PulseAudioIODeviceType type;
    type.scanForDevices();
    TrianglePlayer player;
    OutputListener listener (RewindlessOutput::sinkName);
    TriangleCheck check;
    auto device = startTrianglePass (type, check, 48000.0, 512, RewindlessOutput::description);
    ASSERT_NE (device, nullptr);

    auto runFrames = [&check] (int64_t count)
    {
        const auto until = check.frames.load() + count;
        return MessageLoop::runUntil ([&] { return check.frames.load() >= until; }, MessageLoop::hangCeilingMs, 20);
    };

    ASSERT_TRUE (MessageLoop::runUntil ([&] { return device->getTargetLatencyFrames() > 0; }, MessageLoop::hangCeilingMs));
    ASSERT_TRUE (runFrames (48000));
    listener.listen();
    const auto skipsBefore = device->getSkipCount();

    // The ring holds 2.7 s at 48 kHz in stereo: held up for 3.5 s, it leaves out 0.8 s.
    check.stallMs = 3500;
    ASSERT_TRUE (runFrames (4 * 48000)) << "the device went on after the hold-up";
    int silences = 0;
    int64_t followed = 0;
    const auto heard = listener.stop (silences, followed);
    const auto overruns = device->getOverrunCount();
    const auto overrunFrames = device->getOverrunFrames();
    const auto skips = device->getSkipCount() - skipsBefore;
    device->stop();
    device->close();

    int hard = 0, faded = 0;
    juce::String described;

    for (auto& b : heard)
    {
        const auto isHard = b.steps <= 4;
        ++(isHard ? hard : faded);
        described << (isHard ? "hard" : "faded") << " at frame " << juce::String (b.frame) << (b.atSilence ? " (after silence)" : "") << ": "
                  << b.steps << " frames off, largest " << juce::String (b.largest, 1) << " steps; ";
    }

    EXPECT_GT (overruns, 0);
    EXPECT_GT (overrunFrames, 48000 / 4) << "the ring was full for a while";
    EXPECT_EQ (listener.overflows.load(), 0) << "the listener lost some of what it heard";
    EXPECT_GT (followed, 48000) << "the listener followed the triangle";
    EXPECT_EQ (hard, 0) << described;
    // What the full ring left out is heard as a fade (as several where the capture held back
    // came in pieces that each found the ring full again, as on a busy machine); the skip after
    // it as another: no more fades than the removals counted and logged.
    EXPECT_GE (faded, 1) << "the stretch left out was heard";
    EXPECT_LE (faded, skips + overruns) << described;
    std::printf ("%d overruns left out %d frames; %d skips; %d silences heard; breaks heard: %s\n", overruns, overrunFrames, skips, silences,
                 described.toRawUTF8());
}
