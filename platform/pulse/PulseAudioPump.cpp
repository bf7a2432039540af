// The pump: what runs on the main loop's thread while the device plays. Captured frames go
// into the ring, blocks are rendered when the playback queue has room and the ring holds
// their input, and once a second the capture rate and the queue are set by LatencyPolicy.
// No allocation, no lock of our own, no I/O.
#include "PulseAudioIODevice.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstring>

void PulseAudioIODevice::readAvailable()
{
    const void* data = nullptr;
    size_t bytes = 0;
    const auto inputChannels = (size_t) juce::jmax (input.channels, 1);

    while (pa_stream_readable_size (capture) > 0)
    {
        if (pa_stream_peek (capture, &data, &bytes) < 0 || bytes == 0)
            return;

        auto samples = bytes / sizeof (float);

        // A full ring makes room by its oldest frames, so what plays on is one unbroken
        // stretch, and the latency comes down by as much. Before the input first plays none of
        // it was heard; after, only a latency of two seconds gets here (an output that took
        // nothing for that long): counted as an overrun, faded as a skip is, and logged. Both
        // sides of the ring run on this thread, so the oldest can be taken from here. Whole
        // frames: the ring's length need not be a multiple of the channels.
        if (const auto writable = ring.writable(); writable < samples)
        {
            const auto frames = (int) ((samples - writable + inputChannels - 1) / inputChannels);

            if (primed)
            {
                overruns.fetch_add (1, std::memory_order_relaxed);
                overrunFrames.fetch_add (frames, std::memory_order_relaxed);
            }

            if (primed && (int) (ring.readable() / inputChannels) >= juce::jmax (frames, fadeFrames))
                leaveOut (frames);
            else
                ring.skip ((size_t) frames * inputChannels);
        }

        if (data != nullptr)
            ring.push (static_cast<const float*> (data), samples);
        else
        {
            ring.pushSilence (samples);   // a hole in the stream
            captureHoles.fetch_add (1, std::memory_order_relaxed);
        }

        pa_stream_drop (capture);
    }
}

void PulseAudioIODevice::pump (bool fromWaitTimer)
{
    // A stall of this program, of the server's main thread that carries our requests, or
    // of the whole machine shows as a long wait between stream callbacks. The playback
    // queue must outlast the longest: the sink plays on meanwhile or, driven by a timer,
    // plays at once on waking all it missed.
    auto now = pa_rtclock_now();

    if (! fromWaitTimer)
    {
        if (lastActivity != 0 && now > lastActivity)
            longestStall = juce::jmax (longestStall, (uint64_t) (now - lastActivity));

        lastActivity = now;
    }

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
            // holds its target again. Once the output has run dry no request of the server
            // comes, so a timer looks again while it waits; and the wait is counted in steps
            // of at most a stall's worth: this thread held up (a busy machine) finds the
            // capture that covers its stall waiting behind the request it takes first, so a
            // stall alone never gives the input up.
            if (capture != nullptr && primed && ! starving && (int) (ring.readable() / inputChannels) < blockSize)
            {
                const auto stallStep = (uint64_t) stallMicroseconds();

                if (waitingSince == 0)
                {
                    waitingSince = now;
                    waited = 0;
                    underruns.fetch_add (1, std::memory_order_relaxed);
                }
                else if (now > waitCheckedAt)
                {
                    waited += juce::jmin ((uint64_t) (now - waitCheckedAt), stallStep);
                }

                waitCheckedAt = now;

                if (waited < 500000)
                {
                    if (waitTimer != nullptr)
                        pa_context_rttime_restart (context, waitTimer, now + stallStep / 2);

                    return;
                }

                // The queue back at its length: silence beyond it would only add latency.
                starving = true;
                inputGiveUps.fetch_add (1, std::memory_order_relaxed);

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
            inputPlaying = true;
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
        const auto in = fadeIn (fadePosition);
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

// The fade's gain on what follows a stretch left out, at its frame n (a raised cosine).
float PulseAudioIODevice::fadeIn (int n) const noexcept
{
    return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) (n + 1) / (float) (fadeFrames + 1));
}

// Leaves frames out of the input at once, from the oldest on; the ring holds them and a fade's
// worth at least. What would have been heard next fades out over the first frames after the
// stretch (see readInput()): the input going on, or, where the fade of an earlier stretch is
// under way, that fade going on (so a second stretch close behind the first steps no more
// than the first); where none of that fade has been heard yet, what it fades out still is.
void PulseAudioIODevice::leaveOut (int frames)
{
    const auto channels = (size_t) input.channels;

    if (fadePosition >= fadeFrames)
    {
        ring.peek (fadeOut.get(), (size_t) fadeFrames * channels);
    }
    else if (fadePosition > 0)
    {
        ring.peek (fadeNext.get(), (size_t) fadeFrames * channels);

        // In place: frame k of the new fade-out reads frame fadePosition + k of the old, which
        // lies at or after it.
        for (int k = 0; k < fadeFrames; ++k)
        {
            auto* out = fadeOut.get() + (size_t) k * channels;
            const auto* next = fadeNext.get() + (size_t) k * channels;
            const auto n = fadePosition + k;

            if (n < fadeFrames)
            {
                const auto in = fadeIn (n);
                const auto* leaving = fadeOut.get() + (size_t) n * channels;

                for (size_t ch = 0; ch < channels; ++ch)
                    out[ch] = leaving[ch] + in * (next[ch] - leaving[ch]);
            }
            else
            {
                std::memcpy (out, next, channels * sizeof (float));
            }
        }
    }

    ring.skip ((size_t) frames * channels);
    fadePosition = 0;
}

// Leaves frames out of the input after a stall (see leaveOut()). Called with no rendered block
// waiting: on the target the ring then holds what a block leaves in it (half a capture
// fragment) besides the excess, and keeps that. Fewer than a block left is a wait for the
// capture, which the server's queue, full after a stall, carries.
void PulseAudioIODevice::skipInput (int frames)
{
    auto channels = (size_t) input.channels;
    frames = juce::jmin (frames, (int) (ring.readable() / channels) - (targetFill.load() - blockSize));

    if (frames < fadeFrames)
        return;

    leaveOut (frames);
    skippedFrames.fetch_add (frames, std::memory_order_relaxed);
    skips.fetch_add (1, std::memory_order_relaxed);

    // The latency fell by the skip at once: the second's measure starts again from here, so
    // the policy sees where the skip left it, not a mean with the stall's excess in it for
    // as long as the skip waited for room in the queue (up to the queue's length, a few
    // hundred frames of the mean after a long stall).
    latencySum = latencyTime = recentSum = recentTime = 0.0;
    lastEvent = 0;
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
