#include "PulseAudioIODeviceType.h"

#include "DeviceNaming.h"
#include "PulseWait.h"
#include "RealtimeScheduling.h"
#include "Log.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <cstdio>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    void signalMainloop (pa_context*, void* userData)
    {
        pa_threaded_mainloop_signal (static_cast<pa_threaded_mainloop*> (userData), 0);
    }

    // Connects a context on a started main loop; called with the loop locked.
    pa_context* connectContext (pa_threaded_mainloop* mainloop, const char* name)
    {
        auto* context = pa_context_new (pa_threaded_mainloop_get_api (mainloop), name);

        if (context == nullptr)
            return nullptr;

        pa_context_set_state_callback (context, signalMainloop, mainloop);

        // A server that does not let us in within a few seconds counts as absent.
        if (pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
            && waitOnMainloop (mainloop, 5000, [context] { auto state = pa_context_get_state (context);
                                                            return state == PA_CONTEXT_READY || ! PA_CONTEXT_IS_GOOD (state); })
            && pa_context_get_state (context) == PA_CONTEXT_READY)
            return context;

        pa_context_set_state_callback (context, nullptr, nullptr);
        pa_context_disconnect (context);
        pa_context_unref (context);
        return nullptr;
    }

    void disconnectContext (pa_context*& context)
    {
        if (context == nullptr)
            return;

        pa_context_set_state_callback (context, nullptr, nullptr);
        pa_context_disconnect (context);
        pa_context_unref (context);
        context = nullptr;
    }

    bool waitFor (pa_threaded_mainloop* mainloop, pa_context* context, pa_operation* operation)
    {
        if (operation == nullptr)
            return false;

        waitOnMainloop (mainloop, 8000, [&] { return pa_operation_get_state (operation) != PA_OPERATION_RUNNING
                                                     || pa_context_get_state (context) != PA_CONTEXT_READY; });

        bool done = pa_operation_get_state (operation) == PA_OPERATION_DONE;

        if (! done)
            pa_operation_cancel (operation);

        pa_operation_unref (operation);
        return done;
    }

    // The shown names by the program's one naming rule; the endpoint `fixed` (the program's
    // own input) keeps its name.
    void applyNaming (juce::Array<PulseEndpoint>& endpoints, DeviceNaming& naming, const juce::String& fixed = {})
    {
        std::vector<NamedDevice> devices;

        for (auto& e : endpoints)
            devices.push_back ({ e.description, e.serverName, fixed.isNotEmpty() && e.serverName == fixed });

        const auto shown = naming.name (devices);

        for (int i = 0; i < endpoints.size(); ++i)
            endpoints.getReference (i).shownName = shown[i];
    }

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

struct PulseAudioIODevice::Callbacks
{
    static void streamState (pa_stream* stream, void* userData)
    {
        auto* device = static_cast<PulseAudioIODevice*> (userData);
        pa_threaded_mainloop_signal (device->mainloop, 0);

        if (pa_stream_get_state (stream) == PA_STREAM_FAILED && device->opened)
        {
            // The server removed the sink or source under us. Report on the message
            // thread, where the device manager closes the device.
            std::weak_ptr<PulseAudioIODevice*> target = device->alive;

            juce::MessageManager::callAsync ([target]
            {
                if (auto d = target.lock(); d != nullptr && *d != nullptr && (*d)->callback != nullptr)
                    (*d)->callback->audioDeviceError ("The sound server closed the stream");
            });
        }
    }

    // A server that moves streams whatever they ask (PipeWire's pulse layer may) could move
    // the output into "TavikStream" when its sink goes away: the output would feed the
    // input. The stream is silenced there until the routing opens a real output.
    static void moved (pa_stream* stream, void* userData)
    {
        auto* device = static_cast<PulseAudioIODevice*> (userData);
        auto* sink = pa_stream_get_device_name (stream);

        if (sink == nullptr || std::strcmp (sink, SoundServer::streamSinkName) != 0)
            return;

        if (auto* operation = pa_stream_cork (stream, 1, nullptr, nullptr))
            pa_operation_unref (operation);

        std::weak_ptr<PulseAudioIODevice*> target = device->alive;

        juce::MessageManager::callAsync ([target]
        {
            if (auto d = target.lock(); d != nullptr && *d != nullptr && (*d)->callback != nullptr)
                (*d)->callback->audioDeviceError ("The sound server moved the output into TavikStream");
        });
    }

    static void write (pa_stream*, size_t, void* userData)
    {
        static_cast<PulseAudioIODevice*> (userData)->streamEvent (false);
    }

    static void underflow (pa_stream*, void* userData)
    {
        auto* device = static_cast<PulseAudioIODevice*> (userData);
        device->playbackUnderflows.fetch_add (1, std::memory_order_relaxed);
        device->recentDisturbed = true;

        // Why the output ran dry, as far as this side tells: the output was waiting for a
        // block of input (the capture came late), or the blocks were written and the server
        // did not pass them on to the sink in time (its main thread relays both streams).
        const auto inputLate = device->capture != nullptr && device->primed && ! device->starving
                               && (device->waitingSince != 0
                                   || (int) (device->ring.readable() / (size_t) juce::jmax (device->input.channels, 1)) < device->blockSize);
        (inputLate ? device->dropoutsInputLate : device->dropoutsRelayLate).fetch_add (1, std::memory_order_relaxed);
    }

