#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Message-loop helpers for tests that run on the message thread (the test's main thread
// once a MessageManager exists). Values, timers and posted calls are delivered only while
// the loop runs.
namespace MessageLoop
{
    // The ceiling of every wait for an event: long enough that only a hang reaches it, on a
    // machine however loaded (a wait ends as soon as its condition holds).
    constexpr int hangCeilingMs = 5 * 60 * 1000;

    // Runs the loop until every message posted before this call has been delivered (and
    // whatever those messages posted in turn, up to a few rounds). Returns false on time-out.
    bool flush (int timeoutMs = hangCeilingMs);

    // Runs the loop until condition() holds, looking again every sliceMs; false when it
    // still fails after timeoutMs. Conditions that start processes or talk to a server
    // (pactl, an X query) take a longer slice so as not to load the machine.
    bool runUntil (const std::function<bool()>& condition, int timeoutMs = hangCeilingMs, int sliceMs = 10);

    // runUntil for a condition outside this process (a program under test running as a
    // process of its own, the sound server, the X server), which answers in its own time:
    // looks every 50 ms.
    bool waitFor (const std::function<bool()>& condition, int timeoutMs = hangCeilingMs);

    // Runs the loop for a while, so that notifications and timers due by then arrive, and
    // then until what was posted by then has been delivered (flush): a loaded machine may
    // make the loop late, never leave a posted call undelivered at the end.
    void runFor (int milliseconds);
}
