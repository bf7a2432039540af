#pragma once

#include "PulseAudioIODevice.h"

// Says in the log, on the message thread, when the input was skipped after a stall or its
// oldest frames left out with the ring full, and when the latency's target moved: the thread
// that decides does no I/O of its own. With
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

    void timerCallback() override;

    PulseAudioIODevice& device;
    const bool trace;
    int logged = 0, loggedFrames = 0, loggedTarget = 0, loggedRaise = 0, loggedOverruns = 0, loggedOverrunFrames = 0;
    uint64_t loggedTick = 0;
};