    static void read (pa_stream*, size_t, void* userData)
    {
        static_cast<PulseAudioIODevice*> (userData)->streamEvent (true);
    }

    static void rateTimer (pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* userData)
    {
        auto* device = static_cast<PulseAudioIODevice*> (userData);
        device->adjustCaptureRate();
        pa_context_rttime_restart (device->context, event, pa_rtclock_now() + 1000000);
    }

    // The thread that renders, as the kernel knows it, for the scheduling asked for after open().
    static void noteThread (pa_mainloop_api*, void* userData)
    {
        static_cast<PulseAudioIODevice*> (userData)->audioThread = (int) syscall (SYS_gettid);
    }
};

// Says in the log, on the message thread, when the input was skipped after a stall and when
// the latency's target moved: the thread that decides does no I/O of its own. With
// VELMOR_PULSE_LATENCY_TRACE set it also writes, once a second, the latency in flight and the
// target as the last decision saw them, with its time on the monotonic clock (for the
// loopback bench, which sets the two against what it measures end to end).
struct PulseAudioIODevice::LatencyLog final : juce::Timer
{
    explicit LatencyLog (PulseAudioIODevice& d)
        : device (d), trace (juce::SystemStats::getEnvironmentVariable ("VELMOR_PULSE_LATENCY_TRACE", {}).isNotEmpty())
    {
        startTimer (trace ? 250 : 1000);
    }

    ~LatencyLog() override { stopTimer(); }

    void timerCallback() override
    {
        const auto rate = device.sampleRate;
        const auto count = device.skips.load();

        if (count != logged)
        {
            const auto frames = device.skippedFrames.load();
            velmor::logLine ("Velmor: PulseAudio: %.0f ms of input left out after a stall, in %d faded skip%s (%d so far, %.0f ms in all)",
                             1000.0 * (frames - loggedFrames) / rate, count - logged, count - logged == 1 ? "" : "s",
                             count, 1000.0 * frames / rate);
            logged = count;
            loggedFrames = frames;
        }

        const auto target = device.targetLatency.load(), raise = device.targetRaise.load();

        if (target > 0 && (target != loggedTarget || raise != loggedRaise))
        {
            if (raise > 0)
                velmor::logLine ("Velmor: PulseAudio: latency target %.1f ms in flight (%.0f ms above the streams' own after dropouts in a row)",
                                 1000.0 * target / rate, 1000.0 * raise / rate);
            else
                velmor::logLine ("Velmor: PulseAudio: latency target %.1f ms in flight", 1000.0 * target / rate);
            loggedTarget = target;
            loggedRaise = raise;
        }

        if (const auto tick = device.decisionTime.load(); trace && tick != loggedTick)
        {
            const auto what = device.decisionFlags.load();
            velmor::logLine ("Velmor: PulseAudio latency trace: at %.3f s, %d frames in flight, target %d frames; since the second's "
                             "last disturbance %d; skipped %d; capture rate %d Hz; dropouts %d with the input late, %d with its blocks written%s%s",
                             (double) tick / 1.0e6, device.averageLatency.load(), device.targetLatency.load(),
                             device.recentLatency.load(), device.decisionSkip.load(), device.captureRate.load(),
                             device.dropoutsInputLate.load(), device.dropoutsRelayLate.load(),
                             (what & 1) != 0 ? "; a dropout" : "", (what & 2) != 0 ? "; a stall" : "");
            loggedTick = tick;
        }
    }

    PulseAudioIODevice& device;
    const bool trace;
    int logged = 0, loggedFrames = 0, loggedTarget = 0, loggedRaise = 0;
    uint64_t loggedTick = 0;
};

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

void PulseAudioIODevice::fail (const juce::String& message)
{
    lastError = message;

    if (context != nullptr && pa_context_errno (context) != 0)
        lastError << ": " << pa_strerror (pa_context_errno (context));
}

