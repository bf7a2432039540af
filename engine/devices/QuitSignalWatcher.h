#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// Turns SIGTERM, SIGINT and SIGHUP into a call on the message thread, so the program can
// put the system's audio routing back before it ends. The handler only writes the
// signal's number to a pipe (safe in a signal handler); a small thread reads it and
// posts the call. One watcher at a time; the previous handlers come back when it goes.
class QuitSignalWatcher final : private juce::Thread
{
public:
    explicit QuitSignalWatcher (std::function<void (int signalNumber)> onSignal);
    ~QuitSignalWatcher() override;

    bool isWatching() const noexcept { return watching; }

private:
    void run() override;

    std::function<void (int)> onSignal;
    std::shared_ptr<QuitSignalWatcher*> alive;
    bool watching = false;
};
