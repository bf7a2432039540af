#pragma once

#include "AudioRingBuffer.h"
#include "LatencyPolicy.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <memory>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_buffer_attr;

// One input or output of the sound server as the device type shows it.
struct PulseEndpoint
{
    juce::String shownName;    // the description as DeviceNaming names it
    juce::String serverName;   // sink or source name
    int channels = 2;
    double sampleRate = 48000.0;
    juce::String description;  // the server's ("TavikStream" for the stream sink's monitor)
};

// Audio through the sound server's native protocol: capture from a source (or a sink's
// monitor) and playback to a sink, opened together at one rate and block size. The
// capture stream fills a ring; a block is rendered when the playback stream's queue at the
// server (a block and a margin, counted in frames) has room for all of it and the ring
// holds its input. What is in flight between the two streams (the ring and
// the playback stream's queue) is held on a target made from the streams' actual fragment
// sizes by the capture stream's rate, so the two clocks never drift apart and the latency
// stays put; after a stall or a dropout the rate brings it back, and what a long stall left
// beyond the rate's reach is left out of the input in one faded skip (LatencyPolicy). Apart
// from such a skip, every captured frame is played once: none is dropped, repeated or
// covered with silence here.
class PulseAudioIODevice final : public juce::AudioIODevice
{
public:
    PulseAudioIODevice (const juce::String& deviceName, const PulseEndpoint& output, const PulseEndpoint& input);
    ~PulseAudioIODevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override
    {
        auto queued = playbackQueueFrames.load();
        return queued > 0 ? queued : queueFrames.load();
    }
    int getInputLatencyInSamples() override { return targetFill.load(); }
    int getXRunCount() const noexcept override { return underruns.load() + overruns.load() + playbackUnderflows.load(); }

    // Figures for tests and the benchmark; any thread.
    int getUnderrunCount() const noexcept { return underruns.load(); }       // times the output waited for input after the start
    int getOverrunCount() const noexcept { return overruns.load(); }         // captured chunks that found the ring full after the start
    int getOverrunFrames() const noexcept { return overrunFrames.load(); }   // the oldest frames they left out, faded
    int getPlaybackUnderflowCount() const noexcept { return playbackUnderflows.load(); }   // the server found the output empty
    // Of those, the ones while the output waited for input (the capture came late), and the
    // ones with the blocks written (the server passed them on late).
    int getDropoutsWithInputLate() const noexcept { return dropoutsInputLate.load(); }
    int getInputGiveUpCount() const noexcept { return inputGiveUps.load(); }   // times the input delivered nothing for long (see pump())
    int getCaptureHoleCount() const noexcept { return captureHoles.load(); }   // stretches the server marked as missing in the capture
    int getDropoutsWithBlocksWritten() const noexcept { return dropoutsRelayLate.load(); }
    int getRingFillFrames() const noexcept { return averageFill.load(); }    // mean fill over the last second, frames
    int getTargetFillFrames() const noexcept { return targetFill.load(); }
    int getCaptureRate() const noexcept { return captureRate.load(); }
    // In flight between capture and playback (the ring and the playback stream's queue): the
    // mean over the last second and the target it is held on, in frames (0 until measured).
    int getLatencyFrames() const noexcept { return averageLatency.load(); }
    int getTargetLatencyFrames() const noexcept { return targetLatency.load(); }
    // Whether the input plays: the capture has delivered and the ring reached its target
    // since the start.
    bool isInputPlaying() const noexcept { return inputPlaying.load(); }
    // The part of the target that dropouts at the server raised it by, frames.
    int getTargetRaiseFrames() const noexcept { return targetRaise.load(); }
    // Skips of the input after a stall (see LatencyPolicy), and the frames they left out.
    int getSkipCount() const noexcept { return skips.load(); }
    int getSkippedFrames() const noexcept { return skippedFrames.load(); }
    // Whether the thread that renders got real-time scheduling (SCHED_FIFO or SCHED_RR): 1,
    // not: 0, not known yet: -1. Asked for on a thread of its own once the device is open.
    int getRealtimeScheduling() const noexcept { return realtimeState->value.load(); }
    // The capture stream's delivery size as the server set it, frames.
    int getCaptureFragmentFrames() const noexcept { return fragmentFrames.load(); }

    const PulseEndpoint& getOutputEndpoint() const noexcept { return output; }
    const PulseEndpoint& getInputEndpoint() const noexcept { return input; }

private:
    struct Callbacks;
    friend struct Callbacks;
    struct LatencyLog;

    // The answer to the real-time request of one open(); shared with the thread that asks.
    struct RealtimeState
    {
        std::atomic<int> value { -1 }, generation { 0 };
    };

    // Stream set-up (PulseStreamSetup.cpp).
    enum class StreamDirection { playback, capture };
    void prepareForStreams();
    bool startMainloop();
    bool connectToServer();
    bool connectStream (StreamDirection);
    void fitQueueToCapture();
    void startRateTimer();
    bool waitForStream (pa_stream*);
    void closeLocked();
    void fail (const juce::String& message);