// A stream the server has not made ready within a few seconds is given up.
bool PulseAudioIODevice::waitForStream (pa_stream* stream)
{
    waitOnMainloop (mainloop, 8000, [stream] { auto state = pa_stream_get_state (stream);
                                               return state == PA_STREAM_READY || ! PA_STREAM_IS_GOOD (state); });
    return pa_stream_get_state (stream) == PA_STREAM_READY;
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

    // Everything the stream callbacks touch is made here.
    auto frames = (size_t) blockSize;
    // The ring holds what comes in while this thread or the server is held up, until the
    // skip after it takes out what the rate could not bring down soon: two seconds of it.
    ring.allocate ((size_t) juce::jmax (input.channels, 1) * juce::jmax<size_t> (16 * frames, (size_t) (2.0 * sampleRate)));
    inputBlock.setSize (juce::jmax (numActiveInputs, 1), blockSize);
    outputBlock.setSize (juce::jmax (numActiveOutputs, 1), blockSize);
    interleaved.calloc (frames * (size_t) juce::jmax (input.channels, 1));
    fadeFrames = (int) std::lround (LatencyPolicy::fadeSeconds * sampleRate);
    fadePosition = fadeFrames;
    fadeOut.calloc ((size_t) fadeFrames * (size_t) juce::jmax (input.channels, 1));
    pending.calloc (frames * (size_t) juce::jmax (output.channels, 1));
    pendingFrames = 0;
    inputPointers.calloc ((size_t) juce::jmax (numActiveInputs, 1));
    outputPointers.calloc ((size_t) juce::jmax (numActiveOutputs, 1));
    inputMap.calloc ((size_t) juce::jmax (numActiveInputs, 1));
    outputMap.calloc ((size_t) juce::jmax (numActiveOutputs, 1));

    for (int ch = 0, n = 0; ch < input.channels; ++ch)
        if (activeInputs[ch])
            inputMap[n++] = ch;

    for (int ch = 0, n = 0; ch < output.channels; ++ch)
        if (activeOutputs[ch])
            outputMap[n++] = ch;

    for (int n = 0; n < numActiveInputs; ++n)
        inputPointers[n] = inputBlock.getReadPointer (n);

    for (int n = 0; n < numActiveOutputs; ++n)
        outputPointers[n] = outputBlock.getWritePointer (n);

    fillSum = 0;
    fillCount = 0;
    latencySum = latencyTime = recentSum = recentTime = 0.0;
    recentDisturbed = false;
    lastEvent = 0;
    // The capture fragment asked for below; the server's answer may differ.
    fragmentFrames = juce::jmax (128, blockSize / 4);
    queueFrames = blockSize + queueMargin (blockSize, fragmentFrames);
    underflowsSeen = 0;
    playbackUnderflows = 0;
    primed = starving = false;
    waitingSince = 0;
    underruns = 0;
    overruns = 0;
    averageFill = averageLatency = targetLatency = playbackQueueFrames = targetRaise = skips = skippedFrames = 0;
    dropoutsInputLate = dropoutsRelayLate = 0;
    targetFill = blockSize + blockSize / 2;
    captureRate = (int) sampleRate;

    mainloop = pa_threaded_mainloop_new();

    if (mainloop != nullptr)
        pa_threaded_mainloop_set_name (mainloop, "velmor-audio");

    if (mainloop == nullptr || pa_threaded_mainloop_start (mainloop) < 0)
    {
        if (mainloop != nullptr)
            pa_threaded_mainloop_free (mainloop);
        mainloop = nullptr;
        return lastError = "Cannot start the PulseAudio main loop";
    }

    MainloopLock lock (mainloop);
    context = connectContext (mainloop, "Velmor Lumo+");

    if (context == nullptr)
    {
        lastError = "The PulseAudio server does not answer";
        closeLocked();
        return lastError;
    }

    audioThread = 0;
    pa_mainloop_api_once (pa_threaded_mainloop_get_api (mainloop), Callbacks::noteThread, this);

    auto rate = (uint32_t) std::lround (sampleRate);
    auto makeSpec = [rate] (int channels) { return pa_sample_spec { PA_SAMPLE_FLOAT32NE, rate, (uint8_t) channels }; };
    auto outputSpec = makeSpec (output.channels);
    pa_channel_map playbackChannels;
    pa_channel_map_init_extend (&playbackChannels, (unsigned) output.channels, PA_CHANNEL_MAP_DEFAULT);

    playback = pa_stream_new (context, "Velmor Lumo+ output", &outputSpec, &playbackChannels);

    if (playback == nullptr)
    {
        fail ("Cannot create the playback stream");
        closeLocked();
        return lastError;
    }

    pa_stream_set_state_callback (playback, Callbacks::streamState, this);
    pa_stream_set_write_callback (playback, Callbacks::write, this);
    pa_stream_set_underflow_callback (playback, Callbacks::underflow, this);
    pa_stream_set_moved_callback (playback, Callbacks::moved, this);

    // The playback queue at the server, in frames: the block being played and a margin. A
    // block is rendered once the queue has room for all of it, that is when the margin is
    // all that is left, so the margin is the time the render and the write have before the
    // sink runs dry. That queue is also what outlasts a stall: a timer-driven sink, on
    // waking, plays at once all it missed, straight from the queue, with no time to ask us
    // for more. Early requests: the server asks for more each time the sink has taken a
    // request's worth, and gives the sink as much latency, so the rest of the buffering is
    // the queue. It keeps the queue at least the sink's latency and two requests (three
    // requests in all), so the request is at most a third of the queue, and at most half a
    // block, which keeps the sink's own latency small. The margin is set again below, once
    // the capture fragment is known.
    auto outputFrameBytes = (uint32_t) pa_frame_size (&outputSpec);
    auto playbackAttr = playbackAttributes (queueFrames.load(), outputFrameBytes);

    // DONT_MOVE: when the sink goes away the stream fails, rather than following the
    // default sink, which may be "TavikStream" and would feed the output back in.
    // Channel k of the device is channel k of the sink, as the channel names say: mapped by
    // position, the server would remix a multichannel stream into other channels.
    auto playbackFlags = (pa_stream_flags_t) (PA_STREAM_EARLY_REQUESTS | PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED
                                              | PA_STREAM_NO_REMAP_CHANNELS);

    if (pa_stream_connect_playback (playback, output.serverName.toRawUTF8(), &playbackAttr, playbackFlags, nullptr, nullptr) < 0
        || ! waitForStream (playback))
    {
        fail ("Cannot open the output \"" + output.shownName + "\"");
        closeLocked();
        return lastError;
    }

    if (input.serverName.isNotEmpty())
    {
        auto inputSpec = makeSpec (input.channels);
        pa_channel_map captureChannels;
        pa_channel_map_init_extend (&captureChannels, (unsigned) input.channels, PA_CHANNEL_MAP_DEFAULT);
        capture = pa_stream_new (context, "Velmor Lumo+ input", &inputSpec, &captureChannels);

        if (capture == nullptr)
        {
            fail ("Cannot create the capture stream");
            closeLocked();
            return lastError;
        }

        pa_stream_set_state_callback (capture, Callbacks::streamState, this);
        pa_stream_set_read_callback (capture, Callbacks::read, this);

        pa_buffer_attr captureAttr;
        captureAttr.maxlength = (uint32_t) -1;
        captureAttr.tlength = (uint32_t) -1;
        captureAttr.prebuf = (uint32_t) -1;
        captureAttr.minreq = (uint32_t) -1;
        // Captured in quarter blocks: a block's input is whole a quarter block after its
        // last frame was played into the source, rather than up to a block later.
        captureAttr.fragsize = (uint32_t) fragmentFrames.load() * (uint32_t) pa_frame_size (&inputSpec);

        auto captureFlags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_VARIABLE_RATE
                                                 | PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED | PA_STREAM_NO_REMAP_CHANNELS);

        if (pa_stream_connect_record (capture, input.serverName.toRawUTF8(), &captureAttr, captureFlags) < 0
            || ! waitForStream (capture))
        {
            fail ("Cannot open the input \"" + input.shownName + "\"");
            closeLocked();
            return lastError;
        }

        if (auto* attr = pa_stream_get_buffer_attr (capture))
            fragmentFrames = juce::jlimit (1, 16 * blockSize, (int) (attr->fragsize / pa_frame_size (&inputSpec)));
    }

    // The margin with the capture fragment the server set; the server may also have given
    // the queue more than was asked for.
    if (auto wanted = blockSize + queueMargin (blockSize, fragmentFrames); wanted != queueFrames.load())
    {
        queueFrames = wanted;
        auto attr = playbackAttributes (wanted, outputFrameBytes);
        waitFor (mainloop, context, pa_stream_set_buffer_attr (playback, &attr, [] (pa_stream*, int, void* m)
                                                               { pa_threaded_mainloop_signal (static_cast<pa_threaded_mainloop*> (m), 0); },
                                                               mainloop));
    }

    if (auto* attr = pa_stream_get_buffer_attr (playback))
        queueFrames = juce::jmax (queueFrames.load(), (int) (attr->tlength / outputFrameBytes));

    playbackQueueFrames = baseQueueFrames = queueFrames.load();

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

