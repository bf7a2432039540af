#include "RealtimeTrap.h"

#include "DeviceTypes.h"
#include "MessageLoop.h"
#include "PrivateSoundServer.h"
#include "Subprocess.h"
#include "TestSoundServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
    PrivateSoundServer* const& server = TestSoundServer::forAllTests();

    // The device's client: it arms the trap on the thread the device calls it on (the
    // sound server's audio thread) at its first block and disarms it once told to, so
    // everything the device does on that thread in between is counted, between blocks too:
    // on PulseAudio the streams' callbacks and the ring between them, on PipeWire the process
    // callback. The block itself is a plain copy, so what counts is the device's own work.
    struct ArmingCallback final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numIns, float* const* outputs, int numOuts,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            if (! armed && ! finished.load())
            {
                RealtimeTrap::armThisThread();
                armed = true;
            }

            for (int ch = 0; ch < numOuts; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    outputs[ch][i] = numIns > 0 ? 0.5f * inputs[ch % numIns][i] : 0.0f;

            if (armed && finishing.load())
            {
                RealtimeTrap::disarmThisThread();
                armed = false;
                finished = true;
            }

            blocks.fetch_add (1);
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        bool armed = false;   // the audio thread's own
        std::atomic<bool> finishing { false }, finished { false };
        std::atomic<int> blocks { 0 };
    };
}

// The sound server's device type ("PulseAudio", or "PipeWire" on a PipeWire run) between
// TavikStream and the private output, with something playing into TavikStream: a few seconds
// of blocks on the device's audio thread neither allocate, free nor lock in our code.
TEST (RealtimeDeviceTrap, TheSoundServersDeviceTypeNeitherAllocatesFreesNorLocksOnItsAudioThread)
{
    ASSERT_NE (server, nullptr);
    ASSERT_TRUE (server->isRunning()) << server->getLog();

    juce::AudioDeviceManager manager;
    DeviceTypes::addSupportedTypes (manager);
    const auto typeName = DeviceTypes::supportedTypeNames()[0];
    ASSERT_EQ (typeName, PrivateSoundServer::onPipeWire() ? "PipeWire" : "PulseAudio");
    juce::AudioIODeviceType* type = nullptr;
    for (auto* candidate : manager.getAvailableDeviceTypes())
        if (candidate->getTypeName() == typeName)
            type = candidate;
    ASSERT_NE (type, nullptr) << typeName;
    type->scanForDevices();

    std::unique_ptr<juce::AudioIODevice> device (type->createDevice (PrivateSoundServer::outputDescription, "TavikStream"));
    ASSERT_NE (device, nullptr) << typeName;
    juce::BigInteger stereo;
    stereo.setRange (0, 2, true);
    ASSERT_EQ (device->open (stereo, stereo, 48000.0, 512), "") << typeName;

    Subprocess player ({ "pacat", "-d", "TavikStream", "--raw", "--format=float32le", "--rate=48000", "--channels=2",
                         "--latency-msec=100", "/dev/zero" });

    ArmingCallback callback;
    RealtimeTrap::reset();
    device->start (&callback);

    // About two seconds of 512-frame blocks; a loaded machine may take longer to deliver them.
    const bool ran = MessageLoop::runUntil ([&] { return callback.blocks.load() >= 200; }, MessageLoop::hangCeilingMs, 20);
    callback.finishing = true;
    const bool disarmed = MessageLoop::runUntil ([&] { return callback.finished.load(); }, MessageLoop::hangCeilingMs, 5);
    const auto counts = RealtimeTrap::counts();

    device->stop();
    device->close();

    ASSERT_TRUE (ran) << typeName << ": " << callback.blocks.load() << " blocks";
    ASSERT_TRUE (disarmed);
    EXPECT_EQ (counts.allocations, 0) << typeName;
    EXPECT_EQ (counts.frees, 0) << typeName;
    EXPECT_EQ (counts.locks, 0) << typeName;
}
