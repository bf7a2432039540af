// The PulseAudio device's life: open, start, stop and close, and what it tells the device
// manager. Setting up the streams is in PulseStreamSetup.cpp, the work while it plays in
// PulseAudioPump.cpp.
#include "PulseAudioIODeviceType.h"

#include "PulseLatencyLog.h"
#include "PulseWait.h"
#include "RealtimeScheduling.h"
#include "Log.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <thread>

namespace
{
    juce::StringArray channelNames (int channels)
    {
        if (channels == 2)
            return { "Left", "Right" };

        juce::StringArray names;
        for (int i = 0; i < channels; ++i)
            names.add ("Channel " + juce::String (i + 1));
        return names;
    }
}

PulseAudioIODevice::PulseAudioIODevice (const juce::String& deviceName, const PulseEndpoint& out, const PulseEndpoint& in)
    : juce::AudioIODevice (deviceName, PulseAudioIODeviceType::typeName),
      output (out),
      input (in),
      alive (std::make_shared<PulseAudioIODevice*> (this))
{
}

PulseAudioIODevice::~PulseAudioIODevice()
{
    close();
    *alive = nullptr;
}

juce::StringArray PulseAudioIODevice::getOutputChannelNames()
{
    return output.serverName.isEmpty() ? juce::StringArray() : channelNames (output.channels);
}

juce::StringArray PulseAudioIODevice::getInputChannelNames()
{
    return input.serverName.isEmpty() ? juce::StringArray() : channelNames (input.channels);
}

juce::Array<double> PulseAudioIODevice::getAvailableSampleRates()
{
    return { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
}

juce::Array<int> PulseAudioIODevice::getAvailableBufferSizes()
{
    return { 64, 128, 256, 480, 512, 1024, 2048, 4096 };
}

juce::String PulseAudioIODevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                       double newSampleRate, int bufferSizeSamples)
{
    close();
    lastError.clear();

    sampleRate = newSampleRate > 0 ? newSampleRate : (output.serverName.isNotEmpty() ? output.sampleRate : input.sampleRate);
    blockSize = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();

    activeInputs = input.serverName.isEmpty() ? juce::BigInteger() : inputChannels;
    activeInputs.setRange (input.channels, juce::jmax (0, activeInputs.getHighestBit() + 1 - input.channels), false);
    activeOutputs = output.serverName.isEmpty() ? juce::BigInteger() : outputChannels;
    activeOutputs.setRange (output.channels, juce::jmax (0, activeOutputs.getHighestBit() + 1 - output.channels), false);
    numActiveInputs = activeInputs.countNumberOfSetBits();
    numActiveOutputs = activeOutputs.countNumberOfSetBits();

    if (output.serverName.isEmpty())
        return lastError = "The PulseAudio device needs an output";

    prepareForStreams();

    if (! startMainloop())
        return lastError;

    MainloopLock lock (mainloop);

    if (! connectToServer() || ! connectStream (StreamDirection::playback)
        || (input.serverName.isNotEmpty() && ! connectStream (StreamDirection::capture)))
    {
        closeLocked();
        return lastError;
    }

    fitQueueToCapture();

    // Enough for one block and half a capture fragment on average: the jitter between the
    // two streams' schedules is the playback queue's to absorb. The end-to-end target is
    // what this makes, measured once the ring first holds it.
    targetFill = blockSize + fragmentFrames / 2;
    resetController();

    requestRealtime();

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        latencyLog = std::make_unique<LatencyLog> (*this);

    opened = true;
    return {};
}

// The thread renders every block: real-time scheduling keeps it ahead of whatever else the
// machine runs. Asked for on a thread of its own, neither on the thread that renders nor on
// the caller's (the message thread), and without the main loop's lock: the request may wait
// seconds for RealtimeKit over D-Bus. The loop ran the note of its id while the streams
// connected. The answer of a request overtaken by a close or another open is dropped.
void PulseAudioIODevice::requestRealtime()
{
    const auto generation = ++realtimeState->generation;
    realtimeState->value = -1;
    const auto thread = (pid_t) audioThread.load();

    if (thread <= 0)
        return;

    std::thread ([state = realtimeState, generation, thread]
    {
        const auto outcome = RealtimeScheduling::raise (thread, 5);

        if (state->generation.load() != generation)
            return;

        state->value = RealtimeScheduling::isRealtime (thread) ? 1 : 0;
        velmor::logLine ("Velmor: PulseAudio audio thread: %s", RealtimeScheduling::describe (outcome, thread));
    }).detach();
}

void PulseAudioIODevice::close()
{
    stop();
    latencyLog.reset();
    ++realtimeState->generation;
    realtimeState->value = -1;

    if (mainloop == nullptr)
        return;

    {
        MainloopLock lock (mainloop);
        closeLocked();
    }

    pa_threaded_mainloop_stop (mainloop);
    pa_threaded_mainloop_free (mainloop);
    mainloop = nullptr;
    opened = false;
}

void PulseAudioIODevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened || newCallback == nullptr || newCallback == callback)
        return;

    stop();
    newCallback->audioDeviceAboutToStart (this);

    MainloopLock lock (mainloop);
    ring.reset();
    fillSum = 0;
    fillCount = 0;
    latencySum = latencyTime = recentSum = recentTime = 0.0;
    recentDisturbed = false;
    lastEvent = 0;
    fadePosition = fadeFrames;
    skipWanted = 0;
    primed = starving = false;
    inputPlaying = false;
    waitingSince = 0;
    pendingFrames = 0;
    // The queue starts at its length and full (of silence), so the first stall finds it ready.
    if (queueFrames.load() != baseQueueFrames)
        setQueueLength (baseQueueFrames);

    silenceFrames = queueFrames;
    lastActivity = 0;
    longestStall = 0;
    resetController();
    callback = newCallback;

    // Whatever a previous run left queued would add to the latency.
    if (auto* operation = pa_stream_flush (playback, nullptr, nullptr))
        pa_operation_unref (operation);

    for (auto* stream : { playback, capture })
        if (stream != nullptr)
            if (auto* operation = pa_stream_cork (stream, 0, nullptr, nullptr))
                pa_operation_unref (operation);

    startRateTimer();
}

void PulseAudioIODevice::stop()
{
    if (mainloop == nullptr || callback == nullptr)
        return;

    juce::AudioIODeviceCallback* old = nullptr;

    {
        MainloopLock lock (mainloop);

        for (auto* stream : { playback, capture })
            if (stream != nullptr)
                if (auto* operation = pa_stream_cork (stream, 1, nullptr, nullptr))
                    pa_operation_unref (operation);

        for (auto* timer : { &rateTimer, &waitTimer })
        {
            if (*timer != nullptr)
                pa_threaded_mainloop_get_api (mainloop)->time_free (*timer);

            *timer = nullptr;
        }

        old = callback;
        callback = nullptr;
    }

    old->audioDeviceStopped();
}