void PulseAudioIODevice::closeLocked()
{
    if (rateTimer != nullptr)
    {
        pa_threaded_mainloop_get_api (mainloop)->time_free (rateTimer);
        rateTimer = nullptr;
    }

    for (auto* stream : { &playback, &capture })
    {
        if (*stream != nullptr)
        {
            pa_stream_set_state_callback (*stream, nullptr, nullptr);
            pa_stream_set_write_callback (*stream, nullptr, nullptr);
            pa_stream_set_read_callback (*stream, nullptr, nullptr);
            pa_stream_set_underflow_callback (*stream, nullptr, nullptr);
            pa_stream_set_moved_callback (*stream, nullptr, nullptr);
            pa_stream_disconnect (*stream);
            pa_stream_unref (*stream);
            *stream = nullptr;
        }
    }

    disconnectContext (context);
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

    if (capture != nullptr && rateTimer == nullptr)
        rateTimer = pa_context_rttime_new (context, pa_rtclock_now() + 1000000, Callbacks::rateTimer, this);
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

        if (rateTimer != nullptr)
        {
            pa_threaded_mainloop_get_api (mainloop)->time_free (rateTimer);
            rateTimer = nullptr;
        }

        old = callback;
        callback = nullptr;
    }

    old->audioDeviceStopped();
}

// Main-loop thread from here on: no allocation, no lock of our own.

