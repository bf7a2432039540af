#pragma once

#include <sys/types.h>

// Real-time scheduling for an audio thread, asked for as desktop audio programs ask: directly
// where the system grants it (CAP_SYS_NICE, or an RLIMIT_RTPRIO the limits allow), else from
// RealtimeKit over the system D-Bus (libdbus, loaded when needed), else a raised nice level.
// Called from any thread, never the audio thread itself (the D-Bus call waits for an answer).
namespace RealtimeScheduling
{
    enum class Outcome { realtime, highPriority, unchanged };

    // thread: a kernel thread id (gettid()); priority: the real-time priority asked for.
    Outcome raise (pid_t thread, int priority);

    // Whether the thread runs under SCHED_FIFO or SCHED_RR now.
    bool isRealtime (pid_t thread);

    // What the thread got, for the log: RealtimeKit grants SCHED_RR, the system SCHED_FIFO.
    const char* describe (Outcome, pid_t thread);
}
