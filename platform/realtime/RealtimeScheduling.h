#pragma once

#include <sys/types.h>

#include <chrono>

// Real-time scheduling for an audio thread, asked for as desktop audio programs ask: directly
// where the system grants it (CAP_SYS_NICE, or an RLIMIT_RTPRIO the limits allow), else from
// RealtimeKit over the system D-Bus (libdbus, loaded when needed), else a raised nice level.
// Called from any thread, never the audio thread itself nor one that others wait for: the
// D-Bus call waits up to 3 s for an answer. A RealtimeKit that gave none is not asked again
// for a minute, so a hung daemon costs that wait once a minute at most and a slow one that
// recovers is asked again.
namespace RealtimeScheduling
{
    enum class Outcome { realtime, highPriority, unchanged };

    constexpr std::chrono::seconds askAgainAfter { 60 };

    // thread: a kernel thread id (gettid()); priority: the real-time priority asked for; now:
    // the time of the request (the steady clock's), against the last unanswered one.
    Outcome raise (pid_t thread, int priority, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

    // Whether the thread runs under SCHED_FIFO or SCHED_RR now.
    bool isRealtime (pid_t thread);

    // What the thread got, for the log: RealtimeKit grants SCHED_RR, the system SCHED_FIFO.
    const char* describe (Outcome, pid_t thread);
}
