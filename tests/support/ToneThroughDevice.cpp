/*
 * Opens the sound server's device, runs the given processor inside it, and sends a signal through
 * with command-line tools while a second tool records what comes out. The order matters: the
 * recorder starts first, playback waits until the device delivers audio, and the graph's loss
 * counters are read before and after the playback. Once the device is open, a failed step is added
 * to the result's error and the run goes on, so the teardown at the end is still reached.
 */
#include "ToneThroughDevice.h"

#include "DeviceTypes.h"
#include "MessageLoop.h"
#include "PipeWireAudioIODeviceType.h"
#include "PrivateSoundServer.h"
#include "PulseAudioIODeviceType.h"
#include "ToneAnalysis.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>

namespace ToneThroughDevice
{
Result play (const juce::File& folder, juce::AudioProcessor& processor, const std::vector<float>& source)
{
    constexpr double rate = 48000.0;
    Result result;
    // Joins messages with "; ", so two failures read "a; b" and the first one gets no separator.
    auto fail = [&result] (const juce::String& message)
    {
        result.error << (result.error.isEmpty() ? "" : "; ") << message;
    };

    juce::AudioDeviceManager manager;
    DeviceTypes::addSupportedTypes (manager);
    manager.setCurrentAudioDeviceType (DeviceTypes::supportedTypeNames()[0], true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = "TavikStream";
    setup.outputDeviceName = PrivateSoundServer::outputDescription;
    setup.sampleRate = rate;
    setup.bufferSize = 1024;
    // The default channels must be off, or JUCE ignores the channel sets below. Each range sets
    // bits 0 and 1, which is one stereo pair.
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    setup.inputChannels.setRange (0, 2, true);
    setup.outputChannels.setRange (0, 2, true);
    auto openError = manager.setAudioDeviceSetup (setup, true);
    auto* device = manager.getCurrentAudioDevice();

    if (openError.isNotEmpty() || device == nullptr)
    {
        fail ("the device did not open: " + openError);
        return result;
    }

    // Counts the blocks the device delivers with input: once some have come, it runs.
    struct BlockCounter final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int numIns, float* const* outputs, int numOuts, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            // The device manager adds this callback's output to the player's.
            for (int ch = 0; ch < numOuts; ++ch)
                std::fill (outputs[ch], outputs[ch] + numSamples, 0.0f);

            if (numIns > 0)
                ++blocks;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
        // Atomic because the audio thread writes it while the waiting loop below reads it.
        std::atomic<int> blocks { 0 };
    } counter;

    juce::AudioProcessorPlayer player;
    player.setProcessor (&processor);
    manager.addAudioCallback (&player);
    manager.addAudioCallback (&counter);

    auto sourceFile = folder.getChildFile ("tone.raw");
    auto recordingFile = folder.getChildFile ("recording.raw");
    // A recording left by an earlier run would be counted as sound of this one, both in
    // framesAtEnd and in the search for quiet.
    recordingFile.deleteFile();

    if (! ToneAnalysis::writeRaw (sourceFile, source))
        fail ("the signal could not be written");

    // Deep buffers for the tools: their latency does not matter here, and a busy machine
    // must not make them drop out.
    const juce::StringArray format { "--raw", "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=200" };
    juce::StringArray recordArgs { "parec", "-d", juce::String (PrivateSoundServer::outputSink) + ".monitor" };
    recordArgs.addArray (format);
    recordArgs.add (recordingFile.getFullPathName());
    Subprocess recorder (recordArgs);

    juce::StringArray playArgs { "pacat", "-d", "TavikStream" };
    playArgs.addArray (format);
    playArgs.add (sourceFile.getFullPathName());

    // A PulseAudio device counts as running once its ring holds frames. Otherwise it takes more
    // than four blocks with input: five blocks of 1024 frames at 48 kHz are about 107 ms.
    auto running = [&]
    {
        if (auto* pulse = dynamic_cast<PulseAudioIODevice*> (device))
            return pulse->getRingFillFrames() > 0;
        return counter.blocks.load() > 4;
    };

    if (! MessageLoop::runUntil (running))
        fail ("the device does not run");

    auto* pipeWire = dynamic_cast<PipeWireAudioIODevice*> (device);
    // A snapshot of four running totals; the indices used further down depend on this order.
    // Without a PipeWire device both snapshots are zero, and so are their differences.
    const auto graphLosses = [pipeWire]
    {
        return pipeWire == nullptr ? std::array<int64_t, 4> {}
                                   : std::array<int64_t, 4> { pipeWire->getSkippedCycleCount(), pipeWire->getSkippedFrameCount(),
                                                              pipeWire->getMissedInputCount(), pipeWire->getMissedOutputCount() };
    };
    const auto lossesBefore = graphLosses();

    Subprocess playback (playArgs);

    if (playback.waitForExit (MessageLoop::hangCeilingMs) != 0)
        fail ("pacat failed");

    // Recorded until the sound is followed by quiet, however slow the machine; a chain
    // that lets nothing through is recorded for a while after the playback.
    const auto framesAtEnd = (long) (ToneAnalysis::readRaw (recordingFile).size() / 2);

    if (! MessageLoop::runUntil ([&]
        {
            result.recording = ToneAnalysis::readRaw (recordingFile);
            auto frames = (long) (result.recording.size() / 2);
            auto [first, last] = ToneAnalysis::findActive (result.recording, 0.05f);
            // With rate at 48000, a sound whose last loud frame is 96000 needs more than 120000
            // recorded frames. A silent chain needs more than 96000 frames beyond framesAtEnd.
            return first >= 0 ? frames - last > (long) rate / 2
                              : frames - framesAtEnd > 2 * (long) rate;
        }))
        fail ("the recording did not end in quiet");

    const auto lossesAfter = graphLosses();
    // Adds up cycles; index 1 counts frames, a different unit, and appears in the report alone.
    result.serverDrops = (int) (lossesAfter[0] - lossesBefore[0] + lossesAfter[2] - lossesBefore[2] + lossesAfter[3] - lossesBefore[3]);
    result.serverDropReport << (lossesAfter[0] - lossesBefore[0]) << " cycles skipped by the graph (" << (lossesAfter[1] - lossesBefore[1])
                            << " frames), " << (lossesAfter[2] - lossesBefore[2]) << " cycles without input, "
                            << (lossesAfter[3] - lossesBefore[3]) << " without an output buffer";

    recorder.terminate();
    // Player and counter are declared after the manager and so are destroyed before it. They must
    // be unregistered here, or the manager could call into dead objects.
    manager.removeAudioCallback (&counter);
    manager.removeAudioCallback (&player);
    player.setProcessor (nullptr);
    manager.closeAudioDevice();

    // Read once more, since the recorder may have written further samples after the last poll.
    result.recording = ToneAnalysis::readRaw (recordingFile);
    return result;
}
}