    // The pump (PulseAudioPump.cpp), main-loop thread.
    void readAvailable();
    void pump (bool fromWaitTimer = false);
    bool writePending (size_t frameBytes);
    void streamEvent (bool captureReady);
    void renderBlock();
    void readInput (int fill);
    void skipInput (int frames);
    void leaveOut (int frames);
    float fadeIn (int frame) const noexcept;
    void resetController();
    int queueMargin (int block, int fragment) const;
    static int requestFrames (int block, int fragment) { return juce::jmax (1, juce::jmin (fragment, block / 2)); }
    pa_buffer_attr playbackAttributes (int queueFrames, uint32_t frameBytes) const;
    void adjustCaptureRate();
    void setQueueLength (int frames);
    void requestRealtime();
    // A wait between stream events this long is a stall: four blocks.
    double stallMicroseconds() const noexcept { return 4.0e6 * blockSize / sampleRate; }

    PulseEndpoint output, input;
    juce::String lastError;
    bool opened = false;

    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* playback = nullptr;
    pa_stream* capture = nullptr;
    pa_time_event* rateTimer = nullptr;
    pa_time_event* waitTimer = nullptr;   // armed while the output waits for input (see pump())

    double sampleRate = 48000.0;
    int blockSize = 512;
    juce::BigInteger activeInputs, activeOutputs;
    int numActiveInputs = 0, numActiveOutputs = 0;

    AudioRingBuffer ring;
    juce::AudioBuffer<float> inputBlock, outputBlock;
    juce::HeapBlock<float> interleaved;   // captured frames on their way to inputBlock
    juce::HeapBlock<float> pending;       // one rendered block, interleaved, not yet all written
    int pendingFrames = 0;
    juce::HeapBlock<const float*> inputPointers;
    juce::HeapBlock<float*> outputPointers;
    juce::HeapBlock<int> inputMap, outputMap;

    juce::AudioIODeviceCallback* callback = nullptr;   // changed under the main-loop lock
    std::shared_ptr<PulseAudioIODevice*> alive;        // lets posted messages find out the device is gone

    // Main-loop thread only.
    int64_t fillSum = 0;
    int fillCount = 0;
    double latencySum = 0.0, latencyTime = 0.0;   // frames in flight times microseconds, and microseconds
    double recentSum = 0.0, recentTime = 0.0;     // the same since the last dropout or stall
    double lastInFlight = 0.0;
    uint64_t lastEvent = 0;
    int underflowsSeen = 0;
    int silenceFrames = 0;    // owed to the playback queue at the start
    uint64_t lastActivity = 0, longestStall = 0;   // microseconds between stream callbacks
    uint64_t waitingSince = 0;   // the output has waited for a block of input since then
    uint64_t waited = 0, waitCheckedAt = 0;   // how long, counted in steps of at most a stall (see pump())
    LatencyPolicy policy;
    bool primed = false;      // the ring reached its target since the start: the input plays
    bool starving = false;    // the input delivered nothing for long: silent blocks until it does
    bool recentDisturbed = false;   // the output ran dry since the last stream event
    int baseQueueFrames = 0;  // the playback queue's length on target: a block and the margin
    juce::HeapBlock<float> fadeOut;   // the input a skip leaves, faded out over the first frames after it
    juce::HeapBlock<float> fadeNext;  // a fade's worth of the ring, for a skip while a fade is under way
    int fadeFrames = 0, fadePosition = 0;   // fadePosition == fadeFrames: no fade under way
    int skipWanted = 0;   // frames to leave out of the input before the next block is rendered

    std::atomic<int> underruns { 0 }, overruns { 0 }, overrunFrames { 0 }, playbackUnderflows { 0 };
    std::atomic<int> averageFill { 0 }, targetFill { 0 }, captureRate { 0 };
    std::atomic<int> averageLatency { 0 }, targetLatency { 0 };
    std::atomic<int> targetRaise { 0 }, skips { 0 }, skippedFrames { 0 };
    std::atomic<int> dropoutsInputLate { 0 }, dropoutsRelayLate { 0 };
    std::atomic<int> inputGiveUps { 0 }, captureHoles { 0 };
    std::atomic<bool> inputPlaying { false };   // primed, for other threads
    std::shared_ptr<RealtimeState> realtimeState = std::make_shared<RealtimeState>();
    std::unique_ptr<LatencyLog> latencyLog;   // message thread
    // The latest second's decision, for the log's trace: when (monotonic microseconds), the
    // latency since the second's last disturbance (-1: none measured), the frames skipped, and
    // whether it held a dropout (1) or a stall (2).
    std::atomic<uint64_t> decisionTime { 0 };
    std::atomic<int> recentLatency { -1 }, decisionSkip { 0 }, decisionFlags { 0 };
    std::atomic<int> queueFrames { 0 };   // the playback stream's queue at the server, in frames, as asked for
    std::atomic<int> playbackQueueFrames { 0 };   // as the server set it
    std::atomic<int> fragmentFrames { 0 };   // the capture stream's delivery size as the server set it
    std::atomic<int> audioThread { 0 };   // the main loop's kernel thread id

    JUCE_DECLARE_NON_COPYABLE (PulseAudioIODevice)
};
