// Setting up and taking down the device's connection to the server: the main loop, the
// context and the two streams, with the callbacks the server calls them through.
#include "PulseAudioIODevice.h"

#include "PulseWait.h"
#include "SoundServer.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstring>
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

    static void waitTimer (pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userData)
    {
        static_cast<PulseAudioIODevice*> (userData)->pump (true);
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

void PulseAudioIODevice::closeLocked()
{
    for (auto* timer : { &rateTimer, &waitTimer })
    {
        if (*timer != nullptr)
            pa_threaded_mainloop_get_api (mainloop)->time_free (*timer);

        *timer = nullptr;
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

// Everything the stream callbacks touch is made here, before the streams exist.
void PulseAudioIODevice::prepareForStreams()
{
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
    fadeNext.calloc ((size_t) fadeFrames * (size_t) juce::jmax (input.channels, 1));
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
    // The capture fragment connectStream asks for; the server's answer may differ.
    fragmentFrames = juce::jmax (128, blockSize / 4);
    queueFrames = blockSize + queueMargin (blockSize, fragmentFrames);
    underflowsSeen = 0;
    playbackUnderflows = 0;
    primed = starving = false;
    inputPlaying = false;
    waitingSince = 0;
    underruns = 0;
    overruns = overrunFrames = 0;
    averageFill = averageLatency = targetLatency = playbackQueueFrames = targetRaise = skips = skippedFrames = 0;
    dropoutsInputLate = dropoutsRelayLate = 0;
    inputGiveUps = captureHoles = 0;
    targetFill = blockSize + blockSize / 2;
    captureRate = (int) sampleRate;
}

bool PulseAudioIODevice::startMainloop()
{
    mainloop = pa_threaded_mainloop_new();

    if (mainloop != nullptr)
        pa_threaded_mainloop_set_name (mainloop, "velmor-audio");

    if (mainloop == nullptr || pa_threaded_mainloop_start (mainloop) < 0)
    {
        if (mainloop != nullptr)
            pa_threaded_mainloop_free (mainloop);
        mainloop = nullptr;
        lastError = "Cannot start the PulseAudio main loop";
        return false;
    }

    return true;
}

// With the main loop locked. The loop notes its thread's id for the real-time request.
bool PulseAudioIODevice::connectToServer()
{
    context = connectContext (mainloop, "Velmor Lumo+");

    if (context == nullptr)
    {
        lastError = "The PulseAudio server does not answer";
        return false;
    }

    audioThread = 0;
    pa_mainloop_api_once (pa_threaded_mainloop_get_api (mainloop), Callbacks::noteThread, this);
    return true;
}

// Creates and connects the playback stream (to the output's sink) or the capture stream
// (from the input's source), with the main loop locked, and waits until it is ready.
bool PulseAudioIODevice::connectStream (StreamDirection direction)
{
    const auto isCapture = direction == StreamDirection::capture;
    const auto& endpoint = isCapture ? input : output;
    auto*& stream = isCapture ? capture : playback;

    const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, (uint32_t) std::lround (sampleRate), (uint8_t) endpoint.channels };
    pa_channel_map channels;
    pa_channel_map_init_extend (&channels, (unsigned) endpoint.channels, PA_CHANNEL_MAP_DEFAULT);

    stream = pa_stream_new (context, isCapture ? "Velmor Lumo+ input" : "Velmor Lumo+ output", &spec, &channels);

    if (stream == nullptr)
    {
        fail (isCapture ? "Cannot create the capture stream" : "Cannot create the playback stream");
        return false;
    }

    pa_stream_set_state_callback (stream, Callbacks::streamState, this);
    const auto frameBytes = (uint32_t) pa_frame_size (&spec);

    // DONT_MOVE: when the sink goes away the stream fails, rather than following the
    // default sink, which may be "TavikStream" and would feed the output back in.
    // Channel k of the device is channel k of the sink, as the channel names say: mapped by
    // position, the server would remix a multichannel stream into other channels.
    const auto flags = PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED | PA_STREAM_NO_REMAP_CHANNELS;
    int connected = -1;

    if (isCapture)
    {
        pa_stream_set_read_callback (stream, Callbacks::read, this);

        pa_buffer_attr attr;
        attr.maxlength = (uint32_t) -1;
        attr.tlength = (uint32_t) -1;
        attr.prebuf = (uint32_t) -1;
        attr.minreq = (uint32_t) -1;
        // Captured in quarter blocks: a block's input is whole a quarter block after its
        // last frame was played into the source, rather than up to a block later.
        attr.fragsize = (uint32_t) fragmentFrames.load() * frameBytes;

        connected = pa_stream_connect_record (stream, endpoint.serverName.toRawUTF8(), &attr,
                                              (pa_stream_flags_t) (flags | PA_STREAM_ADJUST_LATENCY | PA_STREAM_VARIABLE_RATE));
    }
    else
    {
        pa_stream_set_write_callback (stream, Callbacks::write, this);
        pa_stream_set_underflow_callback (stream, Callbacks::underflow, this);
        pa_stream_set_moved_callback (stream, Callbacks::moved, this);

        // The playback queue at the server, in frames: the block being played and a margin. A
        // block is rendered once the queue has room for all of it, that is when the margin is
        // all that is left, so the margin is the time the render and the write have before the
        // sink runs dry. That queue is also what outlasts a stall: a timer-driven sink, on
        // waking, plays at once all it missed, straight from the queue, with no time to ask us
        // for more. Early requests: the server asks for more each time the sink has taken a
        // request's worth, and gives the sink as much latency, so the rest of the buffering is
        // the queue. It keeps the queue at least the sink's latency and two requests (three
        // requests in all), so the request is at most a third of the queue, and at most half a
        // block, which keeps the sink's own latency small. The margin is set again once the
        // capture fragment is known (fitQueueToCapture).
        auto attr = playbackAttributes (queueFrames.load(), frameBytes);

        connected = pa_stream_connect_playback (stream, endpoint.serverName.toRawUTF8(), &attr,
                                                (pa_stream_flags_t) (flags | PA_STREAM_EARLY_REQUESTS), nullptr, nullptr);
    }

    if (connected < 0 || ! waitForStream (stream))
    {
        fail (juce::String (isCapture ? "Cannot open the input \"" : "Cannot open the output \"") + endpoint.shownName + "\"");
        return false;
    }

    if (isCapture)
        if (auto* attr = pa_stream_get_buffer_attr (stream))
            fragmentFrames = juce::jlimit (1, 16 * blockSize, (int) (attr->fragsize / frameBytes));

    return true;
}

// The margin with the capture fragment the server set; the server may also have given
// the queue more than was asked for. With the main loop locked.
void PulseAudioIODevice::fitQueueToCapture()
{
    const auto frameBytes = (uint32_t) output.channels * (uint32_t) sizeof (float);

    if (auto wanted = blockSize + queueMargin (blockSize, fragmentFrames); wanted != queueFrames.load())
    {
        queueFrames = wanted;
        auto attr = playbackAttributes (wanted, frameBytes);
        waitFor (mainloop, context, pa_stream_set_buffer_attr (playback, &attr, [] (pa_stream*, int, void* m)
                                                               { pa_threaded_mainloop_signal (static_cast<pa_threaded_mainloop*> (m), 0); },
                                                               mainloop));
    }

    if (auto* attr = pa_stream_get_buffer_attr (playback))
        queueFrames = juce::jmax (queueFrames.load(), (int) (attr->tlength / frameBytes));

    playbackQueueFrames = baseQueueFrames = queueFrames.load();
}

// The capture rate is set once a second while the device plays (adjustCaptureRate).
void PulseAudioIODevice::startRateTimer()
{
    if (capture != nullptr && rateTimer == nullptr)
        rateTimer = pa_context_rttime_new (context, pa_rtclock_now() + 1000000, Callbacks::rateTimer, this);

    // Made here, disarmed: the audio thread only arms it.
    if (capture != nullptr && waitTimer == nullptr)
        waitTimer = pa_context_rttime_new (context, PA_USEC_INVALID, Callbacks::waitTimer, this);
}
