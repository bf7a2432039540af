/*
 * Carries a signal in two hops: the handler writes a byte to a process-wide pipe, then the thread
 * reads it and posts the callback to the message thread. The pipe opens before the handlers go in
 * and closes after they are replaced. Destroy the watcher on the message thread: posted calls read
 * its cleared pointer without a lock.
 */
#include "QuitSignalWatcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
    constexpr int watchedSignals[] = { SIGTERM, SIGINT, SIGHUP };
    int signalPipe[2] = { -1, -1 };
    struct sigaction previousActions[3];

    extern "C" void writeSignalToPipe (int signalNumber)
    {
        // The interrupted code may be about to read errno, which write can change.
        auto savedErrno = errno;
        auto byte = (unsigned char) signalNumber;
        [[maybe_unused]] auto written = write (signalPipe[1], &byte, 1);
        errno = savedErrno;
    }
}

QuitSignalWatcher::QuitSignalWatcher (std::function<void (int)> callback)
    : juce::Thread ("Quit signals"),
      onSignal (std::move (callback)),
      alive (std::make_shared<QuitSignalWatcher*> (this))
{
    jassert (signalPipe[0] < 0);   // one watcher at a time

    // Non-blocking, so a full pipe cannot hang the handler and the read loop ends once it is
    // empty.
    if (signalPipe[0] >= 0 || pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    for (size_t i = 0; i < std::size (watchedSignals); ++i)
    {
        struct sigaction action {};
        action.sa_handler = writeSignalToPipe;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction (watchedSignals[i], &action, &previousActions[i]);
    }

    watching = true;
    startThread();
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    *alive = nullptr;

    if (! watching)
        return;

    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        sigaction (watchedSignals[i], &previousActions[i], nullptr);

    // A zero byte is no signal: it only wakes the thread to see that it should end.
    signalThreadShouldExit();
    writeSignalToPipe (0);
    stopThread (2000);
    close (signalPipe[0]);
    close (signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void QuitSignalWatcher::run()
{
    while (! threadShouldExit())
    {
        pollfd fd { signalPipe[0], POLLIN, 0 };

        // A timeout or an interrupted poll just rechecks the exit flag.
        if (poll (&fd, 1, 1000) <= 0)
            continue;

        unsigned char byte = 0;

        while (read (signalPipe[0], &byte, 1) == 1)
        {
            if (byte == 0)
                continue;

            // A posted call can outlive the watcher: it then finds the pointer expired or null and
            // does nothing.
            std::weak_ptr<QuitSignalWatcher*> target = alive;
            int signalNumber = byte;

            juce::MessageManager::callAsync ([target, signalNumber]
            {
                if (auto watcher = target.lock(); watcher != nullptr && *watcher != nullptr && (*watcher)->onSignal)
                    (*watcher)->onSignal (signalNumber);
            });
        }
    }
}
