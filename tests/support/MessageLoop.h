#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Message-loop helpers for tests that run on the message thread (the test's main thread
// once a MessageManager exists). Values, timers and posted calls are delivered only while
// the loop runs.
namespace MessageLoop
{
    // Runs the loop until every message posted before this call has been delivered (and
    // whatever those messages posted in turn, up to a few rounds). Returns false on time-out.
    bool flush (int timeoutMs = 5000);

    // Runs the loop until condition() holds, looking again every sliceMs; false when it
    // still fails after timeoutMs. Conditions that start processes or talk to a server
    // (pactl, an X query) take a longer slice so as not to load the machine.
    bool runUntil (const std::function<bool()>& condition, int timeoutMs = 10000, int sliceMs = 10);

    // runUntil for a condition outside this process (a program under test running as a
    // process of its own, the sound server, the X server), which answers in its own time:
    // looks every 50 ms, for at most a minute unless told.
    bool waitFor (const std::function<bool()>& condition, int timeoutMs = 60000);

    // Runs the loop for a while, so that notifications and timers due by then arrive.
    void runFor (int milliseconds);
}