void PulseAudioIODevice::readAvailable()
{
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size (capture) > 0)
    {
        if (pa_stream_peek (capture, &data, &bytes) < 0 || bytes == 0)
            return;

        auto samples = bytes / sizeof (float);

        // A full ring makes room by its oldest frames, so what plays on is one unbroken
        // stretch, and the latency comes down by as much. Before the input first plays none of
        // it was heard; after, only a latency of two seconds gets here (counted: an overrun).
        // Both sides of the ring run on this thread, so the oldest can be taken from here.
        if (ring.writable() < samples)
        {
            if (primed)
                overruns.fetch_add (1, std::memory_order_relaxed);

            ring.skip (samples - ring.writable());
        }

        if (data != nullptr)
            ring.push (static_cast<const float*> (data), samples);
        else
            ring.pushSilence (samples);   // a hole in the stream

        pa_stream_drop (capture);
    }
}

void PulseAudioIODevice::pump()
{
    // A stall of this program, of the server's main thread that carries our requests, or
    // of the whole machine shows as a long wait between stream callbacks. The playback
    // queue must outlast the longest: the sink plays on meanwhile or, driven by a timer,
    // plays at once on waking all it missed.
    auto now = pa_rtclock_now();

    if (lastActivity != 0 && now > lastActivity)
        longestStall = juce::jmax (longestStall, (uint64_t) (now - lastActivity));

    lastActivity = now;

    auto frameBytes = (size_t) output.channels * sizeof (float);
    auto inputChannels = (size_t) juce::jmax (input.channels, 1);

    // A wait for input (below) lasts until the ring holds a block again, whether or not a
    // block is rendered then.
    if ((int) (ring.readable() / inputChannels) >= blockSize)
        waitingSince = 0;

    for (;;)
    {
        auto writable = pa_stream_writable_size (playback);

        if (writable == (size_t) -1 || writable < frameBytes)
            return;

        if (pendingFrames == 0)
        {
            if (silenceFrames > 0)
            {
                void* data = nullptr;
                size_t size = juce::jmin (writable, (size_t) silenceFrames * frameBytes);

                if (pa_stream_begin_write (playback, &data, &size) < 0 || data == nullptr || size < frameBytes)
                    return;

                size -= size % frameBytes;
                std::memset (data, 0, size);

                if (pa_stream_write (playback, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                    return;

                silenceFrames -= (int) (size / frameBytes);
                continue;
            }

            // A skip the policy asked for is taken here, before the next block is rendered:
            // no rendered block waits then, and a stall's surplus has filled the server's
            // queue, so the ring holds all of the excess and the skip reaches it.
            if (const auto frames = std::exchange (skipWanted, 0); frames > 0 && primed && ! starving)
                skipInput (frames);

            // A block is rendered when the queue has room for all of it: rendered earlier, it
            // would wait here, adding to the latency what the queue does not hold. But when
            // the ring holds more than that (a dropout or a stall left more in flight, which
            // the rate is bringing down), the surplus is better in the server's queue, where
            // it carries the output over the next late block, than here: the next block is
            // rendered at once, and written as the queue takes it.
            auto surplus = capture != nullptr && primed && ! starving
                           && (int) (ring.readable() / inputChannels) >= blockSize + targetFill.load (std::memory_order_relaxed);

            if ((int) (writable / frameBytes) < blockSize && ! surplus)
                return;

            // Once the input has started, a block is rendered only from a whole block of
            // it: when the capture comes late (after a stall the sink asks for what it
            // played at once, and the capture that covers it may come a moment later) this
            // waits for it. Should the output run dry meanwhile, the server plays silence
            // and then resumes where it stopped: its gap, and nothing of the input lost,
            // repeated or covered with silence here. Only an input that delivers nothing
            // for half a second while the output asks is given up on, so the callback goes
            // on: blocks of silent input are rendered, the ring left as it is, until it
            // holds its target again.
            if (capture != nullptr && primed && ! starving && (int) (ring.readable() / inputChannels) < blockSize)
            {
                if (waitingSince == 0)
                {
                    waitingSince = now;
                    underruns.fetch_add (1, std::memory_order_relaxed);
                }

                if (now - waitingSince < 500000)
                    return;

                // The queue back at its length: silence beyond it would only add latency.
                starving = true;

                if (queueFrames.load() != baseQueueFrames)
                    setQueueLength (baseQueueFrames);
            }

            waitingSince = 0;

            renderBlock();
            auto* out = pending.get();

            for (int frame = 0; frame < blockSize; ++frame)
                for (int ch = 0; ch < output.channels; ++ch)
                    *out++ = 0.0f;

            for (int n = 0; n < numActiveOutputs; ++n)
            {
                auto* source = outputBlock.getReadPointer (n);
                auto channel = (size_t) outputMap[n];

                for (int frame = 0; frame < blockSize; ++frame)
                    pending[(size_t) frame * (size_t) output.channels + channel] = source[frame];
            }

            pendingFrames = blockSize;
        }

        if (! writePending (frameBytes))
            return;
    }
}

// Writes as much of the rendered block as the playback stream takes.
bool PulseAudioIODevice::writePending (size_t frameBytes)
{
    void* data = nullptr;
    size_t size = juce::jmin (pa_stream_writable_size (playback), (size_t) pendingFrames * frameBytes);

    if (pa_stream_begin_write (playback, &data, &size) < 0 || data == nullptr)
        return false;

    auto frames = juce::jmin ((size_t) pendingFrames, size / frameBytes);

    if (frames == 0)
    {
        pa_stream_cancel_write (playback);
        return false;
    }

    std::memcpy (data, pending.get() + (size_t) (blockSize - pendingFrames) * (size_t) output.channels, frames * frameBytes);

    if (pa_stream_write (playback, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return false;

    pendingFrames -= (int) frames;
    return true;
}

void PulseAudioIODevice::renderBlock()
{
    inputBlock.clear();

    if (capture != nullptr)
    {
        auto channels = (size_t) input.channels;
        auto fill = (int) (ring.readable() / channels);
        auto target = targetFill.load (std::memory_order_relaxed);

        // Until the ring first holds its target the output plays silence; then what came
        // beyond it, none of it heard yet, is left out, so the latency starts right. From
        // then on every frame captured is played, once.
        if (! primed && fill >= target)
        {
            primed = true;
            ring.skip ((size_t) (fill - target) * channels);
            fill = target;
        }

        // An input given up on (see pump()) is taken up again once the ring holds its target.
        if (starving && fill >= target)
            starving = false;

        if (primed && ! starving)
            readInput (fill);
    }

    outputBlock.clear();

    if (callback != nullptr)
    {
        juce::AudioIODeviceCallbackContext context;
        callback->audioDeviceIOCallbackWithContext (inputPointers.get(), numActiveInputs,
                                                    outputPointers.get(), numActiveOutputs,
                                                    blockSize, context);
    }
}

// Takes a block from the ring into inputBlock; the ring holds at least a block.
void PulseAudioIODevice::readInput (int fill)
{
    auto channels = (size_t) input.channels;
    auto wanted = (size_t) blockSize * channels;

    fillSum += fill;
    ++fillCount;

    auto framesGot = (int) (ring.pop (interleaved.get(), wanted) / channels);

    // After a skip, what the input would have gone on with fades out under what follows the
    // skipped stretch (a raised cosine), so the skip leaves no step in the sound.
    for (int frame = 0; frame < framesGot && fadePosition < fadeFrames; ++frame, ++fadePosition)
    {
        const auto in = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) (fadePosition + 1) / (float) (fadeFrames + 1));
        auto* samples = interleaved.get() + (size_t) frame * channels;
        const auto* leaving = fadeOut.get() + (size_t) fadePosition * channels;

        for (size_t ch = 0; ch < channels; ++ch)
            samples[ch] = leaving[ch] + in * (samples[ch] - leaving[ch]);
    }

    for (int n = 0; n < numActiveInputs; ++n)
    {
        auto* dest = inputBlock.getWritePointer (n);
        auto channel = (size_t) inputMap[n];

        for (int frame = 0; frame < framesGot; ++frame)
            dest[frame] = interleaved[(size_t) frame * channels + channel];
    }
}

// Leaves frames out of the input at once, from the oldest on, keeping what they were to go on
// with for the fade (see readInput()). Called with no rendered block waiting: on the target the
// ring then holds what a block leaves in it (half a capture fragment) besides the excess, and
// keeps that. Fewer than a block left is a wait for the capture, which the server's queue,
// full after a stall, carries.
void PulseAudioIODevice::skipInput (int frames)
{
    auto channels = (size_t) input.channels;
    frames = juce::jmin (frames, (int) (ring.readable() / channels) - (targetFill.load() - blockSize));

    if (frames < fadeFrames)
        return;

    ring.peek (fadeOut.get(), (size_t) fadeFrames * channels);
    ring.skip ((size_t) frames * channels);
    fadePosition = 0;
    skippedFrames.fetch_add (frames, std::memory_order_relaxed);
    skips.fetch_add (1, std::memory_order_relaxed);
}

// Every stream callback. The latency the clocks move is what is in flight between the
// capture and the playback stream: the ring, the block not yet written and the playback
// stream's queue at the server. It changes in steps (a fragment in, a block out), so it is
// averaged over time, which makes the mean the same whatever the phase between the two
// streams' schedules.
void PulseAudioIODevice::streamEvent (bool captureReady)
{
    auto now = pa_rtclock_now();

    if (lastEvent != 0 && now > lastEvent && primed)
    {
        auto elapsed = (double) (now - lastEvent);
        latencySum += lastInFlight * elapsed;
        latencyTime += elapsed;

        // A dropout or a stall moves the latency at once: what is in flight now is measured
        // from after it.
        if (recentDisturbed || elapsed > stallMicroseconds())
        {
            recentSum = recentTime = 0.0;
        }
        else
        {
            recentSum += lastInFlight * elapsed;
            recentTime += elapsed;
        }
    }

    recentDisturbed = false;
    lastEvent = now;

    if (captureReady)
        readAvailable();

    pump();

    auto frameBytes = (size_t) output.channels * sizeof (float);
    auto writable = pa_stream_writable_size (playback);
    auto queued = 0;

    if (auto* attr = pa_stream_get_buffer_attr (playback); attr != nullptr && writable != (size_t) -1)
        queued = (int) (attr->tlength / frameBytes) - (int) (writable / frameBytes);

    lastInFlight = (double) (ring.readable() / (size_t) juce::jmax (input.channels, 1)) + pendingFrames + queued;
}

// The playback queue beyond the block being played: what the render and the write of the
// next block have before the sink runs dry, counted from the server's request.
int PulseAudioIODevice::queueMargin (int block, int fragment) const
{
    return (int) std::lround (sampleRate / 100.0) + requestFrames (block, fragment);
}

pa_buffer_attr PulseAudioIODevice::playbackAttributes (int queue, uint32_t frameBytes) const
{
    auto request = requestFrames (blockSize, fragmentFrames);
    pa_buffer_attr attr;
    attr.maxlength = (uint32_t) -1;
    attr.tlength = (uint32_t) queue * frameBytes;
    // After running dry the server waits for this much before it plays again. At its
    // default (all but a request) it could wait for more than the queue holds once a
    // block no longer fits: it would never play again.
    attr.prebuf = (uint32_t) request * frameBytes;
    attr.minreq = (uint32_t) request * frameBytes;
    attr.fragsize = (uint32_t) -1;
    return attr;
}

void PulseAudioIODevice::resetController()
{
    LatencyPolicy::Sizes sizes;
    sizes.nominalRate = sampleRate;
    // The target: the ring's (a block and half a capture fragment) and the playback queue but
    // for the block the server lets it run down before asking for more. The first clean
    // second shows where the two streams' schedules put it: taken as the target when within
    // a block below and a fragment above, so a start does not bend the pitch for seconds to
    // gain a fraction of a block; further off, the latency is brought over to the sizes' sum.
    sizes.expectedTarget = targetFill.load() + baseQueueFrames - blockSize;
    sizes.adoptBelow = blockSize;
    sizes.adoptAbove = fragmentFrames.load();
    sizes.deadband = (int) std::lround (sampleRate / 1000.0);                 // a millisecond
    // Beyond the measurement's wander (the two schedules' phase) the latency is walked back
    // by the rate's return rather than crept back a hertz at a time.
    sizes.recentre = 2 * sizes.deadband + fragmentFrames.load() / 2;
    sizes.baseQueue = baseQueueFrames;
    sizes.queueStep = requestFrames (blockSize, fragmentFrames.load());
    policy.reset (sizes);
    targetLatency = 0;
    targetRaise = 0;
    captureRate = (int) std::lround (sampleRate);
}

// Once a second, from a timer of the main loop (not a stream callback): the policy sets the
// capture stream's rate from the end-to-end latency, as the server's own loopback does with
// its latency, moves the target after dropouts, and after a long stall has the input skipped.
void PulseAudioIODevice::adjustCaptureRate()
{
    auto underflows = playbackUnderflows.load (std::memory_order_relaxed);

    // Whatever moved the latency in a second with a dropout (the playback stream ran dry:
    // the server played silence and resumed where it stopped, so the latency grew by the
    // gap) or a stall of this program or the server (several blocks without a stream
    // callback) was not the clocks. (A wait for input that the queue outlasts is the two
    // schedules' phase, not a disturbance.)
    LatencyPolicy::Second second;
    second.dropout = underflows != underflowsSeen;
    second.stalled = (double) longestStall > stallMicroseconds();
    underflowsSeen = underflows;
    longestStall = 0;

    if (fillCount > 0)
        averageFill = (int) std::lround ((double) fillSum / (double) fillCount);

    fillSum = 0;
    fillCount = 0;

    if (latencyTime > 0.0)
    {
        second.meanLatency = latencySum / latencyTime;
        averageLatency = (int) std::lround (second.meanLatency);
    }

    // Since the second's last disturbance, when that is long enough to average the two
    // streams' schedules out and for what the server held back to have come in.
    if (recentTime >= juce::jmax (2.5e5, stallMicroseconds()))
        second.recentLatency = recentSum / recentTime;

    latencySum = latencyTime = recentSum = recentTime = 0.0;

    if (capture == nullptr || (second.meanLatency < 0.0 && second.recentLatency < 0.0))
        return;

    const auto channels = (size_t) juce::jmax (input.channels, 1);
    // What a skip can reach: the ring, and the rendered block that waits for room in the
    // server's queue (its input frames are gone from the ring, but as many come in while it
    // is written), less what a block leaves in the ring on the target.
    second.skippable = juce::jmax (0, (int) (ring.readable() / channels) + pendingFrames - (targetFill.load() - blockSize));

    const auto decision = policy.update (second);

    // Taken before the next block is rendered (see pump()), within a block's time.
    if (decision.skipFrames > 0 && primed && ! starving)
        skipWanted = decision.skipFrames;

    if (policy.hasTarget())
    {
        targetLatency = policy.getTarget();
        targetRaise = policy.getRaise();
    }

    // The queue's length as the policy holds it (see LatencyPolicy::update).
    if (decision.queueFrames > 0 && decision.queueFrames != queueFrames.load())
        setQueueLength (decision.queueFrames);

    recentLatency = second.recentLatency >= 0.0 ? (int) std::lround (second.recentLatency) : -1;
    decisionSkip = decision.skipFrames;
    decisionFlags = (second.dropout ? 1 : 0) | (second.stalled ? 2 : 0);
    decisionTime = pa_rtclock_now();

    if (decision.captureRate != captureRate.load())
    {
        if (auto* operation = pa_stream_update_sample_rate (capture, (uint32_t) decision.captureRate, nullptr, nullptr))
            pa_operation_unref (operation);
        captureRate = decision.captureRate;
    }
}

void PulseAudioIODevice::setQueueLength (int frames)
{
    queueFrames = frames;
    auto attr = playbackAttributes (frames, (uint32_t) output.channels * (uint32_t) sizeof (float));

    if (auto* operation = pa_stream_set_buffer_attr (playback, &attr, nullptr, nullptr))
        pa_operation_unref (operation);
}

PulseAudioIODeviceType::PulseAudioIODeviceType()
    : juce::AudioIODeviceType (typeName)
{
}

PulseAudioIODeviceType::~PulseAudioIODeviceType() = default;

// How long a scan waits for the watch: to connect, and to read the lists.
static constexpr int scanTimeoutMs = 13000;

void PulseAudioIODeviceType::scanForDevices()
{
    scanned = true;
    outputs.clear();
    inputs.clear();

    if (watch == nullptr || watch->isLost())
        watch = PulseServerWatch::shared();

    if (auto reading = watch->waitForReading (watch->refresh(), scanTimeoutMs))
        use (*reading);
}

void PulseAudioIODeviceType::scanWithoutWaiting()
{
    if (watch != nullptr)
    {
        if (auto reading = watch->latest())
        {
            scanned = true;
            outputs.clear();
            inputs.clear();
            use (*reading);
            return;
        }
    }

    scanForDevices();
}

void PulseAudioIODeviceType::use (const ServerReading& reading)
{
    defaultSink = reading.defaultSink;
    defaultSource = reading.defaultSource;
    juce::String ownInput;

    for (auto& sink : reading.sinks)
        if (sink.name != SoundServer::streamSinkName)
            outputs.add ({ sink.description, sink.name, sink.channels, sink.sampleRate, sink.description });

    for (auto& source : reading.sources)
    {
        PulseEndpoint input { source.description, source.name, source.channels, source.sampleRate, source.description };

        if (source.monitorOf == SoundServer::streamSinkName)
        {
            input.shownName = input.description = SoundServer::streamSinkName;
            ownInput = source.name;
        }

        inputs.add (input);
    }

    // The program's own input comes first where a name repeats.
    std::stable_sort (inputs.begin(), inputs.end(), [] (const PulseEndpoint& a, const PulseEndpoint& b)
                      { return a.shownName == SoundServer::streamSinkName && b.shownName != SoundServer::streamSinkName; });

    applyNaming (outputs, DeviceNaming::outputs());
    applyNaming (inputs, DeviceNaming::inputs(), ownInput);
}

juce::StringArray PulseAudioIODeviceType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray names;

    for (auto& e : wantInputNames ? inputs : outputs)
        names.add (e.shownName);

    return names;
}

int PulseAudioIODeviceType::getDefaultDeviceIndex (bool forInput) const
{
    auto& list = forInput ? inputs : outputs;

    for (int i = 0; i < list.size(); ++i)
        if (forInput ? list[i].shownName == SoundServer::streamSinkName : list[i].serverName == defaultSink)
            return i;

    if (forInput)
        for (int i = 0; i < list.size(); ++i)
            if (list[i].serverName == defaultSource)
                return i;

    return list.isEmpty() ? -1 : 0;
}

int PulseAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* d = dynamic_cast<PulseAudioIODevice*> (device))
    {
        auto& wanted = asInput ? d->getInputEndpoint() : d->getOutputEndpoint();
        auto& list = asInput ? inputs : outputs;

        for (int i = 0; i < list.size(); ++i)
            if (list[i].serverName == wanted.serverName && wanted.serverName.isNotEmpty())
                return i;
    }

    return -1;
}

juce::AudioIODevice* PulseAudioIODeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    if (! scanned)
        scanForDevices();

    // A shown name, or a name stored by an earlier version (the stored device state).
    auto find = [this] (const juce::Array<PulseEndpoint>& list, const juce::String& name) -> const PulseEndpoint*
    {
        std::vector<NamedDevice> devices;
        juce::StringArray shown;

        for (auto& e : list)
        {
            devices.push_back ({ e.description, e.serverName });
            shown.add (e.shownName);
        }

        const auto i = DeviceNaming::resolve (name, devices, shown, { defaultSink, defaultSource }, DeviceNaming::Numbered::nthInListOrder);
        return i >= 0 ? &list.getReference (i) : nullptr;
    };

    auto* out = find (outputs, outputDeviceName);
    auto* in = find (inputs, inputDeviceName);

    if (out == nullptr && in == nullptr)
        return nullptr;

    return new PulseAudioIODevice (out != nullptr ? out->shownName : in->shownName,
                                   out != nullptr ? *out : PulseEndpoint { {}, {}, 0, 0.0 },
                                   in != nullptr ? *in : PulseEndpoint { {}, {}, 0, 0.0 });
}
